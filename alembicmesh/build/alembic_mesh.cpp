#include "alembicmesh/build/alembic_mesh.h"

#include <string>
#include <vector>

template <class SCHEMA>
AlembicMesh<SCHEMA>::AlembicMesh(AlembicMeshFile* ownerFile, const object_type& obj)
    : AlembicVoxel(ownerFile),
      triangleCount(0),
      faceVertexCount(0),
      topologyHomogeneous(0),
      materialIdsStored(0),
      stored_(std::make_shared<Stored>(obj)),
      name_(obj.getName()),
      fullName_(obj.getFullName()),
      object(stored_->object),
      faceSetNames(stored_->faceSetNames) {
  const SCHEMA& schema = object.getSchema();
  constantGeometry = schema.getNumSamples() < 2 ? 1 : 0;
  topologyHomogeneous = schema.getTopologyVariance() == zabc::AbcGeom::kHomogenousTopology ? 1 : 0;
  std::vector<std::string> names;
  schema.getFaceSetNames(names);
  for (const std::string& n : names) faceSetNames.append(ZUtils::CharString(n.c_str()));
  hasVelocities = schema.getVelocitiesProperty().valid() ? 1 : 0;
  collectParamNames(this, schema.getArbGeomParams());
  collectUvSetNames(this, schema);
}

template <class SCHEMA>
AlembicMesh<SCHEMA>::AlembicMesh(const AlembicMesh& master, std::string name, std::string fullName)
    : AlembicVoxel(master.owner, master),
      triangleCount(0),
      faceVertexCount(0),
      topologyHomogeneous(master.topologyHomogeneous),
      materialIdsStored(0),
      stored_(master.stored_),
      name_(std::move(name)),
      fullName_(std::move(fullName)),
      object(stored_->object),
      faceSetNames(stored_->faceSetNames) {}

template <class SCHEMA>
AlembicMesh<SCHEMA>::~AlembicMesh() {}

template class AlembicMesh<zabc::AbcGeom::IPolyMeshSchema>;
template class AlembicMesh<zabc::AbcGeom::ISubDSchema>;
