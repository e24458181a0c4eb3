// Smoothed normals and hair builds.
//
// BM_BigMeshNormals: getVoxel(0) + releaseVoxel of bench_bigmesh.abc
// (251,001 points, 500,000 triangles) at two frames, without smoothing (0)
// and with smoothing at 30 degrees (creases) and 180 degrees (the plain
// per-vertex average); the ratios to the build without smoothing are the
// figures to read.
//
// BM_HairBuild: getVoxel(0) + releaseVoxel of a written archive of 100,000
// linear strands of 8 points with widths and velocities, beside
// BM_HairRawReads, the reader's own reads of the same samples (the floor
// under a build), and BM_HairPreview, the preview voxel of the same file.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "abc/abc/archive.h"
#include "abc/factory/i_factory.h"
#include "abc/geom/curves.h"
#include "alembicmesh/file/alembic_mesh_file.h"
#include "meshfile/mesh_voxel.h"
#include "tests/alembicmesh/curves_writer.h"

namespace {

std::string parts(const char* name) { return std::string(ZARN_FIXTURES_DIR) + "/alembic/parts/" + name; }

bool haveFile(benchmark::State& state, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  state.SkipWithError(("missing " + path).c_str());
  return false;
}

void BM_BigMeshNormals(benchmark::State& state) {
  const std::string path = parts("bench_bigmesh.abc");
  if (!haveFile(state, path)) return;
  AlembicMeshFile f;
  const int angle = static_cast<int>(state.range(0));
  f.setSmoothNormals(angle > 0 ? 1 : 0, static_cast<float>(angle));
  if (!f.loadFile(path.c_str())) {
    state.SkipWithError("load failed");
    return;
  }
  uint32_t normals = 0;
  for (auto _ : state) {
    for (float frame : {0.0f, 1.5f}) {
      f.setCurrentFrame(frame);
      MeshVoxel* mv = f.getVoxel(0, nullptr);
      if (!mv) {
        state.SkipWithError("build failed");
        return;
      }
      const MeshChannel* n = mv->getChannel(MCH_NORMALS);
      normals = n ? n->count : 0;
      f.releaseVoxel(mv, nullptr);
    }
  }
  state.counters["normals"] = static_cast<double>(normals);
  state.SetItemsProcessed(state.iterations() * 2);
}
// 0: no smoothing; 30: creases; 180: plain average.
BENCHMARK(BM_BigMeshNormals)->Arg(0)->Arg(30)->Arg(180)->Unit(benchmark::kMillisecond)->UseRealTime();

// The written archive, made once per process and removed at exit.
class HairArchive {
 public:
  HairArchive() : path_("/tmp/zarn_bench_hair_" + std::to_string(::getpid()) + ".abc") {
    curvestest::CurvesArchive a;
    a.strands = 100000;
    a.pointsPerStrand = 8;
    ok_ = a.write(path_);
  }
  ~HairArchive() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_;
};

const HairArchive& hairArchive() {
  static const HairArchive archive;
  return archive;
}

void BM_HairBuild(benchmark::State& state) {
  const HairArchive& a = hairArchive();
  AlembicMeshFile f;
  if (!a.ok() || !f.loadFile(a.path().c_str())) {
    state.SkipWithError("no hair archive");
    return;
  }
  uint32_t points = 0;
  for (auto _ : state) {
    MeshVoxel* mv = f.getVoxel(0, nullptr);
    if (!mv) {
      state.SkipWithError("build failed");
      return;
    }
    points = mv->getChannel(MCH_HAIR_VERTICES)->count;
    f.releaseVoxel(mv, nullptr);
  }
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_HairBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HairRawReads(benchmark::State& state) {
  const HairArchive& a = hairArchive();
  zabc::AbcCoreFactory::IFactory factory;
  zabc::AbcCoreFactory::IFactory::CoreType core;
  zabc::Abc::IArchive archive = factory.getArchive(a.path(), core);
  const zabc::AbcGeom::ICurves curves(zabc::Abc::IObject(archive.getTop(), "hair"), zabc::kWrapExisting);
  if (!a.ok() || !curves.valid()) {
    state.SkipWithError("no hair archive");
    return;
  }
  const zabc::AbcGeom::ICurvesSchema& s = curves.getSchema();
  for (auto _ : state) {
    zabc::Abc::P3fArraySamplePtr p;
    zabc::Abc::V3fArraySamplePtr v;
    zabc::Abc::Int32ArraySamplePtr counts;
    zabc::Abc::FloatArraySamplePtr widths;
    s.getPositionsProperty().get(p, zabc::Abc::ISampleSelector(int64_t{0}));
    s.getNumVerticesProperty().get(counts, zabc::Abc::ISampleSelector(int64_t{0}));
    s.getVelocitiesProperty().get(v, zabc::Abc::ISampleSelector(int64_t{0}));
    s.getWidthsParam().getValueProperty().get(widths, zabc::Abc::ISampleSelector(int64_t{0}));
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(counts);
    benchmark::DoNotOptimize(widths);
  }
}
BENCHMARK(BM_HairRawReads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HairPreview(benchmark::State& state) {
  const HairArchive& a = hairArchive();
  AlembicMeshFile f;
  if (!a.ok() || !f.loadFile(a.path().c_str())) {
    state.SkipWithError("no hair archive");
    return;
  }
  for (auto _ : state) {
    MeshVoxel* mv = f.getVoxel(f.getNumVoxels() - 1, nullptr);
    if (!mv) {
      state.SkipWithError("preview failed");
      return;
    }
    f.releaseVoxel(mv, nullptr);
  }
}
BENCHMARK(BM_HairPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
