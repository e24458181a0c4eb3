/*
 * Gives the preview voxel a box that is the union of the boxes of the file's voxels flagged as
 * mesh, hair or particles. It builds no mesh voxel of its own.
 */
#include "src/mesh_file_alembic/alembic_preview.h"

#include "src/mesh_file_alembic/alembic_mesh_file.h"

ZUtils::Box& AlembicPreview::getBBox(ZUtils::Box& out) {
  // Starts empty, so a file with no such voxels answers the empty box.
  ZUtils::initEmptyBox(out);
  const int n = owner->getNumVoxels();
  for (int i = 0; i < n; ++i) {
    AlembicVoxel* v = owner->voxelAt(i);
    if (!v || !(v->getFlags() & (kAlembicKindMesh | kAlembicKindHair | kAlembicKindParticles))) continue;
    ZUtils::Box b;
    v->getBBox(b);
    for (int k = 0; k < 3; ++k) {
      if (b.pmin[k] < out.pmin[k]) out.pmin[k] = b.pmin[k];
      if (b.pmax[k] > out.pmax[k]) out.pmax[k] = b.pmax[k];
    }
  }
  return out;
}

MeshVoxel* AlembicPreview::buildMeshVoxel(int) {
  // The preview build joins with the object voxel builds it draws from.
  return nullptr;
}
