// load() of bench_many.abc (9,023 objects: 6,000 meshes, 100 curves, 100
// points under 2,022 xforms): the walk, the voxels and the per-file tables.
// Beside it, the bare walk of the same archive through the reader (open,
// visit every object, wrap the geometry schemas), the floor under load().
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <string>

#include "abc/abc/archive.h"
#include "abc/geom/curves.h"
#include "abc/geom/points.h"
#include "abc/geom/poly_mesh.h"
#include "abc/geom/xform.h"
#include "alembicmesh/file/alembic_mesh_file.h"

namespace {

// Times `AlembicMeshFile` loading `bench_many.abc` in two ways, and beside it a bare reader walk
// of the same archive. One benchmark loads with and without shared geometry and deletes the file
// outside the timer. Another times load and destruction together, so the difference between the
// two is the cost of closing. The third opens the archive directly and recurses through every
// object, wrapping each geometry or xform schema.
std::string benchFile() { return std::string(ZARN_FIXTURES_DIR) + "/alembic/parts/bench_many.abc"; }

// Stats the fixture; when it is absent, marks the run skipped so the caller returns before any
// timed loop.
bool haveFile(benchmark::State& state) {
  struct stat st;
  if (::stat(benchFile().c_str(), &st) == 0) return true;
  state.SkipWithError("bench_many.abc missing");
  return false;
}

void BM_LoadBenchMany(benchmark::State& state) {
  if (!haveFile(state)) return;
  const std::string path = benchFile();
  int voxels = 0;
  for (auto _ : state) {
    AlembicMeshFile* f = new AlembicMeshFile;
    // Nonzero `range(0)` passes params with version 0x104 and `shareGeometry` set; zero keeps the
    // defaults.
    if (state.range(0)) {
      MeshFileParams p;
      p.version = 0x104;
      p.shareGeometry = 1;
      f->exchangeParams(p);
    }
    if (!f->loadFile(path.c_str())) state.SkipWithError("load failed");
    // Holds the last iteration's count for the counter reported after the loop.
    voxels = f->getNumVoxels();
    benchmark::DoNotOptimize(voxels);
    // Closing is timed on its own below.
    state.PauseTiming();
    delete f;
    state.ResumeTiming();
  }
  state.counters["voxels"] = voxels;
}
BENCHMARK(BM_LoadBenchMany)->Arg(0)->Arg(1)->ArgName("share")->Unit(benchmark::kMillisecond);

void BM_LoadAndCloseBenchMany(benchmark::State& state) {
  if (!haveFile(state)) return;
  const std::string path = benchFile();
  for (auto _ : state) {
    // A stack object, so its destructor runs inside the timed loop.
    AlembicMeshFile f;
    if (!f.loadFile(path.c_str())) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadAndCloseBenchMany)->Unit(benchmark::kMillisecond);

// Counts 1 per object plus 1 per mesh, curves, points or xform with samples, e.g. an xform with
// samples over such a mesh gives 4.
int walk(const zabc::Abc::IObject& o) {
  using namespace zabc::AbcGeom;
  int n = 1;
  const zabc::AbcA::ObjectHeader& h = o.getHeader();
  if (IPolyMesh::matches(h)) {
    IPolyMesh m(o, zabc::kWrapExisting);
    n += static_cast<int>(m.getSchema().getNumSamples() > 0);
  } else if (ICurves::matches(h)) {
    ICurves c(o, zabc::kWrapExisting);
    n += static_cast<int>(c.getSchema().getNumSamples() > 0);
  } else if (IPoints::matches(h)) {
    IPoints p(o, zabc::kWrapExisting);
    n += static_cast<int>(p.getSchema().getNumSamples() > 0);
  } else if (IXform::matches(h)) {
    IXform x(o, zabc::kWrapExisting);
    n += static_cast<int>(x.getSchema().getNumSamples() > 0);
  }
  // Recursion depth follows the hierarchy; children are reopened by name.
  for (size_t i = 0; i < o.getNumChildren(); ++i) n += walk(zabc::Abc::IObject(o, o.getChildHeader(i).getName()));
  return n;
}

void BM_ReaderWalkBenchMany(benchmark::State& state) {
  if (!haveFile(state)) return;
  for (auto _ : state) {
    zabc::Abc::IArchive archive(benchFile());
    // The archive is reopened each iteration, so opening is timed too.
    benchmark::DoNotOptimize(walk(archive.getTop()));
  }
}
BENCHMARK(BM_ReaderWalkBenchMany)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
