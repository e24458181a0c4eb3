#pragma once
#include "maya/MFloatPointArray.h"
#include "maya/MFnBase.h"
#include "maya/MIntArray.h"
#include "maya/MPointArray.h"

// Polygon meshes held in mesh data objects.
class OPENMAYA_EXPORT MFnMesh : public MFnBase {
 public:
  enum MSpace { kInvalid = 0, kTransform, kPreTransform, kPostTransform, kWorld, kObject = kPreTransform };
  MFnMesh() = default;
  explicit MFnMesh(const MObject& object, MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kMeshData; }

  // Builds a mesh into parentOrOwner (a mesh data object). Validates like the
  // real thing: counts must match the arrays, every polygon has 3 or more
  // corners and every index names a vertex. Returns the data object. As in
  // Maya, the mesh keeps copies of the arrays, its points in single
  // precision: the caller's arrays are its own again once this returns, to
  // change or to fill with the next mesh.
  MObject create(int numVertices, int numPolygons, const MPointArray& vertexArray, const MIntArray& polygonCounts,
                 const MIntArray& polygonConnects, MObject parentOrOwner = MObject::kNullObj,
                 MStatus* status = nullptr);
  MObject create(int numVertices, int numPolygons, const MFloatPointArray& vertexArray, const MIntArray& polygonCounts,
                 const MIntArray& polygonConnects, MObject parentOrOwner = MObject::kNullObj,
                 MStatus* status = nullptr);

  int numVertices(MStatus* status = nullptr) const;
  int numPolygons(MStatus* status = nullptr) const;
  int numFaceVertices(MStatus* status = nullptr) const;
  MStatus getPoints(MPointArray& points, MSpace space = kObject) const;
  MStatus getPoint(int index, MPoint& point, MSpace space = kObject) const;
  // The mesh's own points, x, y and z of each in single precision, valid
  // while the mesh is unchanged; null for an empty mesh.
  const float* getRawPoints(MStatus* status = nullptr) const;
  int polygonVertexCount(int polygon, MStatus* status = nullptr) const;
  MStatus getPolygonVertices(int polygon, MIntArray& vertices) const;
  MStatus getVertices(MIntArray& counts, MIntArray& connects) const;

 protected:
  MFn::Type accepts() const override { return MFn::kMeshData; }

 private:
  template <class Points>
  MObject createFrom(int numVertices, int numPolygons, const Points& vertexArray, const MIntArray& polygonCounts,
                     const MIntArray& polygonConnects, MObject parentOrOwner, MStatus* status);
};
