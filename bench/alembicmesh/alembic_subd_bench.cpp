// Subdivision in the mesh build.
//
// BM_SubdBuild: getVoxel(0) + releaseVoxel of a written archive holding one
// subdivision surface, a 100 x 100 grid of quads (10,201 points, 10,000
// quads) with one crease, at subdivision level 0 (the cage build alone) and
// level 1 (the cage build, then the Catmull-Clark refinement into 40,000
// quads, 80,000 triangles, with normals); the ratio of level 1 to level 0 is
// the figure to read. Voxel 1 is the same grid with a per-vertex colour,
// refined as a map channel beside the geometry. outputHash hashes the built
// voxel's channels; faults counts the fresh pages each build takes.
//
// BM_OpenSubdivDirect: the limit of the level-1 build of voxel 0, OpenSubdiv
// 3.5 used directly on the same quads and crease (refined, positions
// interpolated, finest triangles listed). Compare it with
// BM_SubdBuild/level:1/voxel:0. With normals:1 the loop also makes the
// refined mesh's vertex normals (each triangle's cross product summed per
// vertex, then normalised), which the build must make and the bare loop
// leaves out.
#include <benchmark/benchmark.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "meshfile/mesh_voxel.h"
#include "tests/alembicmesh/grid_writer.h"
#include "tests/meshfile/subdiv/primvar_point.h"

namespace {

// The written archive, made once per process and removed at exit: the
// plain grid as "/grid", the coloured one as "/coloured".
class SubdArchive {
 public:
  SubdArchive() : path_("/tmp/zarn_bench_subd_" + std::to_string(::getpid()) + ".abc") {
    gridtest::GridArchive a;
    gridtest::Grid g;
    g.nx = 100;
    g.ny = 100;
    g.creaseIndices = {0, 1, 2, 3};
    g.creaseLengths = {4};
    g.creaseSharpnesses = {2.0f};
    a.grids.push_back(g);
    g.name = "coloured";
    g.colour = true;
    a.grids.push_back(g);
    ok_ = a.write(path_);
  }
  ~SubdArchive() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_;
};

const SubdArchive& subdArchive() {
  static const SubdArchive archive;
  return archive;
}

// FNV-1a over every channel's id, sizes and bytes: the counter that shows a
// speed change left the built voxel bit for bit as it was.
double voxelHash(const MeshVoxel& v) {
  uint32_t h = 2166136261u;
  auto mix = [&h](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 16777619u;
  };
  for (int i = 0; i < v.numChannels; ++i) {
    const MeshChannel& c = v.channels[i];
    mix(&c.id, sizeof c.id);
    mix(&c.elementSize, sizeof c.elementSize);
    mix(&c.count, sizeof c.count);
    if (c.data) mix(c.data, static_cast<size_t>(c.dataSize()));
  }
  return static_cast<double>(h);
}

// The process's page faults from its construction on, per iteration of the
// timed loop: fresh pages taken from the kernel, where an allocator that
// hands memory back each time would show.
class FaultCount {
 public:
  FaultCount() { getrusage(RUSAGE_SELF, &start_); }
  double perIteration(const benchmark::State& state) const {
    rusage now;
    getrusage(RUSAGE_SELF, &now);
    return static_cast<double>(now.ru_minflt - start_.ru_minflt) / static_cast<double>(state.iterations());
  }

 private:
  rusage start_;
};

void BM_SubdBuild(benchmark::State& state) {
  const SubdArchive& a = subdArchive();
  const uint32_t level = static_cast<uint32_t>(state.range(0));
  const int voxel = static_cast<int>(state.range(1));
  AlembicMeshFile f;
  MeshFileParams p;
  p.version = 0x103;
  p.subdivSettings = SubdivSettings();
  p.subdivSettings.level = level;
  f.exchangeParams(p);
  if (!a.ok() || !f.loadFile(a.path().c_str())) {
    state.SkipWithError("no archive");
    return;
  }
  int triangles = 0;
  const FaultCount faults;
  for (auto _ : state) {
    MeshVoxel* mv = f.getVoxel(voxel, nullptr);
    if (!mv) {
      state.SkipWithError("build failed");
      return;
    }
    triangles = mv->getNumFaces();
    f.releaseVoxel(mv, nullptr);
  }
  state.counters["faults"] = faults.perIteration(state);
  state.counters["triangles"] = static_cast<double>(triangles);
  if (MeshVoxel* mv = f.getVoxel(voxel, nullptr)) {
    state.counters["outputHash"] = voxelHash(*mv);
    f.releaseVoxel(mv, nullptr);
  }
}
// {level, voxel}: the cage alone, level 1, level 1 with a colour channel.
BENCHMARK(BM_SubdBuild)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->ArgNames({"level", "voxel"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

using P3 = subdivtest::PrimvarPoint;

void BM_OpenSubdivDirect(benchmark::State& state) {
  using namespace OpenSubdiv;
  gridtest::Grid g;
  g.nx = 100;
  g.ny = 100;
  std::vector<P3> points;
  for (int j = 0; j <= g.ny; ++j)
    for (int i = 0; i <= g.nx; ++i) {
      float p[3];
      gridtest::Grid::point(i, j, p);
      points.push_back({p[0], p[1], p[2]});
    }
  std::vector<int> sizes, indices;
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i) {
      sizes.push_back(4);
      indices.insert(indices.end(), {g.vertex(i, j), g.vertex(i + 1, j), g.vertex(i + 1, j + 1), g.vertex(i, j + 1)});
    }
  const int creases[] = {0, 1, 1, 2, 2, 3};
  const float sharpness[] = {2.0f, 2.0f, 2.0f};
  const bool withNormals = state.range(0) != 0;
  int triangles = 0;
  const FaultCount faults;
  for (auto _ : state) {
    Far::TopologyDescriptor desc;
    desc.numVertices = int(points.size());
    desc.numFaces = int(sizes.size());
    desc.numVertsPerFace = sizes.data();
    desc.vertIndicesPerFace = indices.data();
    desc.numCreases = 3;
    desc.creaseVertexIndexPairs = creases;
    desc.creaseWeights = sharpness;
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    std::unique_ptr<Far::TopologyRefiner> refiner(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
        desc, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(Sdc::SCHEME_CATMARK, options)));
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(1));
    std::vector<P3> fine(size_t(refiner->GetLevel(1).GetNumVertices()));
    P3* src = points.data();
    P3* dst = fine.data();
    Far::PrimvarRefiner(*refiner).Interpolate(1, src, dst);
    const Far::TopologyLevel& last = refiner->GetLevel(1);
    std::unique_ptr<int[]> t(new int[size_t(last.GetNumFaces()) * 6]);
    for (int f = 0; f < last.GetNumFaces(); ++f) {
      Far::ConstIndexArray v = last.GetFaceVertices(f);
      int* o = &t[size_t(f) * 6];
      o[0] = v[0], o[1] = v[1], o[2] = v[2], o[3] = v[0], o[4] = v[2], o[5] = v[3];
    }
    if (withNormals) {
      std::vector<P3> normals(fine.size(), P3(0.0f, 0.0f, 0.0f));
      for (int i = 0; i < 2 * last.GetNumFaces(); ++i) {
        const P3 &a = fine[size_t(t[3 * i])], &b = fine[size_t(t[3 * i + 1])], &c = fine[size_t(t[3 * i + 2])];
        const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const float wx = c.x - a.x, wy = c.y - a.y, wz = c.z - a.z;
        const P3 n = {uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx};
        for (int k = 0; k < 3; ++k) normals[size_t(t[3 * i + k])].AddWithWeight(n, 1.0f);
      }
      for (P3& n : normals) {
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length > 0.0f) n = {n.x / length, n.y / length, n.z / length};
      }
      benchmark::DoNotOptimize(normals.data());
    }
    benchmark::DoNotOptimize(t.get());
    benchmark::DoNotOptimize(fine.data());
    triangles = 2 * last.GetNumFaces();
  }
  state.counters["faults"] = faults.perIteration(state);
  state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_OpenSubdivDirect)->Arg(0)->Arg(1)->ArgName("normals")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
