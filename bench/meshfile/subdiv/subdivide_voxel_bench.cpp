// subdivideVoxel on a 316 x 316 quad grid stored as triangles with hidden
// diagonals and one crease along its first row, with one UV channel or
// none, Catmull-Clark levels 1 and 2: the whole call single-threaded and
// with the map channel in parallel on 4 threads, its phases, and beside it
// the limit: OpenSubdiv 3.5 used directly on the same polygons and crease
// (geometry, and the UV topology when there is a channel, refined; positions
// and UVs interpolated; finest triangles listed).
//
// Compare BM_SubdivideVoxel/<level>/<threads>/<maps> with
// BM_OpenSubdivDirect/<level>/<maps>.

#include <benchmark/benchmark.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/num_threads.h"
#include "base/threads/thread_manager.h"
#include "meshfile/mesh_voxel.h"
#include "meshfile/subdiv/mesh_info_subdivider.h"
#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "tests/meshfile/subdiv/primvar_point.h"

namespace {

constexpr int kGrid = 316;

struct GridData {
  std::vector<ZUtils::Vector> vertices, uvs;
  std::vector<int> triangles;
  std::vector<FaceInfo> info;
  std::vector<int> quadSizes, quadIndices;  // the polygons, for the limit
  std::vector<int> creaseEdges;             // the first row's edges, in pairs
  std::vector<float> creaseSharpness;
};

const GridData& grid() {
  static const GridData g = [] {
    GridData d;
    const int n = kGrid + 1;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        d.vertices.push_back(ZUtils::Vector(float(i), float(j), std::sin(0.1f * i) * std::cos(0.13f * j)));
        d.uvs.push_back(ZUtils::Vector(float(i) / kGrid, float(j) / kGrid, 0.0f));
      }
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i) {
        const int a = j * n + i, b = a + 1, c = a + n + 1, e = a + n;
        d.triangles.insert(d.triangles.end(), {a, b, c, a, c, e});
        d.info.push_back({0u, 3u, 1u});
        d.info.push_back({0u, 6u, 1u});
        d.quadSizes.push_back(4);
        d.quadIndices.insert(d.quadIndices.end(), {a, b, c, e});
      }
    for (int i = 0; i < kGrid; ++i) {
      d.creaseEdges.insert(d.creaseEdges.end(), {i, i + 1});
      d.creaseSharpness.push_back(2.0f);
    }
    return d;
  }();
  return g;
}

// A voxel whose channels wrap the prepared arrays (never freed by it): the
// geometry and its crease, then the UV channel when asked for.
std::unique_ptr<MeshVoxel> gridVoxel(bool uvs = true) {
  const GridData& g = grid();
  auto voxel = std::make_unique<MeshVoxel>();
  MeshChannel* c = new MeshChannel[7];
  const uint32_t nv = uint32_t(g.vertices.size()), nt = uint32_t(g.triangles.size() / 3);
  c[0].init(12, nv, MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX, 0);
  c[0].data = const_cast<ZUtils::Vector*>(g.vertices.data());
  c[1].init(12, nt, MCH_FACES, 0, MCF_INDEX_LIST, 0);
  c[1].data = const_cast<int*>(g.triangles.data());
  c[2].init(12, nt, MCH_FACE_INFO, 0, MCF_FACE_INFO, 0);
  c[2].data = const_cast<FaceInfo*>(g.info.data());
  c[3].init(4, uint32_t(g.creaseEdges.size()), MCH_CREASE_EDGES, 0, 0, 0);
  c[3].data = const_cast<int*>(g.creaseEdges.data());
  c[4].init(4, uint32_t(g.creaseSharpness.size()), MCH_CREASE_SHARPNESS, 0, 0, 0);
  c[4].data = const_cast<float*>(g.creaseSharpness.data());
  c[5].init(12, nv, MCH_MAP_VERTICES, MCH_MAP_FACES, MCF_PER_VERTEX, 0);
  c[5].data = const_cast<ZUtils::Vector*>(g.uvs.data());
  c[6].init(12, nt, MCH_MAP_FACES, 0, MCF_INDEX_LIST, 0);
  c[6].data = const_cast<int*>(g.triangles.data());
  voxel->setChannels(c, uvs ? 7 : 5);
  return voxel;
}

void setThreads(int n) {
  setenv("ZARN_NUM_THREADS", std::to_string(n).c_str(), 1);
  resetDefaultNumThreadsForTests();
}

void BM_SubdivideVoxel(benchmark::State& state) {
  setThreads(int(state.range(1)));
  SubdivSettings settings;
  settings.level = uint32_t(state.range(0));
  const bool uvs = state.range(2) != 0;
  for (auto _ : state) {
    auto voxel = gridVoxel(uvs);
    if (subdivideVoxel(voxel.get(), settings) != 1) state.SkipWithError("not refined");
    benchmark::DoNotOptimize(voxel->channels);
  }
}
BENCHMARK(BM_SubdivideVoxel)
    ->ArgsProduct({{1, 2}, {1, 4}, {0, 1}})
    ->ArgNames({"level", "threads", "maps"})
    ->Unit(benchmark::kMillisecond);

// Phase 1: the view over the voxel, with the polygons rebuilt.
void BM_PhaseView(benchmark::State& state) {
  auto voxel = gridVoxel();
  for (auto _ : state) {
    MeshVoxelMeshInfo view;
    view.initFromVoxel(*voxel);
    benchmark::DoNotOptimize(view.getPolygons());
  }
}
BENCHMARK(BM_PhaseView)->Unit(benchmark::kMillisecond);

// Phase 2: the run (topology preparation, refinement of both items, store
// into the view), single-threaded.
void BM_PhaseRefine(benchmark::State& state) {
  setThreads(1);
  auto voxel = gridVoxel();
  for (auto _ : state) {
    state.PauseTiming();
    auto view = std::make_unique<MeshVoxelMeshInfo>();
    view->initFromVoxel(*voxel);
    state.ResumeTiming();
    MeshInfoSubdividerImpl s;
    SubdivParams p;
    p.mesh = view.get();
    p.level = uint32_t(state.range(0));
    s.init(p);
    if (s.subdivide() != kSubdivRefined) state.SkipWithError("not refined");
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PhaseRefine)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Phase 3: the write-back into the voxel.
void BM_PhaseWriteBack(benchmark::State& state) {
  setThreads(1);
  for (auto _ : state) {
    state.PauseTiming();
    auto voxel = gridVoxel();
    auto view = std::make_unique<MeshVoxelMeshInfo>();
    view->initFromVoxel(*voxel);
    MeshInfoSubdividerImpl s;
    SubdivParams p;
    p.mesh = view.get();
    p.level = uint32_t(state.range(0));
    s.init(p);
    s.subdivide();
    state.ResumeTiming();
    storeSubdividedVoxel(*view, *voxel);
    state.PauseTiming();
    view.reset();
    voxel.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PhaseWriteBack)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

using P3 = subdivtest::PrimvarPoint;

// One topology refined and its values interpolated, finest triangles listed;
// the geometry carries the crease, the UVs' topology none (carrying it over
// is the subdivider's own work).
size_t refineDirect(const std::vector<ZUtils::Vector>& values, int level, bool crease) {
  using namespace OpenSubdiv;
  const GridData& g = grid();
  Far::TopologyDescriptor desc;
  desc.numVertices = int(values.size());
  desc.numFaces = int(g.quadSizes.size());
  desc.numVertsPerFace = g.quadSizes.data();
  desc.vertIndicesPerFace = g.quadIndices.data();
  if (crease) {
    desc.numCreases = int(g.creaseSharpness.size());
    desc.creaseVertexIndexPairs = g.creaseEdges.data();
    desc.creaseWeights = g.creaseSharpness.data();
  }
  Sdc::Options options;
  options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
  std::unique_ptr<Far::TopologyRefiner> refiner(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
      desc, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(Sdc::SCHEME_CATMARK, options)));
  refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(level));
  std::vector<P3> src(values.size()), dst;
  for (size_t i = 0; i < values.size(); ++i) src[i] = P3(values[i].x, values[i].y, values[i].z);
  Far::PrimvarRefiner primvar(*refiner);
  for (int l = 1; l <= level; ++l) {
    dst.resize(size_t(refiner->GetLevel(l).GetNumVertices()));
    P3* s = src.data();
    P3* d = dst.data();
    primvar.Interpolate(l, s, d);
    src.swap(dst);
  }
  const Far::TopologyLevel& last = refiner->GetLevel(level);
  std::unique_ptr<int[]> triangles(new int[size_t(last.GetNumFaces()) * 6]);
  for (int f = 0; f < last.GetNumFaces(); ++f) {
    Far::ConstIndexArray v = last.GetFaceVertices(f);
    int* t = &triangles[size_t(f) * 6];
    t[0] = v[0], t[1] = v[1], t[2] = v[2], t[3] = v[0], t[4] = v[2], t[5] = v[3];
  }
  benchmark::DoNotOptimize(triangles.get());
  return src.size();
}

void BM_OpenSubdivDirect(benchmark::State& state) {
  const int level = int(state.range(0));
  const bool uvs = state.range(1) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(refineDirect(grid().vertices, level, true));
    if (uvs) benchmark::DoNotOptimize(refineDirect(grid().uvs, level, false));
  }
}
BENCHMARK(BM_OpenSubdivDirect)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"level", "maps"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
