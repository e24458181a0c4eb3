/*
 * Builds the voxel of a poly mesh or subdivision surface and is instantiated explicitly for both
 * schemas. The first constructor creates the shared AlembicMeshObject and fills it from the
 * schema: the constant-geometry and homogeneous-topology flags, the face-set names, the velocities
 * flag, and the parameter and UV set names. The second, for instances, takes master's topology
 * flag, resets the build counts, and binds object and faceSetNames to the base's stored object, so
 * the face sets are not read again.
 */
#include "alembicmesh/build/alembic_mesh.h"

#include <string>
#include <vector>

template <class SCHEMA>
AlembicMesh<SCHEMA>::AlembicMesh(AlembicMeshFile* ownerFile, const object_type& obj)
    : AlembicObjectVoxel<AlembicMesh, AlembicMeshObject<SCHEMA>>(ownerFile,
                                                                 std::make_shared<AlembicMeshObject<SCHEMA>>(obj)),
      triangleCount(0),
      faceVertexCount(0),
      topologyHomogeneous(0),
      materialIdsStored(0),
      object(this->stored_->object),
      faceSetNames(this->stored_->faceSetNames) {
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
    : AlembicObjectVoxel<AlembicMesh, AlembicMeshObject<SCHEMA>>(master, std::move(name), std::move(fullName)),
      triangleCount(0),
      faceVertexCount(0),
      topologyHomogeneous(master.topologyHomogeneous),
      materialIdsStored(0),
      object(this->stored_->object),
      faceSetNames(this->stored_->faceSetNames) {}

template <class SCHEMA>
AlembicMesh<SCHEMA>::~AlembicMesh() {}

// These instantiations match the extern declarations in the header.
template class AlembicMesh<zabc::AbcGeom::IPolyMeshSchema>;
template class AlembicMesh<zabc::AbcGeom::ISubDSchema>;
