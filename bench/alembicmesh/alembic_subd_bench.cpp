// Subdivision in the mesh build.
//
// BM_SubdBuild: getVoxel(0) + releaseVoxel of a written archive holding one
// subdivision surface, a 100 x 100 grid of quads (10,201 points, 10,000
// quads) with one crease, at subdivision level 0 (the cage build alone) and
// level 1 (the cage build, then the Catmull-Clark refinement into 40,000
// quads, 80,000 triangles, with normals); the ratio of level 1 to level 0 is
// the figure to read. Voxel 1 is the same grid with a per-vertex colour,
// refined as a map channel beside the geometry.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "meshfile/mesh_voxel.h"
#include "tests/alembicmesh/grid_writer.h"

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
  for (auto _ : state) {
    MeshVoxel* mv = f.getVoxel(voxel, nullptr);
    if (!mv) {
      state.SkipWithError("build failed");
      return;
    }
    triangles = mv->getNumFaces();
    f.releaseVoxel(mv, nullptr);
  }
  state.counters["triangles"] = static_cast<double>(triangles);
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

}  // namespace

BENCHMARK_MAIN();
