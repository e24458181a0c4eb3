#pragma once
// AlembicMesh<SCHEMA>: the voxel of one poly mesh (IPolyMeshSchema) or
// subdivision surface (ISubDSchema). The constructor learns the object's
// face sets and parameter names; the MeshVoxel build, the primitive count
// and the boxes live in alembic_mesh_build.cpp and readers/alembic_bounds.cpp.

#include "abc/geom/poly_mesh.h"
#include "abc/geom/subd.h"
#include "alembicmesh/build/alembic_object_voxel.h"

// What every voxel of a mesh object reads: the object and its face sets.
template <class SCHEMA>
struct AlembicMeshObject {
  explicit AlembicMeshObject(const zabc::AbcGeom::ISchemaObject<SCHEMA>& o) : object(o), faceSetNames(100) {}
  zabc::AbcGeom::ISchemaObject<SCHEMA> object;
  Table<ZUtils::CharString> faceSetNames;
};

template <class SCHEMA>
class AlembicMesh : public AlembicObjectVoxel<AlembicMesh<SCHEMA>, AlembicMeshObject<SCHEMA>> {
 public:
  typedef zabc::AbcGeom::ISchemaObject<SCHEMA> object_type;
  // The base depends on SCHEMA: what the builds name of it, named here.
  using AlembicVoxel::constantGeometry;
  using AlembicVoxel::firstOfObject;
  using AlembicVoxel::hasVelocities;
  using AlembicVoxel::owner;
  using AlembicVoxel::vertexCount;

  AlembicMesh(AlembicMeshFile* ownerFile, const object_type& object);
  // An instance of master's stored object, named name at fullName.
  AlembicMesh(const AlembicMesh& master, std::string name, std::string fullName);
  ~AlembicMesh() override;

  uint32_t getFlags() override { return this->getFlagsWord() | kAlembicKindMesh; }
  ZUtils::Box& getBBox(ZUtils::Box& out) override;
  MeshVoxel* buildMeshVoxel(int index) override;
  // The face-set count, at least 1.
  int getNumMaterials() override { return faceSetNames.count > 0 ? faceSetNames.count : 1; }
  // Triangles of the floor sample's faces at the file's current time.
  int getNumPrimitives() override;
  int getNumFaceSets() override { return faceSetNames.count; }
  ZUtils::CharString getFaceSetName(int i) override { return faceSetNames[i]; }
  // Subdivision surfaces whenever the file's level is above 0; poly meshes
  // only when the file's subdivide switch is on as well.
  bool subdividesWhenBuilt() const override;
  // The same for any voxel of this kind in the file.
  static bool refinesBuilds(const AlembicMeshFile* file);
  bool materialsFromBase() const override { return materialIdsStored == 0; }

  uint32_t triangleCount;
  uint32_t faceVertexCount;
  uint32_t topologyHomogeneous;
  // 1 when the last build read the face materials from ".materialids".
  uint32_t materialIdsStored;

  object_type& object;
  Table<ZUtils::CharString>& faceSetNames;
};

typedef AlembicMesh<zabc::AbcGeom::IPolyMeshSchema> AlembicPolyMesh;
typedef AlembicMesh<zabc::AbcGeom::ISubDSchema> AlembicSubdMesh;

extern template class AlembicMesh<zabc::AbcGeom::IPolyMeshSchema>;
extern template class AlembicMesh<zabc::AbcGeom::ISubDSchema>;
