#pragma once
// How each kind of the preview voxel picks what it takes of the voxels it
// draws (preview_walk.h), and the preview voxel's build over them. Each
// selection tells count (count.add(n)) how many source items it looked at
// to choose what it takes: instances must cost what they take, each build
// of a stored object looked at once, not once per instance. The module's
// build counts nothing (NoCount); a test's seam counts them
// (testing/preview_count.h).

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/preview/alembic_preview.h"
#include "alembicmesh/preview/preview_walk.h"
#include "alembicmesh/readers/alembic_mesh_build.h"
#include "meshfile/mesh_voxel.h"
#include "meshfile/preview_object_table.h"

namespace alembicpreview {

// The count of the module's build: none.
struct NoCount {
  void add(uint64_t) {}
};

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
// and tells count the source items it looked at.
template <class COUNT>
struct PreviewSelection {
  static constexpr bool kKeepsTaken = false;
  explicit PreviewSelection(COUNT& c) : count(c) {}
  std::vector<ZUtils::Vector> points;
  COUNT& count;
  bool wantsMore() const { return true; }
};

template <class COUNT>
struct MeshSelection : PreviewSelection<COUNT> {
  using PreviewSelection<COUNT>::PreviewSelection;
  using PreviewSelection<COUNT>::points;
  using PreviewSelection<COUNT>::count;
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
      count.add(1);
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

template <class COUNT>
struct HairSelection : PreviewSelection<COUNT> {
  using PreviewSelection<COUNT>::PreviewSelection;
  using PreviewSelection<COUNT>::points;
  using PreviewSelection<COUNT>::count;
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
      count.add(1);
      const int32_t c = cp[s];
      if (c < 0 || offset + static_cast<uint64_t>(c) > hv->count) break;
      if (s % static_cast<uint64_t>(step) == 0) out.push_back(Strand{offset, c});
      offset += static_cast<uint64_t>(c);
    }
  }
  void take(const ZUtils::Transform& xf, uint32_t) {
    const ZUtils::Vector* vp = static_cast<const ZUtils::Vector*>(hv->data);
    for (const Strand& s : *chosen) {
      count.add(1);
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
template <class COUNT>
struct ParticleSelection : PreviewSelection<COUNT> {
  using PreviewSelection<COUNT>::PreviewSelection;
  using PreviewSelection<COUNT>::points;
  using PreviewSelection<COUNT>::count;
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
      count.add(1);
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
template <class SELECTION, class COUNT>
void buildPreviewKind(AlembicMeshFile* file, ChannelList& list, COUNT& count) {
  PreviewObjectTable table;
  addRecords(file, SELECTION::kKind, table);
  table.setTotal4(static_cast<uint32_t>(file->getNumVoxels()));
  const int budget = SELECTION::budget(file);
  if (budget > 0) {
    const int64_t total = countPreviewPrimitives(file, SELECTION::kKind);
    const int b = budget < total ? budget : static_cast<int>(total);
    SELECTION sel(count);
    if (b > 0) {
      sel.start(file, total, b);
      std::vector<PreviewInstance> instances;
      AlembicXformCache xforms(file->getCurrentTime());
      forEachDrawnVoxel(
          file, SELECTION::kKind, SELECTION::kKeepsTaken,
          [&](int i, const MeshVoxel* mv, bool reused, int master, int key) {
            if (!sel.open(mv, key)) return;
            collectInstances(file, i, mv, reused, master, xforms, instances);
            for (const PreviewInstance& inst : instances) {
              const uint32_t first = sel.items();
              sel.take(inst.xf, inst.materialShift);
              updateRecord(file, table, inst.voxel, first, sel.items(), sel.sourceVertices(), sel.sourceItems());
            }
          },
          [&] { return sel.wantsMore(); });
    }
    table.setTotal2(static_cast<uint32_t>(sel.points.size()));
    table.setTotal3(sel.items());
    sel.addChannels(list);
  }
  addTableChannel(table, SELECTION::kTableChannel, list);
}

// The preview voxel's build at the file's time, with index as its index.
template <class COUNT>
MeshVoxel* buildPreviewVoxel(AlembicMeshFile* file, int index, COUNT& count) {
  const PreviewBuildScope scope(file);
  ChannelList list;
  if (file->getMeshCount() > 0) buildPreviewKind<MeshSelection<COUNT>>(file, list, count);
  if (file->getCurvesCount() > 0) buildPreviewKind<HairSelection<COUNT>>(file, list, count);
  if (file->getPointsCount() > 0) buildPreviewKind<ParticleSelection<COUNT>>(file, list, count);
  addFileChannels(file, list);
  return list.makeVoxel(index);
}

}  // namespace alembicpreview
