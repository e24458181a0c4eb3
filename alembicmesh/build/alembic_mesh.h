#pragma once
// AlembicMesh<SCHEMA>: the voxel of one poly mesh (IPolyMeshSchema) or
// subdivision surface (ISubDSchema). The constructor learns the object's
// face sets and parameter names; the MeshVoxel build, the primitive count
// and the boxes live in alembic_mesh_build.cpp and readers/alembic_bounds.cpp.

#include "abc/geom/poly_mesh.h"
#include "abc/geom/subd.h"
#include "alembicmesh/file/alembic_voxel.h"

template <class SCHEMA>
class AlembicMesh : public AlembicVoxel {
 public:
  typedef zabc::AbcGeom::ISchemaObject<SCHEMA> object_type;

  AlembicMesh(AlembicMeshFile* ownerFile, const object_type& object);
  // An instance of master's stored object, named name at fullName.
  AlembicMesh(const AlembicMesh& master, std::string name, std::string fullName);
  ~AlembicMesh() override;
  AlembicVoxel* makeInstance(std::string name, std::string fullName) const override {
    return new AlembicMesh(*this, std::move(name), std::move(fullName));
  }

  uint32_t getFlags() override { return getFlagsWord() | kAlembicKindMesh; }
  ZUtils::Box& getBBox(ZUtils::Box& out) override;
  MeshVoxel* buildMeshVoxel(int index) override;
  // The face-set count, at least 1.
  int getNumMaterials() override { return faceSetNames.count > 0 ? faceSetNames.count : 1; }
  // Triangles of the floor sample's faces at the file's current time.
  int getNumPrimitives() override;
  ZUtils::CharString getName() override { return ZUtils::CharString(name_.c_str()); }
  ZUtils::CharString getFullName() override { return ZUtils::CharString(fullName_.c_str()); }
  int getNumFaceSets() override { return faceSetNames.count; }
  ZUtils::CharString getFaceSetName(int i) override { return faceSetNames[i]; }
  // Subdivision surfaces whenever the file's level is above 0; poly meshes
  // only when the file's subdivide switch is on as well.
  bool subdividesWhenBuilt() const override;
  // The same for any voxel of this kind in the file.
  static bool refinesBuilds(const AlembicMeshFile* file);
  const std::string* storedObjectName() const override { return &object.getHeader().getFullName(); }
  bool materialsFromBase() const override { return materialIdsStored == 0; }

  uint32_t triangleCount;
  uint32_t faceVertexCount;
  uint32_t topologyHomogeneous;
  // 1 when the last build read the face materials from ".materialids".
  uint32_t materialIdsStored;

 private:
  // What every voxel of the stored object reads: the object and its face sets.
  struct Stored {
    explicit Stored(const object_type& o) : object(o), faceSetNames(100) {}
    object_type object;
    Table<ZUtils::CharString> faceSetNames;
  };
  std::shared_ptr<Stored> stored_;
  std::string name_;
  std::string fullName_;

 public:
  object_type& object;
  Table<ZUtils::CharString>& faceSetNames;
};

typedef AlembicMesh<zabc::AbcGeom::IPolyMeshSchema> AlembicPolyMesh;
typedef AlembicMesh<zabc::AbcGeom::ISubDSchema> AlembicSubdMesh;

extern template class AlembicMesh<zabc::AbcGeom::IPolyMeshSchema>;
extern template class AlembicMesh<zabc::AbcGeom::ISubDSchema>;
