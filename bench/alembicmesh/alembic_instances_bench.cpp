// Instances against copies: an archive whose masters are placed many times
// as instances, and the same content written as copies (equal arrays stored
// once, as the library's writer stores them), each loaded and then its
// preview drawn (as a host shows it), every object voxel built in full and
// released (as a renderer asks for them), or both. The copies' preview is
// held against their full builds of the same voxels, and instances against
// their copies. The layouts:
//   3x10k: 5,000 instances of three 10k-face poly grids (round robin)
//   100k: 1,000 instances of a 100k-face poly grid
//   100x100k: 1,000 instances of 100 such grids (more than the storage of
//     freed builds keeps whole for instances)
//   subd: 400 instances of a 10k-face subdivision surface (built at level 1)
//   small: 32,769 instances of an xform over a two-face mesh
// Each instance sits under an xform of its own. The archives are written
// once into $TMPDIR/zarn_instances_bench (kept, so that whole processes can
// load them too: `bench_alembic_instances_bench --write` writes them and
// prints their paths).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "bench_archives.h"
#include "meshfile/mesh_voxel.h"
#include "tests/alembicmesh/grid_writer.h"

namespace {

struct Layout {
  const char* name;
  int masters;
  int side;  // quads along each side of a master grid
  bool surface;
  int instances;
};

const Layout kLayouts[] = {
    {"3x10k", 3, 100, false, 5000}, {"100k", 1, 316, false, 1000}, {"100x100k", 100, 316, false, 1000},
    {"subd", 1, 100, true, 400},    {"small", 1, 1, false, 32769},
};

std::string archivePath(const Layout& l, bool copies) {
  return benchalembic::archiveDir("zarn_instances_bench") + "/" + l.name + (copies ? "_copies.abc" : "_instances.abc");
}

// Masters /M/mK (an xform over a grid), instances /I/xN/i of master N mod K.
gridtest::GridArchive layoutArchive(const Layout& l, bool copies) {
  gridtest::GridArchive a;
  a.shareEqualData = true;
  a.addGroup("/M");
  for (int k = 0; k < l.masters; ++k) {
    gridtest::Grid g;
    g.surface = l.surface;
    g.nx = g.ny = l.side;
    const std::string m = "/M/m" + std::to_string(k);
    a.addXform(m, k, 0, 0);
    a.addGrid(m + "/grid", g);
  }
  a.addGroup("/I");
  for (int n = 0; n < l.instances; ++n) {
    const std::string x = "/I/x" + std::to_string(n);
    a.addXform(x, n % 100, n / 100, 0);
    a.addInstanceOrCopy(x + "/i", "/M/m" + std::to_string(n % l.masters), copies);
  }
  return a;
}

bool ensureArchive(const Layout& l, bool copies) {
  return benchalembic::ensureArchive(archivePath(l, copies), [&] { return layoutArchive(l, copies); });
}

// Loads the layout's archive (range(0): layout, range(1): 1 for copies)
// into f; false (the state told why) when it cannot.
bool loadLayout(benchmark::State& state, AlembicMeshFile& f) {
  const Layout& l = kLayouts[state.range(0)];
  const bool copies = state.range(1) != 0;
  if (!ensureArchive(l, copies)) {
    state.SkipWithError("cannot write the archive");
    return false;
  }
  MeshFileParams p;
  p.version = 0x103;
  p.subdivSettings.level = l.surface ? 1 : 0;
  f.exchangeParams(p);
  if (f.loadFile(archivePath(l, copies).c_str()) != 1) {
    state.SkipWithError("load failed");
    return false;
  }
  state.SetLabel(std::string(l.name) + (copies ? " copies" : " instances"));
  state.counters["voxels"] = f.getNumVoxels();
  return true;
}

void drawPreview(AlembicMeshFile& f) {
  MeshVoxel* preview = f.getVoxel(f.getNumVoxels() - 1, nullptr);
  benchmark::DoNotOptimize(preview);
  f.releaseVoxel(preview, nullptr);
}

void buildAll(AlembicMeshFile& f) {
  for (int i = 0; i + 1 < f.getNumVoxels(); ++i) {
    MeshVoxel* mv = f.getVoxel(i, nullptr);
    benchmark::DoNotOptimize(mv);
    f.releaseVoxel(mv, nullptr);
  }
}

// What a host that shows the file does: its preview.
void BM_LoadAndPreview(benchmark::State& state) {
  for (auto _ : state) {
    AlembicMeshFile f;
    if (!loadLayout(state, f)) return;
    drawPreview(f);
  }
}

// What a renderer does: every object voxel built in full and released.
void BM_LoadAndBuildAll(benchmark::State& state) {
  for (auto _ : state) {
    AlembicMeshFile f;
    if (!loadLayout(state, f)) return;
    buildAll(f);
  }
}

void BM_LoadPreviewAndBuildAll(benchmark::State& state) {
  for (auto _ : state) {
    AlembicMeshFile f;
    if (!loadLayout(state, f)) return;
    drawPreview(f);
    buildAll(f);
  }
}

void layoutArgs(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
      ->ArgNames({"layout", "copies"})
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}
BENCHMARK(BM_LoadAndPreview)->Apply(layoutArgs);
BENCHMARK(BM_LoadAndBuildAll)->Apply(layoutArgs);
BENCHMARK(BM_LoadPreviewAndBuildAll)->Apply(layoutArgs);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--write") == 0) {
    return benchalembic::writeLayouts(kLayouts, archivePath, layoutArchive);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
