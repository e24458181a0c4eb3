// Walking scenes into preview records: loadFrames over 100 frames for 1, 10
// and 100 Nodes sharing one mesh of 100, 10k or 1M triangles, written plain
// (ListVector/ListInt) or encoded (ZIPC lists), read by the scene parser.
// Beside it the same walk over an in-memory parser whose values are built
// once (the walker's own cost), and a parse without frames (the parse alone).
// Scene files go to /tmp (ZARN_WALK_BENCH_DIR overrides) and are reused.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scene/scene_data.h"
#include "scene/testing/scene_parser_factory.h"
#include "tests/parser/eval/encoding_util.h"
#include "tests/scene/fake_parser.h"

namespace {

// Frames 1 to 100 are walked, which covers the span of the Node transforms' interpolation keys at
// 0 and 100.
const int kFrames = 100;

// When ZARN_WALK_BENCH_DIR is set, its value is used as the directory as it stands; otherwise
// scenes go to /tmp.
std::string benchDir() {
  const char* env = std::getenv("ZARN_WALK_BENCH_DIR");
  return env ? env : "/tmp";
}

// A zero-length file counts as missing, so the next run writes it again.
bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && st.st_size > 0;
}

// A strip: vertex i at (i % 1000, i / 1000, (i * 7) % 13), triangle i = (i, i + 1, i + 2).
void stripMesh(int triangles, std::vector<float>* v, std::vector<int>* f) {
  // Triangle i uses vertices i, i + 1 and i + 2, so n triangles need n + 2 vertices: 100 triangles
  // give 102 vertices, and the last triangle is (99, 100, 101).
  const int verts = triangles + 2;
  v->resize(3 * static_cast<size_t>(verts));
  for (int i = 0; i < verts; ++i) {
    (*v)[3 * i] = static_cast<float>(i % 1000);
    (*v)[3 * i + 1] = static_cast<float>(i / 1000);
    (*v)[3 * i + 2] = static_cast<float>((i * 7) % 13);
  }
  f->resize(3 * static_cast<size_t>(triangles));
  for (int i = 0; i < triangles; ++i) {
    (*f)[3 * i] = i;
    (*f)[3 * i + 1] = i + 1;
    (*f)[3 * i + 2] = i + 2;
  }
}

const char* kIdentity = "Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))";

// The name carries the Node count, the triangle count and the encoding, for example
// zarn_walk_bench_10x10000_zipc.scn. An existing non-empty file is reused without a check, so
// changing the generator needs the old files removed.
std::string sceneFile(int nodes, int triangles, bool encoded) {
  const std::string path = benchDir() + "/zarn_walk_bench_" + std::to_string(nodes) + "x" + std::to_string(triangles) +
                           (encoded ? "_zipc" : "_plain") + ".scn";
  if (exists(path)) return path;
  std::vector<float> v;
  std::vector<int> f;
  stripMesh(triangles, &v, &f);
  FILE* out = std::fopen(path.c_str(), "wb");
  // When the file cannot be opened, the path is still returned; walk then fails to load it and
  // marks the case as skipped.
  if (!out) return path;
  std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
  std::fprintf(out, "GeomStaticMesh mesh {\n");
  if (encoded) {
    // The raw in-memory bytes, 4 per float or int in host byte order, are what etest::zipc
    // encodes.
    std::string vb(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    std::string fb(reinterpret_cast<const char*>(f.data()), f.size() * 4);
    std::fprintf(out, "  vertices = ListVectorHex(\"%s\");\n", etest::zipc(vb).c_str());
    std::fprintf(out, "  faces = ListIntHex(\"%s\");\n", etest::zipc(fb).c_str());
  } else {
    std::fprintf(out, "  vertices = ListVector(\n");
    // Each entry but the last ends in a comma, and the same holds for the face list below.
    for (size_t i = 0; i < v.size(); i += 3)
      std::fprintf(out, "    Vector(%g, %g, %g)%s\n", v[i], v[i + 1], v[i + 2], i + 3 < v.size() ? "," : "");
    std::fprintf(out, "  );\n  faces = ListInt(\n");
    for (size_t i = 0; i < f.size(); i += 3)
      std::fprintf(out, "    %d, %d, %d%s\n", f[i], f[i + 1], f[i + 2], i + 3 < f.size() ? "," : "");
    std::fprintf(out, "  );\n");
  }
  std::fprintf(out, "}\n");
  // Node n moves from (n, 0, 0) at time 0 to (n, 10, 0) at time 100, so each frame asks for a
  // different interpolated transform.
  for (int n = 0; n < nodes; ++n) {
    std::fprintf(out,
                 "Node node_%d {\n  geometry = mesh;\n  transform = interpolate((0, Transform(%s, Vector(%d, 0, 0))), "
                 "(100, Transform(%s, Vector(%d, 10, 0))));\n}\n",
                 n, kIdentity, n, kIdentity, n);
  }
  std::fclose(out);
  return path;
}

// Each iteration builds a new ZarnSceneData from the path, so the parse is timed together with the
// walk. With frames set to 0, only the parse is left.
void walk(benchmark::State& state, const std::string& path, int frames) {
  uint64_t bytes = 0;
  int stored = 0;
  for (auto _ : state) {
    ZarnPipe::ZarnSceneData scene(path.c_str());
    int start = 1, count = frames;
    // start and count are passed by pointer; any nonzero return counts as a failed load and ends
    // the case.
    if (scene.loadFrames(&start, &count, 2000, nullptr) != 0) {
      state.SkipWithError("scene did not load");
      return;
    }
    bytes = scene.getMemUsage();
    stored = scene.frameCount();
  }
  state.counters["frames"] = stored;
  // This guard keeps the parse-only case from dividing by zero frames.
  if (frames > 0) {
    // The rate is frames times iterations over the measured time, which here means frames walked
    // per second.
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/frame"] = static_cast<double>(bytes) / frames;
  }
}

// Real parser: parse and walk 100 frames.
void BM_LoadFrames(benchmark::State& state) {
  // The default factory is installed again each time, because BM_LoadFramesPrebuiltValues installs
  // the fake one.
  ZarnPipe::installDefaultSceneParserFactory();
  walk(state, sceneFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0),
       kFrames);
}

// Real parser: parse only (no frame), the part of BM_LoadFrames that is not walking.
void BM_ParseOnly(benchmark::State& state) {
  ZarnPipe::installDefaultSceneParserFactory();
  walk(state, sceneFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0), 0);
}

// In-memory parser whose lists are built once and shared: the walker's own
// cost (enumeration, selection, records) without property evaluation.
void BM_LoadFramesPrebuiltValues(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const int triangles = static_cast<int>(state.range(1));
  std::vector<float> v;
  std::vector<int> f;
  stripMesh(triangles, &v, &f);
  RefArray<ZUtils::Vector> verts;
  verts.allocate(static_cast<int>(v.size() / 3));
  // This memcpy fills the vector array straight from the float triples, so it needs ZUtils::Vector
  // to be laid out as three packed floats.
  std::memcpy(verts.data, v.data(), v.size() * 4);
  RefArray<int> faces;
  faces.allocate(static_cast<int>(f.size()));
  std::memcpy(faces.data, f.data(), f.size() * 4);
  const std::string name =
      "zarn_walk_bench_prebuilt_" + std::to_string(nodes) + "x" + std::to_string(triangles) + ".scn";
  // The property callbacks capture verts and faces by reference. They hand the same arrays to
  // every evaluation, which is why no list is built per frame.
  fake::registerScene(name, [&](fake::Scene& s) {
    fake::Object& m = s.add("GeomStaticMesh", "mesh")
                          .prop("vertices",
                                [&](ZUtils::Value& val, double) {
                                  val.setVectorList(verts);
                                  return 1;
                                })
                          .prop("faces", [&](ZUtils::Value& val, double) {
                            val.setIntList(faces);
                            return 1;
                          });
    for (int n = 0; n < nodes; ++n)
      s.add("Node", "node").prop("geometry", fake::objectRef(&m)).prop("transform", fake::transformAt([n](double t) {
                                                                         return fake::offsetTransform(n, t / 10, 0);
                                                                       }));
  });
  const std::string path = benchDir() + "/" + name;
  // A non-empty file is written because ZarnSceneData is given a path to open, and exists() treats
  // an empty file as missing.
  if (!exists(path)) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out) {
      std::fputs("// stand-in\n", out);
      std::fclose(out);
    }
  }
  fake::install();
  walk(state, path, kFrames);
  // Installing the default factory after the walk keeps the fake parser from reaching the
  // benchmarks that run later.
  ZarnPipe::installDefaultSceneParserFactory();
}

// There are 2 encodings x 3 sizes x 3 Node counts, giving 18 argument sets.
void sizes(benchmark::internal::Benchmark* b) {
  for (int encoded : {0, 1})
    for (int tris : {100, 10000, 1000000})
      for (int nodes : {1, 10, 100}) b->Args({nodes, tris, encoded});
}

void fakeSizes(benchmark::internal::Benchmark* b) {
  for (int tris : {100, 10000, 1000000})
    for (int nodes : {1, 10, 100}) b->Args({nodes, tris});
}

}  // namespace

// Each case runs one iteration, so every reported time is a single parse, or a single parse and
// walk.
BENCHMARK(BM_ParseOnly)->Apply(sizes)->ArgNames({"nodes", "tris", "enc"})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadFrames)
    ->Apply(sizes)
    ->ArgNames({"nodes", "tris", "enc"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LoadFramesPrebuiltValues)
    ->Apply(fakeSizes)
    ->ArgNames({"nodes", "tris"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
