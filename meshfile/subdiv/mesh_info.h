#pragma once
// The mesh views that mesh algorithms (the subdivider, the polygon rebuilding)
// read and write instead of voxels: MeshInfoBase and MeshInfoSubdiv for the
// geometry, MapChannelBase for a map channel. Tables are RefArray handles; a
// handle that wraps somebody else's memory never frees it.

#include "base/containers/ref_array.h"
#include "base/math/vector.h"
#include "base/plugin_base.h"

// One polygon rebuilt from consecutive triangles: n vertex indices (inside the
// list's shared index array) covering the n - 2 triangles from firstTriangle on.
struct MeshPolygon {
  int numVertices;
  int* vertices;
  int firstTriangle;
};

// Polygons and the one index array all of them point into. Empty: count 0,
// both pointers null.
struct MeshPolygonList {
  int count = 0;
  MeshPolygon* polygons = nullptr;
  int* indices = nullptr;

  MeshPolygonList() = default;
  ~MeshPolygonList() { free(); }
  MeshPolygonList(const MeshPolygonList&) = delete;
  MeshPolygonList& operator=(const MeshPolygonList&) = delete;
  MeshPolygonList(MeshPolygonList&& other) noexcept { swap(other); }
  MeshPolygonList& operator=(MeshPolygonList&& other) noexcept {
    if (this != &other) {
      free();
      swap(other);
    }
    return *this;
  }

  void free();
  void swap(MeshPolygonList& other) noexcept;
};

class MapChannelBase {
 public:
  virtual ~MapChannelBase() = default;
  // Releases the held table, then shares the given one.
  virtual void setVertices(const RefArray<ZUtils::Vector>& vertices) = 0;
  virtual int getNumVertices() const = 0;
  virtual ZUtils::Vector* getVertices() const = 0;
  virtual void setFaces(const RefArray<int>& faces) = 0;
  // Triangles (index count / 3).
  virtual int getNumFaces() const = 0;
  virtual int* getFaces() const = 0;
  // The map channel's number k (channel 1000 + k).
  virtual int getChannelIndex() const = 0;
};

class MeshInfoBase : public PluginBase {
 public:
  virtual int getNumVertices() const = 0;
  // Triangles.
  virtual int getNumFaces() const = 0;
  virtual int getNumNormals() const = 0;
  virtual ZUtils::Vector* getVertices() const = 0;
  virtual ZUtils::Vector* getNormals() const = 0;
  virtual int* getFaces() const = 0;
  virtual int* getNormalFaces() const = 0;
  virtual int getNumMapChannels() const = 0;
  virtual MapChannelBase* getMapChannel(int i) = 0;
};

class MeshInfoSubdiv : public MeshInfoBase {
 public:
  virtual int getNumPolygons() const = 0;
  virtual MeshPolygon* getPolygons() const = 0;
  virtual void freePolygons() = 0;
  virtual void setVertices(const RefArray<ZUtils::Vector>& vertices) = 0;
  virtual void setFaces(const RefArray<int>& faces) = 0;
  // Told after a refined mesh was stored.
  virtual void geometryUpdated() {}
  // Vertex normals: the sum of the unnormalised cross products of the
  // triangles around each vertex, normalised.
  virtual void computeNormals() = 0;
  // Told after computeNormals.
  virtual void normalsUpdated() {}
  virtual void freeNormals() = 0;
  // One id per triangle, or null when the mesh has none.
  virtual int* getFaceMaterialIds() const = 0;
  virtual void setFaceMaterialIds(const RefArray<int>& ids) = 0;
  // Non-zero (1, 2 or 4) when edge `edge` (corner edge to corner edge + 1) of
  // the triangle is visible, 0 when the triangulation hid it.
  virtual int getEdgeVisibility(int triangle, int edge) const = 0;
  // The packed table getEdgeVisibility reads (the layout setEdgeVisibility
  // takes), for readers of every triangle; null when the view has none to
  // give, and then getEdgeVisibility answers.
  virtual const int* getPackedEdgeVisibility() const { return nullptr; }
  // Ten triangles per int, three bits per triangle from bit (t % 10) * 3.
  virtual void setEdgeVisibility(const RefArray<int>& packed) = 0;
  virtual void freeEdgeVisibility() = 0;
  virtual void freeMapChannels() = 0;
  // Two vertex indices per crease.
  virtual RefArray<int> getEdgeCreaseVertices() const { return RefArray<int>(); }
  virtual RefArray<float> getEdgeCreaseSharpness() const { return RefArray<float>(); }
  virtual RefArray<int> getCornerIndices() const { return RefArray<int>(); }
  virtual RefArray<float> getCornerSharpness() const { return RefArray<float>(); }
  virtual RefArray<ZUtils::Vector> getVelocities() const { return RefArray<ZUtils::Vector>(); }
  virtual void setVelocities(const RefArray<ZUtils::Vector>& /*velocities*/) {}
  // One entry per polygon of five or more vertices: the vertex it starts at.
  virtual RefArray<int> getPolygonStartVertices() const { return RefArray<int>(); }
};
