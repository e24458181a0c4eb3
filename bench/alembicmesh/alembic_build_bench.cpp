// Voxel builds of bench_bigmesh.abc (251,001 points, 500,000 triangles,
// indexed per-corner uv, 4 samples): setCurrentFrame + getVoxel(0) +
// releaseVoxel at 8 frames between samples, with the stored-bounds and the
// exact box modes; beside it the bare reads of the same sample through the
// reader (the floor under a build). Then the preview of bench_many.abc
// (load() + getVoxel(last)), beside load() alone.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "abc/abc/archive.h"
#include "abc/factory/i_factory.h"
#include "abc/geom/poly_mesh.h"
#include "alembicmesh/file/alembic_mesh_file.h"
#include "meshfile/mesh_voxel.h"

namespace {

std::string parts(const char* name) { return std::string(ZARN_FIXTURES_DIR) + "/alembic/parts/" + name; }

bool haveFile(benchmark::State& state, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  state.SkipWithError(("missing " + path).c_str());
  return false;
}

double peakRssMB() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Frames between the samples 0..3 (1/24 s apart).
const float kFrames[8] = {0.2f, 0.55f, 0.9f, 1.25f, 1.6f, 1.95f, 2.3f, 2.65f};

void BM_BigMeshBuild(benchmark::State& state) {
  const std::string path = parts("bench_bigmesh.abc");
  if (!haveFile(state, path)) return;
  AlembicMeshFile f;
  f.setBoundsMode(static_cast<int>(state.range(0)));
  if (!f.loadFile(path.c_str())) {
    state.SkipWithError("load failed");
    return;
  }
  uint64_t mem = 0;
  int builds = 0;
  for (auto _ : state) {
    for (float frame : kFrames) {
      f.setCurrentFrame(frame);
      ZUtils::Box box;
      f.getVoxelBBox(box, 0);
      benchmark::DoNotOptimize(box);
      MeshVoxel* mv = f.getVoxel(0, nullptr);
      if (!mv) {
        state.SkipWithError("build failed");
        return;
      }
      // The build's size: what getVoxel says it used leaves out the arrays
      // it filled again.
      mem = mv->getMemUsage();
      benchmark::DoNotOptimize(mv->channels);
      f.releaseVoxel(mv, nullptr);
      ++builds;
    }
  }
  state.counters["ms_per_build"] = benchmark::Counter(static_cast<double>(builds) / 1000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["voxel_MB"] = static_cast<double>(mem) / (1024.0 * 1024.0);
  state.counters["peak_rss_MB"] = peakRssMB();
}
BENCHMARK(BM_BigMeshBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The box query alone, per frame.
void BM_BigMeshBox(benchmark::State& state) {
  const std::string path = parts("bench_bigmesh.abc");
  if (!haveFile(state, path)) return;
  AlembicMeshFile f;
  f.setBoundsMode(static_cast<int>(state.range(0)));
  if (!f.loadFile(path.c_str())) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) {
    for (float frame : kFrames) {
      f.setCurrentFrame(frame);
      ZUtils::Box box;
      f.getVoxelBBox(box, 0);
      benchmark::DoNotOptimize(box);
    }
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_BigMeshBox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader's own reads that a build needs at one frame between samples:
// both position samples, counts, indices, uv values and indices, velocities.
void BM_BigMeshRawReads(benchmark::State& state) {
  const std::string path = parts("bench_bigmesh.abc");
  if (!haveFile(state, path)) return;
  zabc::AbcCoreFactory::IFactory factory;
  zabc::AbcCoreFactory::IFactory::CoreType core;
  zabc::Abc::IArchive archive = factory.getArchive(path, core);
  const zabc::Abc::IObject xf(archive.getTop(), "bigXf");
  const zabc::AbcGeom::IPolyMesh mesh(zabc::Abc::IObject(xf, "bigMesh"), zabc::kWrapExisting);
  if (!mesh.valid()) {
    state.SkipWithError("no mesh");
    return;
  }
  const zabc::AbcGeom::IPolyMeshSchema& s = mesh.getSchema();
  int reads = 0;
  for (auto _ : state) {
    for (int k = 0; k < 8; ++k) {
      const int64_t i = k % 3;
      zabc::Abc::P3fArraySamplePtr p0, p1;
      zabc::Abc::V3fArraySamplePtr v0, v1;
      zabc::Abc::Int32ArraySamplePtr counts, indices;
      s.getPositionsProperty().get(p0, zabc::Abc::ISampleSelector(i));
      s.getPositionsProperty().get(p1, zabc::Abc::ISampleSelector(i + 1));
      s.getVelocitiesProperty().get(v0, zabc::Abc::ISampleSelector(i));
      s.getVelocitiesProperty().get(v1, zabc::Abc::ISampleSelector(i + 1));
      s.getFaceCountsProperty().get(counts, zabc::Abc::ISampleSelector(i));
      s.getFaceIndicesProperty().get(indices, zabc::Abc::ISampleSelector(i));
      zabc::AbcGeom::IV2fGeomParam::Sample uv;
      s.getUVsParam().getIndexed(uv, zabc::Abc::ISampleSelector(i));
      benchmark::DoNotOptimize(p0);
      benchmark::DoNotOptimize(uv);
      ++reads;
    }
  }
  state.counters["ms_per_frame"] = benchmark::Counter(static_cast<double>(reads) / 1000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BigMeshRawReads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BenchManyLoadAndPreview(benchmark::State& state) {
  const std::string path = parts("bench_many.abc");
  if (!haveFile(state, path)) return;
  int64_t triangles = 0;
  for (auto _ : state) {
    AlembicMeshFile f;
    if (!f.loadFile(path.c_str())) {
      state.SkipWithError("load failed");
      return;
    }
    if (state.range(0)) {
      MeshVoxel* mv = f.getVoxel(f.getNumVoxels() - 1, nullptr);
      if (!mv) {
        state.SkipWithError("preview failed");
        return;
      }
      triangles = mv->getNumFaces();
      f.releaseVoxel(mv, nullptr);
    }
  }
  state.counters["preview_triangles"] = static_cast<double>(triangles);
  state.counters["peak_rss_MB"] = peakRssMB();
}
// 0: load() alone, 1: load() + the preview voxel.
BENCHMARK(BM_BenchManyLoadAndPreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
