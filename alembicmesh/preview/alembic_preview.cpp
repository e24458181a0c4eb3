// The preview voxel: a bounded number of triangles, strands and particles
// taken evenly from every visible object (and every instance of a shared
// geometry), in world space, with the tables that tell which object each
// part came from, the file's mesh sets, preview text and time offset.

#include "alembicmesh/preview/alembic_preview.h"

#include <string>
#include <unordered_map>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/preview/preview_selections.h"
#include "alembicmesh/readers/alembic_mesh_build.h"

ZUtils::Box& AlembicPreview::getBBox(ZUtils::Box& out) {
  ZUtils::initEmptyBox(out);
  const int n = owner->getNumVoxels();
  for (int i = 0; i < n; ++i) {
    AlembicVoxel* v = owner->voxelAt(i);
    if (!v || !(v->getFlags() & (kAlembicKindMesh | kAlembicKindHair | kAlembicKindParticles))) continue;
    ZUtils::Box b;
    unionBox(out, v->getBBox(b));
  }
  return out;
}

int64_t countPreviewPrimitives(AlembicMeshFile* file, uint32_t kind) {
  int64_t total = 0;
  // Voxels of one stored object count alike: each is asked once.
  std::unordered_map<std::string, int> counted;
  const int n = file->getNumVoxels();
  for (int i = 0; i < n; ++i) {
    AlembicVoxel* v = file->voxelAt(i);
    if (!v || !(v->getFlags() & kind)) continue;
    if (v->getFlagsWord() & (kVoxelFlagHidden | kVoxelFlagSharesGeometry)) continue;
    const std::string* stored = v->storedObjectName();
    int primitives = 0;
    if (!stored) {
      primitives = file->getNumPrimitives(i);
    } else {
      const auto found = counted.find(*stored);
      primitives =
          found != counted.end() ? found->second : counted.emplace(*stored, file->getNumPrimitives(i)).first->second;
    }
    total += static_cast<int64_t>(primitives) * (1 + v->sharers.count);
  }
  return total;
}

MeshVoxel* AlembicPreview::buildMeshVoxel(int index) {
  alembicpreview::NoCount count;
  return alembicpreview::buildPreviewVoxel(owner, index, count);
}
