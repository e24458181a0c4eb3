#pragma once
// Creates the mesh file that reads a file, chosen by the file name's extension.

#include "meshfile/mesh_interface.h"

// -1 for a null or empty name, 1 for an Alembic archive (extension "abc",
// any case), 0 for anything else (read as znmesh).
int getMeshFileKind(const char* fileName);

// A new, unopened mesh file for the name (call loadFile next), or null for
// kind -1, a failed allocation, or an Alembic name while no Alembic reader is
// registered.
ZUtils::MeshFile* createMeshFile(const char* fileName);

// Deletes a mesh file made by createMeshFile; null is ignored.
void deleteMeshFile(ZUtils::MeshFile* file);

// The Alembic reader lives in a library above this one; it registers its
// creator here. Returns the previous creator (null: none).
typedef ZUtils::MeshFile* (*AlembicMeshFileCreator)();
AlembicMeshFileCreator setAlembicMeshFileCreator(AlembicMeshFileCreator creator);
