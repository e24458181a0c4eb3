#include "alembicmesh/preview/preview_walk.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include "meshfile/mesh_voxel.h"

namespace alembicpreview {

namespace {

// An object voxel's MeshVoxel, for the preview. One the file holds built
// already is read where it is, unless that build was subdivided (the
// preview shows control cages): the preview is built under the file's lock
// (inside getVoxel), and a build is freed only under it, so it stays while
// the preview reads it. Taking and releasing it as a user would make the
// preview the one to free it, when another thread let go meanwhile, inside
// a getVoxel that cannot say so. Any other is built for the preview alone
// and freed with the holder, so that no other user of the file is ever
// handed the reduced channel set of a preview build.
class PreviewSource {
 public:
  PreviewSource(AlembicMeshFile* file, int index) : file_(file), mv_(nullptr), own_(false) {
    AlembicVoxel* v = file->voxelAt(index);
    if (!v) return;
    if (v->built.load() && !v->subdividesWhenBuilt()) {
      mv_ = v->meshVoxel.load();
      return;
    }
    // As through getVoxel, a voxel whose build fails, by null or by an
    // exception, is left out of the preview alone.
    mv_ = file->makeBuild(index);
    own_ = true;
    file->noteReadErrors(index);
  }
  ~PreviewSource() {
    if (own_) file_->freeBuild(mv_);
  }
  PreviewSource(const PreviewSource&) = delete;
  PreviewSource& operator=(const PreviewSource&) = delete;

  MeshVoxel* get() const { return mv_; }

 private:
  AlembicMeshFile* file_;
  MeshVoxel* mv_;
  bool own_;
};

// A voxel drawn without a build of its own draws the geometry of an
// earlier voxel of the same stored object: the same points and triangles at
// the file's time, under the voxel's own transform and with its own
// material numbers where the build numbered them from the material base.
// Only stored objects drawn more than once keep their build, each until the
// last of its voxels is drawn; instances then cost their transforms and
// their selected items, not a build each. Builds are kept up to
// kMaxKeptBytes at a time (masters interleaved in voxel order could
// otherwise all be held at once); past it a voxel builds its own, as
// every voxel did before. A selection that keeps what it takes of a build
// (keepsTaken) needs no build kept: the build goes once its first voxel is
// drawn, and the others are drawn from what the selection kept under the
// build's key, with no geometry (null).
class DrawnVoxels {
 public:
  DrawnVoxels(AlembicMeshFile* file, uint32_t kind, bool keepsTaken) : file_(file), keepsTaken_(keepsTaken) {
    const int n = file->getNumVoxels();
    for (int i = 0; i < n; ++i) {
      const std::string* stored = reusableName(i, kind);
      if (stored) ++kept_[*stored].drawings;
    }
  }
  ~DrawnVoxels() {
    for (auto& k : kept_) file_->freeBuild(k.second.mv);
  }
  DrawnVoxels(const DrawnVoxels&) = delete;
  DrawnVoxels& operator=(const DrawnVoxels&) = delete;

  // Calls draw (voxel index, its geometry, whether it is another voxel's
  // build, the key of a kept build) for voxel i when its geometry can be
  // had. A kept build has the index of the voxel that made it as its key,
  // the same for every voxel drawn from it; a build of one voxel alone has
  // the key -1.
  template <class DRAW>
  void draw(int i, uint32_t kind, DRAW drawIt) {
    const std::string* stored = reusableName(i, kind);
    Kept* k = nullptr;
    if (stored) {
      const auto found = kept_.find(*stored);
      if (found != kept_.end() && found->second.drawings > 1) k = &found->second;
    }
    if (!k || k->unkept) {
      const PreviewSource source(file_, i);
      if (source.get()) drawIt(i, source.get(), false, -1);
      return;
    }
    ++k->drawn;
    if (!k->tried) {
      k->tried = true;
      k->master = i;
      k->mv = file_->makeBuild(i);
      file_->noteReadErrors(i);
      if (keepsTaken_) {
        k->taken = k->mv != nullptr;
        if (k->mv) drawIt(i, k->mv, false, k->master);
        file_->freeBuild(k->mv);
        k->mv = nullptr;
        return;
      }
      k->bytes = k->mv ? k->mv->getMemUsage() : 0;
      if (k->bytes > kMaxKeptBytes - keptBytes_) {
        k->unkept = true;
        if (k->mv) drawIt(i, k->mv, false, -1);
        file_->freeBuild(k->mv);
        k->mv = nullptr;
        return;
      }
      keptBytes_ += k->bytes;
      if (k->mv) drawIt(i, k->mv, false, k->master);
    } else if (k->mv) {
      drawIt(i, k->mv, true, k->master);
    } else if (k->taken) {
      drawIt(i, nullptr, true, k->master);
    }
    if (k->drawn == k->drawings) {
      file_->freeBuild(k->mv);
      k->mv = nullptr;
      keptBytes_ -= k->bytes;
    }
  }
  // The voxel that made the build voxel i reuses.
  int masterOf(int i, uint32_t kind) const {
    const std::string* stored = reusableName(i, kind);
    const auto found = stored ? kept_.find(*stored) : kept_.end();
    return found != kept_.end() ? found->second.master : i;
  }

 private:
  struct Kept {
    int drawings = 0;  // voxels of the stored object the preview draws
    int drawn = 0;
    bool tried = false;
    bool unkept = false;  // its voxels build their own
    bool taken = false;   // the selection kept what it takes of the build
    int master = -1;
    MeshVoxel* mv = nullptr;
    uint64_t bytes = 0;
  };
  static constexpr uint64_t kMaxKeptBytes = uint64_t(256) << 20;
  // The stored object of voxel i when the preview draws it through a build
  // of its own (not the file's build of it); else null.
  const std::string* reusableName(int i, uint32_t kind) const {
    AlembicVoxel* v = file_->voxelAt(i);
    if (!v || !(v->getFlags() & kind)) return nullptr;
    if (v->getFlagsWord() & (kVoxelFlagHidden | kVoxelFlagSharesGeometry)) return nullptr;
    if (v->built.load() && !v->subdividesWhenBuilt()) return nullptr;
    return v->storedObjectName();
  }

  AlembicMeshFile* file_;
  const bool keepsTaken_;
  std::unordered_map<std::string, Kept> kept_;
  uint64_t keptBytes_ = 0;
};

}  // namespace

void collectInstances(AlembicMeshFile* file, int index, const MeshVoxel* mv, bool reused, int master,
                      AlembicXformCache& xforms, std::vector<PreviewInstance>& out) {
  out.clear();
  ZUtils::TraceTransform t;
  uint32_t shift = 0;
  const AlembicVoxel* self = file->voxelAt(index);
  if (reused) {
    try {
      getVoxelTransform(self, t, file->getCurrentTime(), &xforms);
    } catch (...) {
      return;  // as a build of its own that failed
    }
    const AlembicVoxel* m = file->voxelAt(master);
    if (m->materialsFromBase())
      shift = static_cast<uint32_t>(self->materialBase) - static_cast<uint32_t>(m->materialBase);
  } else if (!mv->getTransform(t, 0.0f)) {
    t = ZUtils::TraceTransform(1);
  }
  out.push_back(PreviewInstance{index, ZUtils::Transform(t), shift});
  const int32_t* ids = nullptr;
  uint32_t count = 0;
  if (reused) {
    ids = self->sharers.data;
    count = static_cast<uint32_t>(self->sharers.count);
  } else {
    const MeshChannel* sh = mv->getChannel(MCH_SHARED_BY);
    if (!sh || !sh->data || sh->elementSize != 4) return;
    ids = static_cast<const int32_t*>(sh->data);
    count = sh->count;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const int s = ids[k];
    if (s == index || !file->voxelAt(s)) continue;
    const PreviewSource other(file, s);
    ZUtils::TraceTransform ts;
    if (other.get() && other.get()->getTransform(ts, 0.0f))
      out.push_back(PreviewInstance{s, ZUtils::Transform(ts), shift});
  }
}

void forEachDrawnVoxel(
    AlembicMeshFile* file, uint32_t kind, bool keepsTaken,
    const std::function<void(int index, const MeshVoxel* mv, bool reused, int master, int key)>& draw,
    const std::function<bool()>& keepGoing) {
  DrawnVoxels drawn(file, kind, keepsTaken);
  const int n = file->getNumVoxels();
  for (int i = 0; i < n && keepGoing(); ++i) {
    AlembicVoxel* v = file->voxelAt(i);
    if (!v || !(v->getFlags() & kind)) continue;
    if (v->getFlagsWord() & (kVoxelFlagHidden | kVoxelFlagSharesGeometry)) continue;
    drawn.draw(i, kind, [&](int index, const MeshVoxel* mv, bool reused, int key) {
      draw(index, mv, reused, drawn.masterOf(index, kind), key);
    });
  }
}

void addRecords(AlembicMeshFile* file, uint32_t kind, PreviewObjectTable& table) {
  const int n = file->getNumVoxels();
  table.reserveObjects(n);
  // The instances of an object, one after another, share its name's text.
  ZUtils::CharString last;
  for (int i = 0; i < n; ++i) {
    AlembicVoxel* v = file->voxelAt(i);
    if (!v || !(v->getFlags() & kind)) continue;
    PreviewObjectInfo info(static_cast<uint32_t>(v->objectNumber), nullptr);
    info.name = file->objectName(v, last);
    info.setVoxelRange(static_cast<uint32_t>(i), static_cast<uint32_t>(i) + 1);
    v->previewObjectIndex = table.getNumObjects();
    table.addObject(info);
  }
}

void updateRecord(AlembicMeshFile* file, PreviewObjectTable& table, int voxel, uint32_t first, uint32_t end, uint32_t a,
                  uint32_t b) {
  AlembicVoxel* v = file->voxelAt(voxel);
  if (!v || v->previewObjectIndex < 0 || v->previewObjectIndex >= table.getNumObjects()) return;
  PreviewObjectInfo info = table.getObject(v->previewObjectIndex);
  info.setItemRange(first, end);
  info.addCounts(a, b);
  table.setObject(v->previewObjectIndex, info);
}

bool addTableChannel(PreviewObjectTable& table, uint16_t id, ChannelList& list) {
  ErrorChain err;
  uint32_t size = 0;
  table.serialize(err, nullptr, size);
  MeshChannel c;
  if (!makeChannel(c, size, 1, id, 0, MCF_SINGLE_RECORD)) return false;
  table.serialize(err, static_cast<unsigned char*>(c.data), size);
  list.add(c);
  return true;
}

int64_t selectionStep(int64_t total, int budget) {
  const float q = static_cast<float>(total) / static_cast<float>(budget);
  int64_t s = static_cast<int64_t>(q);
  if (static_cast<float>(s) < q) ++s;
  return s < 1 ? 1 : s;
}

const MeshChannel* indexChannelOf(const MeshVoxel* mv, const MeshChannel* vertices) {
  if (!vertices) return nullptr;
  const MeshChannel* t = mv->getChannel(vertices->dependentId);
  if (!t || !t->data || t->elementSize != 12) return nullptr;
  return t;
}

void addFileChannels(AlembicMeshFile* file, ChannelList& list) {
  {
    ErrorChain err;
    uint32_t size = 0;
    file->meshSets().serialize(err, nullptr, &size);
    MeshChannel c;
    if (makeChannel(c, size, 1, MCH_MESH_SETS, 0, MCF_MESH_SETS)) {
      file->meshSets().serialize(err, c.data, &size);
      list.add(c);
    }
  }
  if (!file->previewText().empty()) {
    MeshChannel c;
    if (c.initString(MCH_PREVIEW_STRING, file->previewText().ptr())) list.add(c);
  }
  const float offset = file->getTimeOffset();
  if (std::fabs(offset) > 0.001f) {
    MeshChannel c;
    if (makeChannel(c, 4, 1, MCH_TIME_OFFSET, 0, MCF_SINGLE_RECORD)) {
      *static_cast<float*>(c.data) = offset;
      list.add(c);
    }
  }
}

}  // namespace alembicpreview
