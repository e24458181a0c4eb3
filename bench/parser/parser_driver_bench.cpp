// End-to-end parser benchmarks: parseFile of the literal 300 MB scene and of
// a scene of the same geometry with ZIPC-encoded vertex and face lists
// (whose payloads the parse passes over), and a walker-like loop that
// enumerates 1000 Nodes and evaluates geometry, vertices, faces and
// transform for 100 frames. Beside them, a scene of 2000 small include
// files against the same objects in one file.
//
// The scenes are generated into /tmp on first use (never into the
// repository); ZARN_ENCODED_BENCH_FILE names an encoded scene of the user's
// to run on instead, which is only read.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_scene.h"
#include "parser/parser_impl.h"
#include "parser/value.h"

namespace {

std::string base64(const unsigned char* data, size_t n) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < n; i += 3) {
    const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += a[v & 63];
  }
  if (i < n) {
    const uint32_t v = (uint32_t(data[i]) << 16) | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0);
    out += a[v >> 18];
    out += a[(v >> 12) & 63];
    out += i + 1 < n ? a[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string field(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return b;
}

std::string zipc(const void* bytes, size_t n) {
  uLongf z = compressBound(n);
  std::vector<unsigned char> out(z);
  compress2(out.data(), &z, static_cast<const Bytef*>(bytes), n, 6);
  return "ZIPC" + field(static_cast<uint32_t>(n)) + field(static_cast<uint32_t>(z)) + base64(out.data(), z);
}

constexpr const char* kEncodedHeader = "// Generated encoded benchmark scene.\n";

// The geometry of bench_scene.h (the same generator, coordinates rounded as
// the literal text writes them), with encoded lists.
int64_t generateEncoded(const std::string& path) {
  using namespace bench_scene;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return -1;
  uint32_t seed = 0x2545F491u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  auto coord = [&next]() { return (static_cast<double>(next() >> 8) / 16777216.0) * 200.0 - 100.0; };
  std::fprintf(f, "%s#time 0\n", kEncodedHeader);
  std::vector<float> v(static_cast<size_t>(kVectors) * 3);
  std::vector<int32_t> t(static_cast<size_t>(kTriples) * 3);
  char text[64];
  for (int m = 0; m < kMeshes; ++m) {
    for (float& x : v) {
      std::snprintf(text, sizeof text, "%.6f", coord());
      x = std::strtof(text, nullptr);
    }
    for (int i = 0; i < kTriples; ++i) {
      const uint32_t a = next() % kVectors;
      t[i * 3] = static_cast<int32_t>(a);
      t[i * 3 + 1] = static_cast<int32_t>((a + 1) % kVectors);
      t[i * 3 + 2] = static_cast<int32_t>((a + 2) % kVectors);
    }
    const std::string vs = zipc(v.data(), v.size() * sizeof(float));
    const std::string ts = zipc(t.data(), t.size() * sizeof(int32_t));
    std::fprintf(f, "GeomStaticMesh mesh_%d {\n  vertices = ListVectorHex(\"%s\");\n  faces = ListIntHex(\"%s\");\n}\n",
                 m, vs.c_str(), ts.c_str());
    std::fprintf(f,
                 "Node node_%d {\n  geometry = mesh_%d;\n  transform = Transform(Matrix(Vector(1, 0, 0), "
                 "Vector(0, 1, 0), Vector(0, 0, 1)), Vector(%d, 0, 0));\n}\n",
                 m, m, m);
  }
  std::fclose(f);
  return fileSize(path);
}

// ZARN_ENCODED_BENCH_FILE names a scene of the user's instead (only read).
std::string prepareEncoded(int64_t* size) {
  const std::string path = ztest::prepareInput("ZARN_ENCODED_BENCH_FILE", "/tmp/zarn_encoded_bench_scene.scn",
                                               kEncodedHeader, 50 * 1000 * 1000, generateEncoded, size);
  if (*size > 0) std::fprintf(stderr, "Scene: %s, %lld bytes\n", path.c_str(), static_cast<long long>(*size));
  return path;
}

void parseWhole(benchmark::State& state, const std::string& path, int64_t size) {
  if (size <= 0) {
    state.SkipWithError("no scene");
    return;
  }
  for (auto _ : state) {
    ZUtils::Parser* parser = createSceneParser();
    const int ok = parser->parseFile(path.c_str(), nullptr, nullptr, false);
    if (!ok || parser->getNumObjects() != 2 * bench_scene::kMeshes) state.SkipWithError("parse failed");
    destroySceneParser(parser);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_ParseFileLiteral(benchmark::State& state) {
  int64_t size = 0;
  const std::string path = bench_scene::prepare(&size);
  parseWhole(state, path, size);
}

void BM_ParseFileEncoded(benchmark::State& state) {
  int64_t size = 0;
  const std::string path = prepareEncoded(&size);
  parseWhole(state, path, size);
}

// 1000 Nodes, each with its own small mesh (literal lists) and an
// interpolated transform.
std::string writeWalkerScene() {
  const std::string path = ztest::newOwnedFile("/tmp/zarn_walker_bench_scene");
  if (path.empty()) return path;
  ztest::removeAtExit(path);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::string();
  for (int n = 0; n < 1000; ++n) {
    std::fprintf(f, "GeomStaticMesh mesh_%d {\n  vertices = ListVector(", n);
    for (int i = 0; i < 24; ++i) std::fprintf(f, "%sVector(%d, %d.5, %d)", i ? ", " : "", i, n, -i);
    std::fprintf(f, ");\n  faces = ListInt(");
    for (int i = 0; i < 22; ++i) std::fprintf(f, "%s%d, %d, %d", i ? ", " : "", i, i + 1, i + 2);
    std::fprintf(f, ");\n}\n");
    std::fprintf(f,
                 "Node node_%d {\n  geometry = mesh_%d;\n  transform = interpolate("
                 "(0, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(%d, 0, 0))), "
                 "(100, Transform(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(%d, 10, 0))));\n"
                 "  visible = 1;\n}\n",
                 n, n, n, n);
  }
  std::fclose(f);
  return path;
}

class CollectNodes : public ZUtils::EnumObjCallback {
 public:
  int call(ZUtils::Object* o) override {
    if (std::string(o->getType()) == "Node") nodes.push_back(o);
    return 1;
  }
  std::vector<ZUtils::Object*> nodes;
};

class EvaluateNode : public ZUtils::EnumPropCallback {
 public:
  int call(ZUtils::Property* p) override {
    const std::string name = p->getName();
    if (name == "geometry") {
      ZUtils::Value g;
      if (!p->getValue(g, time, 0)) return 1;
      ++evaluated;
      ZUtils::Object* mesh = g.getObject();
      if (!mesh) return 1;
      ZUtils::Value v;
      ZUtils::Value f;
      evaluated += mesh->getPropertyValue("vertices", v, time);
      evaluated += mesh->getPropertyValue("faces", f, time);
      RefArray<ZUtils::Vector> verts;
      v.getVectorList(verts);
      RefArray<int> faces;
      f.getIntList(faces);
      checksum += verts.count + faces.count;
    } else if (name == "transform") {
      ZUtils::Value t;
      evaluated += p->getValue(t, time, 0);
      checksum += static_cast<int64_t>(t.getTransform().offset.x);
    }
    return 1;
  }
  double time = 0;
  int64_t evaluated = 0;
  int64_t checksum = 0;
};

void BM_WalkerLoop(benchmark::State& state) {
  const std::string path = writeWalkerScene();
  ZUtils::Parser* parser = createSceneParser();
  if (path.empty() || !parser->parseFile(path.c_str(), nullptr, nullptr, false)) {
    state.SkipWithError("parse failed");
    destroySceneParser(parser);
    return;
  }
  int64_t evaluated = 0;
  for (auto _ : state) {
    CollectNodes nodes;
    parser->enumObjects(nodes, 0);
    EvaluateNode eval;
    for (int frame = 0; frame < 100; ++frame) {
      eval.time = frame;
      for (ZUtils::Object* n : nodes.nodes) n->enumProperties(eval);
    }
    evaluated += eval.evaluated;
    benchmark::DoNotOptimize(eval.checksum);
  }
  state.counters["properties/s"] = benchmark::Counter(static_cast<double>(evaluated), benchmark::Counter::kIsRate);
  state.counters["per_frame_loop"] = static_cast<double>(evaluated) / static_cast<double>(state.iterations()) / 100.0;
  destroySceneParser(parser);
}

// A scene of many small include files: a main file of 2000 include
// directives, each naming a file of one Node. Beside it, the limit: the same
// 2000 Nodes written in one file. Each opened file costs a block sized by
// the file, so the includes should cost little more than their text.
constexpr int kIncludes = 2000;

std::string nodeText(int i) {
  char text[256];
  std::snprintf(text, sizeof text,
                "Node inc_%d {\n  geometry = mesh_%d;\n  transform = Transform(Matrix(Vector(1, 0, 0), "
                "Vector(0, 1, 0), Vector(0, 0, 1)), Vector(%d, 0, 0));\n}\n",
                i, i % 7, i);
  return text;
}

// The folder of the include scene (written on first use), or "" on failure.
std::string includeScenes() {
  static const std::string folder = [] {
    // A folder of the process's own, removed with its files at exit.
    char name[] = "/tmp/zarn_includes_bench.XXXXXX";
    if (!::mkdtemp(name)) return std::string();
    const std::string dir = name;
    std::vector<std::string> written;
    auto write = [&](const std::string& file, const std::string& text) {
      const std::string path = dir + "/" + file;
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return false;
      written.push_back(path);
      std::fputs(text.c_str(), f);
      return std::fclose(f) == 0;
    };
    std::string main;
    std::string one;
    bool ok = true;
    for (int i = 0; i < kIncludes && ok; ++i) {
      const std::string name = "inc_" + std::to_string(i) + ".scn";
      ok = write(name, nodeText(i));
      main += "#include \"" + name + "\"\n";
      one += nodeText(i);
    }
    ok = ok && write("main.scn", main) && write("one.scn", one);
    for (const std::string& path : written) ztest::removeAtExit(path);
    ztest::removeAtExit(dir);
    return ok ? dir : std::string();
  }();
  return folder;
}

void parseObjects(benchmark::State& state, const char* file) {
  const std::string dir = includeScenes();
  if (dir.empty()) {
    state.SkipWithError("no scene");
    return;
  }
  const std::string path = dir + "/" + file;
  for (auto _ : state) {
    ZUtils::Parser* parser = createSceneParser();
    const int ok = parser->parseFile(path.c_str(), nullptr, nullptr, false);
    if (!ok || parser->getNumObjects() != kIncludes) state.SkipWithError("parse failed");
    destroySceneParser(parser);
  }
  state.SetItemsProcessed(state.iterations() * kIncludes);
}

void BM_ParseManySmallIncludes(benchmark::State& state) { parseObjects(state, "main.scn"); }
void BM_ParseSameObjectsInOneFile(benchmark::State& state) { parseObjects(state, "one.scn"); }

}  // namespace

BENCHMARK(BM_ParseManySmallIncludes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseSameObjectsInOneFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseFileLiteral)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ParseFileEncoded)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WalkerLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
