#pragma once
// How the preview voxel walks what it draws, whatever the kind: the object
// voxels of a kind it draws, each from the file's build of it, from a build
// of its own or from the build of an earlier voxel of its stored object;
// the instances each is drawn as; the records that tell which object each
// part came from; and the channels every preview carries. What each kind
// takes of them is its selection's (preview_selections.h).

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/readers/alembic_mesh_build.h"
#include "base/math/transform.h"
#include "meshfile/preview_object_table.h"

class MeshVoxel;

namespace alembicpreview {

// Sets the file's preview-build flag for the life of a build.
class PreviewBuildScope {
 public:
  explicit PreviewBuildScope(AlembicMeshFile* f) : file_(f) { file_->setBuildingPreview(1); }
  ~PreviewBuildScope() { file_->setBuildingPreview(0); }
  PreviewBuildScope(const PreviewBuildScope&) = delete;
  PreviewBuildScope& operator=(const PreviewBuildScope&) = delete;

 private:
  AlembicMeshFile* file_;
};

// One drawing of a built geometry: the voxel whose record it fills, the
// transform it is drawn under and what its face materials are moved by.
struct PreviewInstance {
  int voxel;
  ZUtils::Transform xf;
  uint32_t materialShift;
};

// The voxel itself under its own transform, then each sharer of its channel
// 49 under the sharer's transform. A sharer whose voxel cannot be built is
// not drawn. A voxel drawn with another's build (reused) takes its
// transform and sharers from itself, as its own build would have held them.
void collectInstances(AlembicMeshFile* file, int index, const MeshVoxel* mv, bool reused, int master,
                      AlembicXformCache& xforms, std::vector<PreviewInstance>& out);

// Calls draw (voxel index, its MeshVoxel, whether that is another voxel's
// build, the voxel that built it, the kept build's key or -1) for every
// voxel of the kind that is neither hidden nor shared and whose MeshVoxel
// can be had, in voxel order, while keepGoing() holds. With keepsTaken, a
// voxel drawn from another's build may be given no MeshVoxel (null): what
// the selection took of that build under its key is what it draws.
void forEachDrawnVoxel(
    AlembicMeshFile* file, uint32_t kind, bool keepsTaken,
    const std::function<void(int index, const MeshVoxel* mv, bool reused, int master, int key)>& draw,
    const std::function<bool()>& keepGoing);

// One record per voxel of the kind, in voxel order.
void addRecords(AlembicMeshFile* file, uint32_t kind, PreviewObjectTable& table);
// Voxel's record: the range of items its instance filled, and its source's
// vertex and item counts added.
void updateRecord(AlembicMeshFile* file, PreviewObjectTable& table, int voxel, uint32_t first, uint32_t end, uint32_t a,
                  uint32_t b);
// The table as channel id.
bool addTableChannel(PreviewObjectTable& table, uint16_t id, ChannelList& list);

template <class T>
bool addArrayChannel(ChannelList& list, const std::vector<T>& items, uint32_t elementSize, uint16_t id,
                     uint16_t dependent, uint32_t flags) {
  MeshChannel c;
  if (!makeChannel(c, elementSize, items.size(), id, dependent, flags)) return false;
  if (!items.empty()) std::memcpy(c.data, items.data(), items.size() * sizeof(T));
  list.add(c);
  return true;
}

// Every S-th item, S = T / B rounded up (T items in all, B of the budget).
// T is at most 2^62 (2^31 voxels of 2^31 items), so S fits.
int64_t selectionStep(int64_t total, int budget);

// The channel a vertex channel's dependent id names, when it is an index list.
const MeshChannel* indexChannelOf(const MeshVoxel* mv, const MeshChannel* vertices);

// The channels of the whole file after the kinds' parts: its mesh sets,
// preview text and time offset.
void addFileChannels(AlembicMeshFile* file, ChannelList& list);

}  // namespace alembicpreview
