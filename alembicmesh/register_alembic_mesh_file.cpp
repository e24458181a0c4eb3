/*
 * Hands the mesh-file factory a creator that makes an AlembicMeshFile, giving null when allocation
 * fails.
 */
#include "alembicmesh/register_alembic_mesh_file.h"

#include <new>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "meshfile/mesh_file_factory.h"

namespace {
ZUtils::MeshFile* newAlembicMeshFile() { return new (std::nothrow) AlembicMeshFile; }
}  // namespace

void registerAlembicMeshFile() { setAlembicMeshFileCreator(&newAlembicMeshFile); }
