// Building the outMesh arrays of one frame from its preview records, against
// the plain copy of the same points into the same arrays (the memory-copy
// limit), as the total of preview triangles grows.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "src/preview_mesh/preview_mesh_build.h"

namespace {

struct Frame {
  std::vector<std::unique_ptr<ZarnPipe::PreviewMeshRecord>> owned;
  ZarnPipe::PreviewRecordList records;
  int vertices = 0;
};

// records x 666 triangles, the most a source mesh keeps at the budget 2000.
Frame makeFrame(int records) {
  Frame f;
  const int tris = 666;
  std::vector<ZUtils::Vector> v(3 * tris);
  std::vector<int> idx(3 * tris);
  for (int i = 0; i < 3 * tris; ++i) {
    v[i] = ZUtils::Vector(float(i), float(i % 7), float(i % 13));
    idx[i] = i;
  }
  for (int r = 0; r < records; ++r) {
    std::unique_ptr<ZarnPipe::PreviewMeshRecord> rec(new ZarnPipe::PreviewMeshRecord);
    rec->transform.offset = ZUtils::TracePoint(r, 0.5, -2);
    rec->transform.m[0].y = 0.25f;
    rec->selectPreviewFrom(v.data(), 3 * tris, idx.data(), 3 * tris, 2000 * 3);
    f.vertices += rec->previewVertexCount;
    f.records.push_back(rec.get());
    f.owned.push_back(std::move(rec));
  }
  return f;
}

void BM_BuildOutMeshArrays(benchmark::State& state) {
  Frame f = makeFrame(static_cast<int>(state.range(0)));
  const bool flip = state.range(1) != 0;
  MFloatPointArray points;
  MIntArray counts, connects;
  int faces = 0;
  for (auto _ : state) {
    int vt = 0;
    faces = ZarnPipe::buildPreviewMeshArrays(f.records, flip, points, counts, connects, &vt);
    benchmark::DoNotOptimize(points[0]);
  }
  state.counters["triangles"] = faces;
  state.counters["points/s"] = benchmark::Counter(f.vertices, benchmark::Counter::kIsIterationInvariantRate);
}

// The limit: the same points copied into the same arrays and the same
// index and count arrays filled, without transforms.
void BM_PlainCopyOfThePoints(benchmark::State& state) {
  Frame f = makeFrame(static_cast<int>(state.range(0)));
  MFloatPointArray points;
  MIntArray counts, connects;
  for (auto _ : state) {
    points.setLength(f.vertices);
    counts.setLength(f.vertices / 3);
    connects.setLength(f.vertices);
    unsigned at = 0;
    for (const ZarnPipe::PreviewMeshRecord* r : f.records) {
      for (int i = 0; i < r->previewVertexCount; ++i, ++at) {
        MFloatPoint& p = points[at];
        p.x = r->previewVertices[i].x;
        p.y = r->previewVertices[i].y;
        p.z = r->previewVertices[i].z;
        p.w = 1.0f;
        connects[at] = static_cast<int>(at);
      }
    }
    for (unsigned i = 0; i < counts.length(); ++i) counts[i] = 3;
    benchmark::DoNotOptimize(points[0]);
  }
  state.counters["points/s"] = benchmark::Counter(f.vertices, benchmark::Counter::kIsIterationInvariantRate);
}

// The floor: one memcpy of the preview points as they are stored.
void BM_MemcpyOfThePoints(benchmark::State& state) {
  Frame f = makeFrame(static_cast<int>(state.range(0)));
  std::vector<ZUtils::Vector> dst(f.vertices);
  for (auto _ : state) {
    size_t at = 0;
    for (const ZarnPipe::PreviewMeshRecord* r : f.records) {
      std::memcpy(&dst[at], r->previewVertices, sizeof(ZUtils::Vector) * r->previewVertexCount);
      at += r->previewVertexCount;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["points/s"] = benchmark::Counter(f.vertices, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_BuildOutMeshArrays)->ArgsProduct({{1, 10, 100, 1000}, {0, 1}})->ArgNames({"records", "flip"});
BENCHMARK(BM_PlainCopyOfThePoints)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->ArgName("records");
BENCHMARK(BM_MemcpyOfThePoints)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->ArgName("records");

BENCHMARK_MAIN();
