// A renderer's pass over one master and its instances: every object voxel
// of the file built in full and released, one after another, against the
// copies twin of the same archive (each placement stored on its own, equal
// arrays once, as the library's writer stores them). The layouts:
//   1000: a poly grid of 1,000 x 1,000 quads (a 57 MB build) placed 30
//     times as instances
//   1200: 1,200 x 1,200 quads (an 82 MB build, past the 64 MiB that the
//     storage of freed builds keeps), 30 instances
//   changing: a grid whose topology changes every frame (200 to 400 quads
//     a side over frames 1-6) with two instances, in 20 open files, each
//     file's voxels built and released at each frame in turn
// Each placement sits under an xform of its own. The archives are written
// once into $TMPDIR/zarn_master_pass_bench and kept, so that whole
// processes can run one pass too:
//   bench_alembic_master_pass_bench --write        writes them, prints their paths
//   bench_alembic_master_pass_bench --pass LAYOUT instances|copies
//     runs one pass in this process and prints what getVoxel said it used,
//     what releaseVoxel said it freed and the bytes the process read.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "bench_archives.h"
#include "meshfile/mesh_voxel.h"
#include "tests/alembicmesh/grid_writer.h"

namespace {

struct Layout {
  const char* name;
  int side;       // quads along a side of the master (0: the changing grid)
  int instances;  // placements besides the master
  int files;      // open files
  int frames;     // frames 1 .. frames, each file's voxels built at each
};

const Layout kLayouts[] = {
    {"1000", 1000, 30, 1, 1},
    {"1200", 1200, 30, 1, 1},
    {"changing", 0, 2, 20, 6},
};

std::string archivePath(const Layout& l, bool copies) {
  return benchalembic::archiveDir("zarn_master_pass_bench") + "/" + l.name +
         (copies ? "_copies.abc" : "_instances.abc");
}

// The master /M/m (an xform over the grid), the placements /I/xN/i.
gridtest::GridArchive layoutArchive(const Layout& l, bool copies) {
  gridtest::GridArchive a;
  a.shareEqualData = true;
  gridtest::Grid g;
  g.surface = false;
  if (l.side > 0) {
    g.nx = g.ny = l.side;
  } else {
    g.sides = {200, 240, 280, 320, 360, 400};
  }
  a.addGroup("/M");
  a.addXform("/M/m", 0, 0, 0);
  a.addGrid("/M/m/grid", g);
  a.addGroup("/I");
  for (int n = 0; n < l.instances; ++n) {
    const std::string x = "/I/x" + std::to_string(n);
    a.addXform(x, 0, 0, n + 1.0);
    a.addInstanceOrCopy(x + "/i", "/M/m", copies);
  }
  return a;
}

bool ensureArchive(const Layout& l, bool copies) {
  return benchalembic::ensureArchive(archivePath(l, copies), [&] { return layoutArchive(l, copies); });
}

const Layout* layoutNamed(const char* name) {
  for (const Layout& l : kLayouts)
    if (std::strcmp(l.name, name) == 0) return &l;
  return nullptr;
}

// What the calls of a pass said.
struct Said {
  uint64_t used = 0;
  uint64_t freed = 0;
  int built = 0;
};

// One pass: the layout's files opened, then at each frame every object
// voxel of each file built and released in order. False when a load or a
// build failed.
bool runPass(const Layout& l, bool copies, Said& said) {
  std::vector<std::unique_ptr<AlembicMeshFile>> files;
  for (int k = 0; k < l.files; ++k) {
    files.push_back(std::make_unique<AlembicMeshFile>());
    if (files.back()->loadFile(archivePath(l, copies).c_str()) != 1) return false;
  }
  for (int frame = 1; frame <= l.frames; ++frame) {
    for (auto& f : files) {
      f->setCurrentFrame(static_cast<float>(frame));
      for (int i = 0; i + 1 < f->getNumVoxels(); ++i) {
        uint64_t used = 0, freed = 0;
        MeshVoxel* mv = f->getVoxel(i, &used);
        if (!mv) return false;
        benchmark::DoNotOptimize(mv);
        f->releaseVoxel(mv, &freed);
        said.used += used;
        said.freed += freed;
        ++said.built;
      }
    }
  }
  return true;
}

// The bytes this process has read through read calls so far.
uint64_t bytesRead() {
  uint64_t n = 0;
  if (FILE* io = std::fopen("/proc/self/io", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, io))
      if (std::sscanf(line, "rchar: %" SCNu64, &n) == 1) break;
    std::fclose(io);
  }
  return n;
}

// range(0): layout, range(1): 1 for the copies twin.
void BM_Pass(benchmark::State& state) {
  const Layout& l = kLayouts[state.range(0)];
  const bool copies = state.range(1) != 0;
  if (!ensureArchive(l, copies)) {
    state.SkipWithError("cannot write the archive");
    return;
  }
  Said said;
  const uint64_t read = bytesRead();
  for (auto _ : state) {
    if (!runPass(l, copies, said)) {
      state.SkipWithError("a load or build failed");
      return;
    }
  }
  state.SetLabel(std::string(l.name) + (copies ? " copies" : " instances"));
  state.counters["MB_read"] =
      benchmark::Counter(static_cast<double>(bytesRead() - read) / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["builds"] = benchmark::Counter(said.built, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_Pass)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"layout", "copies"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--write") == 0) {
    return benchalembic::writeLayouts(kLayouts, archivePath, layoutArchive);
  }
  if (argc > 1 && std::strcmp(argv[1], "--pass") == 0) {
    const Layout* l = argc == 4 ? layoutNamed(argv[2]) : nullptr;
    const bool copies = argc == 4 && std::strcmp(argv[3], "copies") == 0;
    if (!l || (!copies && std::strcmp(argv[3], "instances") != 0)) {
      std::fprintf(stderr, "usage: %s --pass 1000|1200|changing instances|copies\n", argv[0]);
      return 2;
    }
    if (!ensureArchive(*l, copies)) return 1;
    Said said;
    const uint64_t read = bytesRead();
    if (!runPass(*l, copies, said)) {
      std::fprintf(stderr, "a load or build failed\n");
      return 1;
    }
    std::printf("%s %s: %d builds, %.1f MB read, getVoxel said %.1f MB used, releaseVoxel %.1f MB freed\n", l->name,
                copies ? "copies" : "instances", said.built, static_cast<double>(bytesRead() - read) / 1e6,
                static_cast<double>(said.used) / 1e6, static_cast<double>(said.freed) / 1e6);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
