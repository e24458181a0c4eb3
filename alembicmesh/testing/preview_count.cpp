/*
 * Counts what the preview selections look at by building the file's last voxel with a counter,
 * then frees that build.
 */
#include "alembicmesh/testing/preview_count.h"

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/preview/preview_selections.h"
#include "meshfile/mesh_voxel.h"

namespace alembictesting {

namespace {

struct Counted {
  uint64_t items = 0;
  void add(uint64_t n) { items += n; }
};

}  // namespace

uint64_t previewItemsExamined(AlembicMeshFile& file) {
  // A file without voxels gives -1 here, and nothing is built.
  const int index = file.getNumVoxels() - 1;
  if (index < 0) return 0;
  Counted count;
  MeshVoxel* mv = alembicpreview::buildPreviewVoxel(&file, index, count);
  if (mv) {
    mv->freeMem();
    delete mv;
  }
  return count.items;
}

}  // namespace alembictesting
