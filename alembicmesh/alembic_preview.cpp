// The preview voxel: a bounded number of triangles, strands and particles
// taken evenly from every visible object (and every instance of a shared
// geometry), in world space, with the tables that tell which object each
// part came from, the file's mesh sets, preview text and time offset.

#include "alembicmesh/alembic_preview.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "alembicmesh/alembic_mesh_build.h"
#include "alembicmesh/alembic_mesh_file.h"
#include "meshfile/mesh_voxel.h"
#include "meshfile/preview_object_table.h"

// Unions the boxes of every mesh, hair and particle voxel; unlike the primitive count, hidden and
// sharing voxels are included.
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

// Sums the primitives of visible, non-sharing voxels of the kind, each counted once for itself and
// once per sharer; 1000 triangles with 2 sharers add 3000. The 64-bit sum is clamped to INT32_MAX.
int countPreviewPrimitives(AlembicMeshFile* file, uint32_t kind) {
  int64_t total = 0;
  const int n = file->getNumVoxels();
  for (int i = 0; i < n; ++i) {
    AlembicVoxel* v = file->voxelAt(i);
    if (!v || !(v->getFlags() & kind)) continue;
    if (v->getFlagsWord() & (kVoxelFlagHidden | kVoxelFlagSharesGeometry)) continue;
    total += static_cast<int64_t>(file->getNumPrimitives(i)) * (1 + v->sharers.count);
  }
  return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

namespace {

// Sets the file's preview-build flag for the life of a build.
class PreviewBuildScope {
 public:
  // The particle build reads this flag to leave out the channels the preview does not use; the
  // destructor clears it even when a build throws.
  explicit PreviewBuildScope(AlembicMeshFile* f) : file_(f) { file_->setBuildingPreview(1); }
  ~PreviewBuildScope() { file_->setBuildingPreview(0); }
  PreviewBuildScope(const PreviewBuildScope&) = delete;
  PreviewBuildScope& operator=(const PreviewBuildScope&) = delete;

 private:
  AlembicMeshFile* file_;
};

// An object voxel's MeshVoxel, held for the preview. One the file holds
// built already is taken and given back through getVoxel/releaseVoxel,
// unless that build was subdivided: the preview shows control cages. Any
// other is built for the preview alone and freed with the holder, so that no
// other user of the file is ever handed the reduced channel set of a preview
// build. The preview is built under the file's lock (inside getVoxel), so no
// other thread builds or frees the voxel meanwhile.
class PreviewSource {
 public:
  // A built voxel that does not subdivide is borrowed with own_ left false, so the destructor
  // releases it instead of freeing it.
  PreviewSource(AlembicMeshFile* file, int index) : file_(file), mv_(nullptr), own_(false) {
    AlembicVoxel* v = file->voxelAt(index);
    if (!v) return;
    if (v->built.load() && !v->subdividesWhenBuilt()) {
      mv_ = file->getVoxel(index, nullptr);
      return;
    }
    // As through getVoxel, a voxel whose build fails, by null or by an
    // exception, is left out of the preview alone.
    try {
      mv_ = v->buildMeshVoxel(index);
    } catch (...) {
      mv_ = nullptr;
    }
    // own_ is set even when the build failed; the destructor returns early on a null mv_.
    own_ = true;
  }
  ~PreviewSource() {
    if (!mv_) return;
    if (own_) {
      // A voxel built here is freed with its channel memory and then deleted; a borrowed one goes
      // back through releaseVoxel.
      mv_->freeMem();
      delete mv_;
    } else {
      file_->releaseVoxel(mv_, nullptr);
    }
  }
  PreviewSource(const PreviewSource&) = delete;
  PreviewSource& operator=(const PreviewSource&) = delete;

  MeshVoxel* get() const { return mv_; }

 private:
  AlembicMeshFile* file_;
  MeshVoxel* mv_;
  bool own_;
};

// One drawing of a built geometry: the voxel whose record it fills and the
// transform it is drawn under.
struct Instance {
  int voxel;
  // Carries the geometry's local points into world space for the preview.
  ZUtils::Transform xf;
};

// The voxel itself under its own transform, then each sharer of its channel
// 49 under the sharer's transform. A sharer whose voxel cannot be built is
// not drawn.
void collectInstances(AlembicMeshFile* file, int index, const MeshVoxel* mv, std::vector<Instance>& out) {
  // Cleared so the caller's reused vector holds only this voxel's instances.
  out.clear();
  ZUtils::TraceTransform t;
  // A voxel with no transform at time 0 is drawn under the identity.
  if (!mv->getTransform(t, 0.0f)) t = ZUtils::TraceTransform(1);
  out.push_back(Instance{index, ZUtils::Transform(t)});
  const MeshChannel* sh = mv->getChannel(MCH_SHARED_BY);
  // Only a channel of 4-byte elements is read as voxel ids; any other leaves just the voxel
  // itself.
  if (!sh || !sh->data || sh->elementSize != 4) return;
  const int32_t* ids = static_cast<const int32_t*>(sh->data);
  for (uint32_t k = 0; k < sh->count; ++k) {
    const int s = ids[k];
    // The voxel's own index and ids with no voxel are skipped, so a voxel that lists itself is not
    // drawn twice.
    if (s == index || !file->voxelAt(s)) continue;
    // Each sharer is built or borrowed only for its transform and let go again at the end of this
    // iteration.
    const PreviewSource other(file, s);
    ZUtils::TraceTransform ts;
    if (other.get() && other.get()->getTransform(ts, 0.0f)) out.push_back(Instance{s, ZUtils::Transform(ts)});
  }
}

// Calls draw (voxel index, its MeshVoxel) for every voxel of the kind that
// is neither hidden nor shared and whose MeshVoxel can be had, in voxel
// order, while keepGoing() holds.
template <class DRAW, class KEEP_GOING>
void forEachDrawnVoxel(AlembicMeshFile* file, uint32_t kind, DRAW draw, KEEP_GOING keepGoing) {
  const int n = file->getNumVoxels();
  // keepGoing is checked before each voxel, so the particle build stops visiting voxels once its
  // budget is full.
  for (int i = 0; i < n && keepGoing(); ++i) {
    AlembicVoxel* v = file->voxelAt(i);
    if (!v || !(v->getFlags() & kind)) continue;
    if (v->getFlagsWord() & (kVoxelFlagHidden | kVoxelFlagSharesGeometry)) continue;
    // The MeshVoxel lives only through the draw call; draw must keep no pointers into its
    // channels.
    const PreviewSource source(file, i);
    if (source.get()) draw(i, source.get());
  }
}

template <class DRAW>
void forEachDrawnVoxel(AlembicMeshFile* file, uint32_t kind, DRAW draw) {
  // This form never stops early.
  forEachDrawnVoxel(file, kind, draw, [] { return true; });
}

// One record per voxel of the kind, in voxel order.
void addRecords(AlembicMeshFile* file, uint32_t kind, PreviewObjectTable& table) {
  const int n = file->getNumVoxels();
  for (int i = 0; i < n; ++i) {
    AlembicVoxel* v = file->voxelAt(i);
    if (!v || !(v->getFlags() & kind)) continue;
    const ZUtils::CharString name = file->useFullNames() ? v->getFullName() : v->getName();
    PreviewObjectInfo info(static_cast<uint32_t>(v->objectNumber), name.ptr());
    // Each record covers exactly the one voxel, the range i to i + 1.
    info.setVoxelRange(static_cast<uint32_t>(i), static_cast<uint32_t>(i) + 1);
    v->previewObjectIndex = table.getNumObjects();
    table.addObject(info);
  }
}

void updateRecord(AlembicMeshFile* file, PreviewObjectTable& table, int voxel, uint32_t first, uint32_t end, uint32_t a,
                  uint32_t b) {
  AlembicVoxel* v = file->voxelAt(voxel);
  // Voxels without a valid record index are left alone.
  if (!v || v->previewObjectIndex < 0 || v->previewObjectIndex >= table.getNumObjects()) return;
  // The record is copied out, given the item range and counts, and stored back in its place.
  PreviewObjectInfo info = table.getObject(v->previewObjectIndex);
  info.setItemRange(first, end);
  info.addCounts(a, b);
  table.setObject(v->previewObjectIndex, info);
}

bool addTableChannel(PreviewObjectTable& table, uint16_t id, ChannelList& list) {
  ErrorChain err;
  uint32_t size = 0;
  // The first pass, with a null buffer, only learns the size; the second writes into a channel of
  // that many bytes.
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
  // The copy is skipped for an empty vector.
  if (!items.empty()) std::memcpy(c.data, items.data(), items.size() * sizeof(T));
  list.add(c);
  return true;
}

// Every S-th item, S = T / B rounded up (T items in all, B of the budget).
int selectionStep(int total, int budget) {
  // With total 10000 and budget 3000, q is 3.33 and s becomes 4, so 2500 items are taken, within
  // the budget. Callers pass a positive budget.
  const float q = static_cast<float>(total) / static_cast<float>(budget);
  int s = static_cast<int>(q);
  if (static_cast<float>(s) < q) ++s;
  return s < 1 ? 1 : s;
}

// The channel a vertex channel's dependent id names, when it is an index list.
const MeshChannel* indexChannelOf(const MeshVoxel* mv, const MeshChannel* vertices) {
  // The index channel is accepted only with 12-byte elements, three indices per triangle.
  if (!vertices) return nullptr;
  const MeshChannel* t = mv->getChannel(vertices->dependentId);
  if (!t || !t->data || t->elementSize != 12) return nullptr;
  return t;
}

void buildPreviewMesh(AlembicMeshFile* file, ChannelList& list) {
  PreviewObjectTable table;
  // The table gets a record per mesh voxel and is added even when no triangles are, so every mesh
  // object appears in it.
  addRecords(file, kAlembicKindMesh, table);
  table.setTotal4(static_cast<uint32_t>(file->getNumVoxels()));
  const int budget = file->previewFaceBudget();
  if (budget > 0) {
    const int total = countPreviewPrimitives(file, kAlembicKindMesh);
    // The budget is capped at the primitive count; a total of 0 gives b = 0 and no geometry.
    const int b = budget < total ? budget : total;
    std::vector<ZUtils::Vector> points;
    std::vector<TriangleIndices> tris;
    std::vector<FaceInfo> infos;
    if (b > 0) {
      const int step = selectionStep(total, b);
      // Each kept triangle gets three corners of its own, hence three points per reserved
      // triangle.
      points.reserve(3 * static_cast<size_t>(file->getMeshCount() + b));
      tris.reserve(static_cast<size_t>(file->getMeshCount() + b));
      infos.reserve(tris.capacity());
      std::vector<Instance> instances;
      forEachDrawnVoxel(file, kAlembicKindMesh, [&](int i, const MeshVoxel* mv) {
        const MeshChannel* vc = mv->getChannel(MCH_VERTICES);
        const MeshChannel* tc = indexChannelOf(mv, vc);
        const MeshChannel* fc = mv->getChannel(MCH_FACE_INFO);
        if (vc && vc->data && vc->elementSize == 12 && tc) {
          const ZUtils::Vector* vp = static_cast<const ZUtils::Vector*>(vc->data);
          const TriangleIndices* tp = static_cast<const TriangleIndices*>(tc->data);
          const FaceInfo* fp =
              (fc && fc->data && fc->elementSize == 12) ? static_cast<const FaceInfo*>(fc->data) : nullptr;
          const uint32_t fcount = fp ? fc->count : 0;
          collectInstances(file, i, mv, instances);
          for (const Instance& inst : instances) {
            const uint32_t first = static_cast<uint32_t>(tris.size());
            // Every step-th triangle of each instance is taken, starting from the first.
            for (uint64_t f = 0; f < tc->count; f += static_cast<uint64_t>(step)) {
              const TriangleIndices& t = tp[f];
              // Triangles with any index outside the vertex channel are skipped; the cast to
              // uint32_t also rejects negative indices.
              if (static_cast<uint32_t>(t.v[0]) >= vc->count || static_cast<uint32_t>(t.v[1]) >= vc->count ||
                  static_cast<uint32_t>(t.v[2]) >= vc->count) {
                continue;
              }
              // Corners are not shared: each kept triangle appends three new world-space points,
              // so its indices are base, base + 1 and base + 2.
              const int32_t base = static_cast<int32_t>(points.size());
              tris.push_back(TriangleIndices{{base, base + 1, base + 2}});
              // Face info follows the triangle index, zeros where the face-info channel is missing
              // or shorter.
              infos.push_back(f < fcount ? fp[f] : FaceInfo{0, 0, 0});
              for (int k = 0; k < 3; ++k) points.push_back(inst.xf * vp[t.v[k]]);
            }
            // Each instance's record gets its triangle range plus the source vertex and triangle
            // counts.
            updateRecord(file, table, inst.voxel, first, static_cast<uint32_t>(tris.size()), vc->count, tc->count);
          }
        }
      });
    }
    table.setTotal2(static_cast<uint32_t>(points.size()));
    table.setTotal3(static_cast<uint32_t>(tris.size()));
    // The vertex channel names the face channel as its dependent, the link indexChannelOf follows.
    addArrayChannel(list, points, 12, MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX);
    addArrayChannel(list, tris, 12, MCH_FACES, 0, MCF_INDEX_LIST);
    addArrayChannel(list, infos, 12, MCH_FACE_INFO, 0, MCF_FACE_INFO);
  }
  addTableChannel(table, MCH_PREVIEW_MESH_TABLE, list);
}

void buildPreviewHair(AlembicMeshFile* file, ChannelList& list) {
  PreviewObjectTable table;
  addRecords(file, kAlembicKindHair, table);
  table.setTotal4(static_cast<uint32_t>(file->getNumVoxels()));
  const int budget = file->previewStrandBudget();
  if (budget > 0) {
    const int total = countPreviewPrimitives(file, kAlembicKindHair);
    const int b = budget < total ? budget : total;
    std::vector<ZUtils::Vector> points;
    std::vector<int32_t> strands;
    if (b > 0) {
      const int step = selectionStep(total, b);
      std::vector<Instance> instances;
      forEachDrawnVoxel(file, kAlembicKindHair, [&](int i, const MeshVoxel* mv) {
        const MeshChannel* hv = mv->getChannel(MCH_HAIR_VERTICES);
        // The strand counts are read from whatever channel the hair vertex channel names as its
        // dependent.
        const MeshChannel* hc = hv ? mv->getChannel(hv->dependentId) : nullptr;
        if (hv && hv->data && hv->elementSize == 12 && hc && hc->data && hc->elementSize == 4) {
          const ZUtils::Vector* vp = static_cast<const ZUtils::Vector*>(hv->data);
          const int32_t* cp = static_cast<const int32_t*>(hc->data);
          collectInstances(file, i, mv, instances);
          for (const Instance& inst : instances) {
            const uint32_t first = static_cast<uint32_t>(strands.size());
            // offset runs over the vertices of every strand, kept or not, so a kept strand copies
            // its own span; counts 4, 5, 3 with step 2 keep strands 0 and 2, read from offsets 0
            // and 9.
            uint64_t offset = 0;
            for (uint32_t s = 0; s < hc->count; ++s) {
              const int32_t c = cp[s];
              // A negative count, or one that runs past the vertex channel, ends this instance's
              // strands there.
              if (c < 0 || offset + static_cast<uint64_t>(c) > hv->count) break;
              if (s % static_cast<uint32_t>(step) == 0) {
                for (int32_t k = 0; k < c; ++k) points.push_back(inst.xf * vp[offset + static_cast<uint64_t>(k)]);
                strands.push_back(c);
              }
              offset += static_cast<uint64_t>(c);
            }
            updateRecord(file, table, inst.voxel, first, static_cast<uint32_t>(strands.size()), hv->count, hc->count);
          }
        }
      });
    }
    table.setTotal2(static_cast<uint32_t>(points.size()));
    table.setTotal3(static_cast<uint32_t>(strands.size()));
    // The vertex channel names the strand-count channel as its dependent.
    addArrayChannel(list, points, 12, MCH_HAIR_VERTICES, MCH_HAIR_STRAND_COUNTS, MCF_PER_VERTEX);
    addArrayChannel(list, strands, 4, MCH_HAIR_STRAND_COUNTS, 0, MCF_INDEX_LIST);
  }
  addTableChannel(table, MCH_PREVIEW_HAIR_TABLE, list);
}

void buildPreviewParticles(AlembicMeshFile* file, ChannelList& list) {
  PreviewObjectTable table;
  addRecords(file, kAlembicKindParticles, table);
  table.setTotal4(static_cast<uint32_t>(file->getNumVoxels()));
  const int budget = file->previewParticleBudget();
  if (budget > 0) {
    // Held in 64 bits so that g * b below cannot overflow.
    const int64_t total = countPreviewPrimitives(file, kAlembicKindParticles);
    const int64_t b = budget < total ? budget : total;
    std::vector<ZUtils::Vector> points;
    std::vector<float> radii;
    if (b > 0) {
      std::vector<Instance> instances;
      // g counts particles across all voxels and instances, so the even spacing carries on from
      // one voxel to the next.
      int64_t g = 0;
      const auto underBudget = [&] { return static_cast<int64_t>(points.size()) < b; };
      forEachDrawnVoxel(
          file, kAlembicKindParticles,
          [&](int i, const MeshVoxel* mv) {
            const MeshChannel* pc = mv->getChannel(MCH_PARTICLE_POSITIONS);
            const MeshChannel* rc = mv->getChannel(MCH_PARTICLE_RADII);
            if (pc && pc->data && pc->elementSize == 12) {
              const ZUtils::Vector* pp = static_cast<const ZUtils::Vector*>(pc->data);
              const float* rp =
                  (rc && rc->data && rc->elementSize == 4) ? static_cast<const float*>(rc->data) : nullptr;
              const uint32_t rcount = rp ? rc->count : 0;
              collectInstances(file, i, mv, instances);
              for (const Instance& inst : instances) {
                const uint32_t first = static_cast<uint32_t>(points.size());
                for (uint32_t k = 0; k < pc->count; ++k, ++g) {
                  // Stops this instance once b points are kept.
                  if (static_cast<int64_t>(points.size()) >= b) break;
                  // A particle is kept only where g * b / total steps up at g + 1, spreading b
                  // picks evenly over the total; with total 10 and b 4, g = 2, 4, 7 and 9 are
                  // kept.
                  if (g * b / total == (g + 1) * b / total) continue;
                  points.push_back(inst.xf * pp[k]);
                  // Particles beyond the radii channel's count get radius 0.
                  radii.push_back(k < rcount ? rp[k] : 0.0f);
                }
                // Particle records use the position count for both counts, there being no separate
                // primitive list.
                updateRecord(file, table, inst.voxel, first, static_cast<uint32_t>(points.size()), pc->count,
                             pc->count);
              }
            }
          },
          underBudget);
    }
    table.setTotal2(static_cast<uint32_t>(points.size()));
    // Points and particles are one and the same, so both totals hold the point count.
    table.setTotal3(static_cast<uint32_t>(points.size()));
    addArrayChannel(list, points, 12, MCH_PARTICLE_POSITIONS, 0, MCF_PARTICLES);
    addArrayChannel(list, radii, 4, MCH_PARTICLE_RADII, 0, MCF_PARTICLES);
  }
  addTableChannel(table, MCH_PREVIEW_PARTICLE_TABLE, list);
}

}  // namespace

MeshVoxel* AlembicPreview::buildMeshVoxel(int index) {
  AlembicMeshFile* file = owner;
  // The flag stays set through every object build below and is cleared on return.
  PreviewBuildScope scope(file);
  ChannelList list;
  // Each kind is added only when the file holds objects of that kind.
  if (file->getMeshCount() > 0) buildPreviewMesh(file, list);
  if (file->getCurvesCount() > 0) buildPreviewHair(file, list);
  if (file->getPointsCount() > 0) buildPreviewParticles(file, list);

  {
    ErrorChain err;
    uint32_t size = 0;
    // Serialized twice: first to learn the size, then into a channel of that size.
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
  // Offsets within 0.001 of zero add no channel; 0.0005 is left out.
  if (std::fabs(offset) > 0.001f) {
    MeshChannel c;
    if (makeChannel(c, 4, 1, MCH_TIME_OFFSET, 0, MCF_SINGLE_RECORD)) {
      *static_cast<float*>(c.data) = offset;
      list.add(c);
    }
  }
  return list.makeVoxel(index);
}
