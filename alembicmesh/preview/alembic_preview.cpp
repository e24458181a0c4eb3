// The preview voxel: a bounded number of triangles, strands and particles
// taken evenly from every visible object (and every instance of a shared
// geometry), in world space, with the tables that tell which object each
// part came from, the file's mesh sets, preview text and time offset.

#include "alembicmesh/preview/alembic_preview.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/readers/alembic_mesh_build.h"
#include "meshfile/mesh_voxel.h"
#include "meshfile/preview_object_table.h"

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

namespace {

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

// One drawing of a built geometry: the voxel whose record it fills, the
// transform it is drawn under and what its face materials are moved by.
struct Instance {
  int voxel;
  ZUtils::Transform xf;
  uint32_t materialShift;
};

// The voxel itself under its own transform, then each sharer of its channel
// 49 under the sharer's transform. A sharer whose voxel cannot be built is
// not drawn. A voxel drawn with another's build (reused) takes its
// transform and sharers from itself, as its own build would have held them.
void collectInstances(AlembicMeshFile* file, int index, const MeshVoxel* mv, bool reused, int master,
                      AlembicXformCache& xforms, std::vector<Instance>& out) {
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
  out.push_back(Instance{index, ZUtils::Transform(t), shift});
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
    if (other.get() && other.get()->getTransform(ts, 0.0f)) out.push_back(Instance{s, ZUtils::Transform(ts), shift});
  }
}

// Calls draw (voxel index, its MeshVoxel, whether that is another voxel's
// build, the voxel that built it, the kept build's key or -1) for every voxel of the kind that is
// neither hidden nor shared and whose MeshVoxel can be had, in voxel order,
// while keepGoing() holds. With keepsTaken, a voxel drawn from another's
// build may be given no MeshVoxel (null): what the selection took of that
// build under its key is what it draws.
template <class DRAW, class KEEP_GOING>
void forEachDrawnVoxel(AlembicMeshFile* file, uint32_t kind, bool keepsTaken, DRAW draw, KEEP_GOING keepGoing) {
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

// One record per voxel of the kind, in voxel order.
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
int64_t selectionStep(int64_t total, int budget) {
  const float q = static_cast<float>(total) / static_cast<float>(budget);
  int64_t s = static_cast<int64_t>(q);
  if (static_cast<float>(s) < q) ++s;
  return s < 1 ? 1 : s;
}

// The channel a vertex channel's dependent id names, when it is an index list.
const MeshChannel* indexChannelOf(const MeshVoxel* mv, const MeshChannel* vertices) {
  if (!vertices) return nullptr;
  const MeshChannel* t = mv->getChannel(vertices->dependentId);
  if (!t || !t->data || t->elementSize != 12) return nullptr;
  return t;
}

// The items one kind draws, the way it picks them: triangles and strands
// take every S-th of each instance (S from selectionStep), particles spread
// the budget evenly over every particle of the file. A selection holds its
// arrays; buildPreviewKind walks the voxels and instances and asks it to
//   start(file, total, b)  before the first voxel (T items in all, B taken),
//   open(mv, key)          take a voxel's channels, false if it has none usable
//                          (key: the kept build's, the same for every voxel
//                          drawn from it, or -1; mv is null for a voxel drawn
//                          from what a selection that keeps what it takes,
//                          kKeepsTaken, kept under the key),
//   take(xf, shift)        add the open voxel's chosen items under a transform,
//                          their face materials moved by shift; it costs the
//                          items taken, not those the voxel has,
//   items()                the items taken so far (the record's range),
//   sourceVertices(), sourceItems()  the open voxel's counts for its record,
//   wantsMore()            whether another voxel is worth opening,
//   addChannels(list)      hand the arrays over,
// and counts in examined the source items it looked at.
struct PreviewSelection {
  static constexpr bool kKeepsTaken = false;
  std::vector<ZUtils::Vector> points;
  uint64_t examined = 0;
  bool wantsMore() const { return true; }
};

struct MeshSelection : PreviewSelection {
  static constexpr uint32_t kKind = kAlembicKindMesh;
  static constexpr uint16_t kTableChannel = MCH_PREVIEW_MESH_TABLE;
  static int budget(AlembicMeshFile* file) { return file->previewFaceBudget(); }

  // The triangles an instance takes of a build (every S-th, counted within
  // it) are the same for every instance drawn from that build: their
  // corners and face information are kept under the build's key, a few
  // for each build, and the build itself is not (kKeepsTaken), however
  // many voxels are drawn from it.
  static constexpr bool kKeepsTaken = true;
  struct Chosen {
    std::vector<ZUtils::Vector> corners;  // three per triangle
    std::vector<FaceInfo> infos;
    size_t withInfo = 0;  // the first ones have the build's face information
    uint32_t vertices = 0, triangles = 0;
  };

  std::vector<TriangleIndices> tris;
  std::vector<FaceInfo> infos;
  int64_t step = 1;
  const Chosen* chosen = nullptr;
  Chosen own;
  std::unordered_map<int, Chosen> keptChosen;

  void start(AlembicMeshFile* file, int64_t total, int b) {
    step = selectionStep(total, b);
    points.reserve(3 * static_cast<size_t>(file->getMeshCount() + b));
    tris.reserve(static_cast<size_t>(file->getMeshCount() + b));
    infos.reserve(tris.capacity());
  }
  bool open(const MeshVoxel* mv, int key) {
    if (key >= 0) {
      const auto found = keptChosen.find(key);
      if (found != keptChosen.end()) {
        chosen = &found->second;
        return true;
      }
    }
    if (!mv) return false;
    const MeshChannel* vc = mv->getChannel(MCH_VERTICES);
    const MeshChannel* tc = indexChannelOf(mv, vc);
    if (!(vc && vc->data && vc->elementSize == 12 && tc)) return false;
    Chosen& c = key >= 0 ? keptChosen[key] : own;
    choose(mv, vc, tc, c);
    chosen = &c;
    return true;
  }
  void choose(const MeshVoxel* mv, const MeshChannel* vc, const MeshChannel* tc, Chosen& out) {
    const ZUtils::Vector* vp = static_cast<const ZUtils::Vector*>(vc->data);
    const TriangleIndices* tp = static_cast<const TriangleIndices*>(tc->data);
    const MeshChannel* fc = mv->getChannel(MCH_FACE_INFO);
    const FaceInfo* fp = (fc && fc->data && fc->elementSize == 12) ? static_cast<const FaceInfo*>(fc->data) : nullptr;
    const uint32_t fcount = fp ? fc->count : 0;
    out.corners.clear();
    out.infos.clear();
    out.withInfo = 0;
    out.vertices = vc->count;
    out.triangles = tc->count;
    for (uint64_t f = 0; f < tc->count; f += static_cast<uint64_t>(step)) {
      ++examined;
      const TriangleIndices& t = tp[f];
      if (static_cast<uint32_t>(t.v[0]) >= vc->count || static_cast<uint32_t>(t.v[1]) >= vc->count ||
          static_cast<uint32_t>(t.v[2]) >= vc->count) {
        continue;
      }
      out.infos.push_back(f < fcount ? fp[f] : FaceInfo{0, 0, 0});
      if (f < fcount) out.withInfo = out.infos.size();
      for (int k = 0; k < 3; ++k) out.corners.push_back(vp[t.v[k]]);
    }
  }
  void take(const ZUtils::Transform& xf, uint32_t materialShift) {
    const size_t n = chosen->infos.size();
    for (size_t j = 0; j < n; ++j) {
      const int32_t base = static_cast<int32_t>(points.size());
      tris.push_back(TriangleIndices{{base, base + 1, base + 2}});
      infos.push_back(chosen->infos[j]);
      if (j < chosen->withInfo) infos.back().materialId += materialShift;
      for (int k = 0; k < 3; ++k) points.push_back(xf * chosen->corners[3 * j + static_cast<size_t>(k)]);
    }
  }
  uint32_t items() const { return static_cast<uint32_t>(tris.size()); }
  uint32_t sourceVertices() const { return chosen->vertices; }
  uint32_t sourceItems() const { return chosen->triangles; }
  void addChannels(ChannelList& list) const {
    addArrayChannel(list, points, 12, MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX);
    addArrayChannel(list, tris, 12, MCH_FACES, 0, MCF_INDEX_LIST);
    addArrayChannel(list, infos, 12, MCH_FACE_INFO, 0, MCF_FACE_INFO);
  }
};

struct HairSelection : PreviewSelection {
  static constexpr uint32_t kKind = kAlembicKindHair;
  static constexpr uint16_t kTableChannel = MCH_PREVIEW_HAIR_TABLE;
  static int budget(AlembicMeshFile* file) { return file->previewStrandBudget(); }

  // The strands an instance takes of a build (every S-th, counted within
  // it): the same for every instance drawn from that build, so found once
  // per build and shared by them, not walked again for each.
  struct Strand {
    uint64_t offset;
    int32_t count;
  };
  typedef std::vector<Strand> Chosen;

  std::vector<int32_t> strands;
  int64_t step = 1;
  const MeshChannel* hv = nullptr;
  const MeshChannel* hc = nullptr;
  const Chosen* chosen = nullptr;
  Chosen own;
  std::unordered_map<int, Chosen> keptChosen;

  void start(AlembicMeshFile*, int64_t total, int b) { step = selectionStep(total, b); }
  bool open(const MeshVoxel* mv, int key) {
    hv = mv->getChannel(MCH_HAIR_VERTICES);
    hc = hv ? mv->getChannel(hv->dependentId) : nullptr;
    if (!(hv && hv->data && hv->elementSize == 12 && hc && hc->data && hc->elementSize == 4)) return false;
    if (key >= 0) {
      const auto found = keptChosen.find(key);
      if (found != keptChosen.end()) {
        chosen = &found->second;
        return true;
      }
    }
    Chosen& c = key >= 0 ? keptChosen[key] : own;
    choose(c);
    chosen = &c;
    return true;
  }
  void choose(Chosen& out) {
    out.clear();
    const int32_t* cp = static_cast<const int32_t*>(hc->data);
    uint64_t offset = 0;
    for (uint32_t s = 0; s < hc->count; ++s) {
      ++examined;
      const int32_t c = cp[s];
      if (c < 0 || offset + static_cast<uint64_t>(c) > hv->count) break;
      if (s % static_cast<uint64_t>(step) == 0) out.push_back(Strand{offset, c});
      offset += static_cast<uint64_t>(c);
    }
  }
  void take(const ZUtils::Transform& xf, uint32_t) {
    const ZUtils::Vector* vp = static_cast<const ZUtils::Vector*>(hv->data);
    for (const Strand& s : *chosen) {
      ++examined;
      for (int32_t k = 0; k < s.count; ++k) points.push_back(xf * vp[s.offset + static_cast<uint64_t>(k)]);
      strands.push_back(s.count);
    }
  }
  uint32_t items() const { return static_cast<uint32_t>(strands.size()); }
  uint32_t sourceVertices() const { return hv->count; }
  uint32_t sourceItems() const { return hc->count; }
  void addChannels(ChannelList& list) const {
    addArrayChannel(list, points, 12, MCH_HAIR_VERTICES, MCH_HAIR_STRAND_COUNTS, MCF_PER_VERTEX);
    addArrayChannel(list, strands, 4, MCH_HAIR_STRAND_COUNTS, 0, MCF_INDEX_LIST);
  }
};

// Particle g of the file's T (counted over every instance) is taken when
// g * B / T steps up, so the B taken spread over all of them; no voxel is
// opened once B are taken.
struct ParticleSelection : PreviewSelection {
  static constexpr uint32_t kKind = kAlembicKindParticles;
  static constexpr uint16_t kTableChannel = MCH_PREVIEW_PARTICLE_TABLE;
  static int budget(AlembicMeshFile* file) { return file->previewParticleBudget(); }

  std::vector<float> radii;
  int64_t total = 1, b = 0, g = 0;
  int64_t totalPerTaken = 0, totalLeft = 0;  // T = totalPerTaken B + totalLeft
  const MeshChannel* pc = nullptr;
  const ZUtils::Vector* pp = nullptr;
  const float* rp = nullptr;
  uint32_t rcount = 0;

  void start(AlembicMeshFile*, int64_t t, int taken) {
    total = t;
    b = taken;
    totalPerTaken = total / b;
    totalLeft = total % b;
  }
  bool open(const MeshVoxel* mv, int) {
    pc = mv->getChannel(MCH_PARTICLE_POSITIONS);
    const MeshChannel* rc = mv->getChannel(MCH_PARTICLE_RADII);
    if (!(pc && pc->data && pc->elementSize == 12)) return false;
    pp = static_cast<const ZUtils::Vector*>(pc->data);
    rp = (rc && rc->data && rc->elementSize == 4) ? static_cast<const float*>(rc->data) : nullptr;
    rcount = rp ? rc->count : 0;
    return true;
  }
  // Goes from one taken particle to the next: the j-th taken (from 0) is
  // the first g at which g * B / T reaches j + 1, g = ((j + 1) T - 1) / B,
  // worked out from T's quotient and remainder by B, as (j + 1) T passes
  // 64 bits. An instance so costs the particles it gives, not those it has.
  void take(const ZUtils::Transform& xf, uint32_t) {
    const int64_t first = g, end = g + static_cast<int64_t>(pc->count);
    g = end;
    for (int64_t j = static_cast<int64_t>(points.size()); j < b; ++j) {
      const int64_t rest = (j + 1) * totalLeft - 1;  // at least -1
      const int64_t at = (j + 1) * totalPerTaken + (rest < 0 ? -1 : rest / b);
      if (at >= end) break;
      if (at < first) continue;
      const uint32_t k = static_cast<uint32_t>(at - first);
      ++examined;
      points.push_back(xf * pp[k]);
      radii.push_back(k < rcount ? rp[k] : 0.0f);
    }
  }
  bool wantsMore() const { return static_cast<int64_t>(points.size()) < b; }
  uint32_t items() const { return static_cast<uint32_t>(points.size()); }
  uint32_t sourceVertices() const { return pc->count; }
  uint32_t sourceItems() const { return pc->count; }
  void addChannels(ChannelList& list) const {
    addArrayChannel(list, points, 12, MCH_PARTICLE_POSITIONS, 0, MCF_PARTICLES);
    addArrayChannel(list, radii, 4, MCH_PARTICLE_RADII, 0, MCF_PARTICLES);
  }
};

// One kind's part of the preview: a record per voxel of the kind, up to the
// kind's budget of items from every drawn voxel and each of its instances,
// each record given the range its instance filled, then the arrays and the
// table as channels.
template <class SELECTION>
void buildPreviewKind(AlembicMeshFile* file, ChannelList& list, uint64_t& examined) {
  PreviewObjectTable table;
  addRecords(file, SELECTION::kKind, table);
  table.setTotal4(static_cast<uint32_t>(file->getNumVoxels()));
  const int budget = SELECTION::budget(file);
  if (budget > 0) {
    const int64_t total = countPreviewPrimitives(file, SELECTION::kKind);
    const int b = budget < total ? budget : static_cast<int>(total);
    SELECTION sel;
    if (b > 0) {
      sel.start(file, total, b);
      std::vector<Instance> instances;
      AlembicXformCache xforms(file->getCurrentTime());
      forEachDrawnVoxel(
          file, SELECTION::kKind, SELECTION::kKeepsTaken,
          [&](int i, const MeshVoxel* mv, bool reused, int master, int key) {
            if (!sel.open(mv, key)) return;
            collectInstances(file, i, mv, reused, master, xforms, instances);
            for (const Instance& inst : instances) {
              const uint32_t first = sel.items();
              sel.take(inst.xf, inst.materialShift);
              updateRecord(file, table, inst.voxel, first, sel.items(), sel.sourceVertices(), sel.sourceItems());
            }
          },
          [&] { return sel.wantsMore(); });
    }
    examined += sel.examined;
    table.setTotal2(static_cast<uint32_t>(sel.points.size()));
    table.setTotal3(sel.items());
    sel.addChannels(list);
  }
  addTableChannel(table, SELECTION::kTableChannel, list);
}

}  // namespace

MeshVoxel* AlembicPreview::buildMeshVoxel(int index) {
  AlembicMeshFile* file = owner;
  PreviewBuildScope scope(file);
  ChannelList list;
  uint64_t examined = 0;
  if (file->getMeshCount() > 0) buildPreviewKind<MeshSelection>(file, list, examined);
  if (file->getCurvesCount() > 0) buildPreviewKind<HairSelection>(file, list, examined);
  if (file->getPointsCount() > 0) buildPreviewKind<ParticleSelection>(file, list, examined);
  itemsExamined_.store(examined, std::memory_order_relaxed);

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
  return list.makeVoxel(index);
}
