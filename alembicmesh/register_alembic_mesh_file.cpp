#include "src/mesh_file_alembic/register_alembic_mesh_file.h"

#include <new>

#include "meshfile/mesh_file_factory.h"
#include "src/mesh_file_alembic/alembic_mesh_file.h"

namespace {
ZUtils::MeshFile* newAlembicMeshFile() { return new (std::nothrow) AlembicMeshFile; }
}  // namespace

void registerAlembicMeshFile() { setAlembicMeshFileCreator(&newAlembicMeshFile); }
