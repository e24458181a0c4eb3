#pragma once
// The generated literal scene of the parser benchmarks: about 300 MB, 20
// meshes of 250k Vector(x, y, z) items and 125k int triples, written into
// /tmp on first use and reused afterwards (the content is deterministic). It
// is never part of the repository. ZARN_LEXER_BENCH_FILE names a scene of the
// user's to run on instead: that file is only read, never written.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/common/generated_input.h"

namespace bench_scene {

constexpr int kMeshes = 20;
constexpr int kVectors = 250000;
constexpr int kTriples = 125000;

inline int64_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

constexpr const char* kHeader = "// Generated lexer benchmark scene.\n";

// Deterministic scene text; returns its size.
inline int64_t generate(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return -1;
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  uint32_t seed = 0x2545F491u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  auto coord = [&next]() { return (static_cast<double>(next() >> 8) / 16777216.0) * 200.0 - 100.0; };
  std::fprintf(f, "%s#time 0\n", kHeader);
  for (int m = 0; m < kMeshes; ++m) {
    std::fprintf(f, "GeomStaticMesh mesh_%d {\n  vertices = ListVector(\n", m);
    for (int i = 0; i < kVectors; ++i)
      std::fprintf(f, "    Vector(%.6f, %.6f, %.6f)%s\n", coord(), coord(), coord(), i + 1 < kVectors ? "," : "");
    std::fprintf(f, "  );\n  faces = ListInt(\n");
    for (int i = 0; i < kTriples; ++i) {
      const uint32_t a = next() % kVectors;
      std::fprintf(f, "    %u, %u, %u%s\n", a, (a + 1) % kVectors, (a + 2) % kVectors, i + 1 < kTriples ? "," : "");
    }
    std::fprintf(f,
                 "  );\n}\nNode node_%d {\n  geometry = mesh_%d;\n  transform = Transform(Matrix(Vector(1, 0, 0), "
                 "Vector(0, 1, 0), Vector(0, 0, 1)), Vector(%d, 0, 0));\n}\n",
                 m, m, m);
  }
  if (std::fclose(f) != 0) return -1;
  return fileSize(path);
}

// Makes sure the scene exists; returns its path and size (size <= 0: failure).
inline std::string prepare(int64_t* size) {
  const std::string path = ztest::prepareInput("ZARN_LEXER_BENCH_FILE", "/tmp/zarn_lexer_bench_scene.scn", kHeader,
                                               250 * 1000 * 1000, generate, size);
  if (*size > 0) std::fprintf(stderr, "Scene: %s, %lld bytes\n", path.c_str(), static_cast<long long>(*size));
  return path;
}

// The main of a benchmark over the scene alone: makes sure the scene exists
// (its path and size go to *path and *size), then runs the benchmarks.
inline int runOnScene(int argc, char** argv, std::string* path, int64_t* size) {
  *path = prepare(size);
  if (*size <= 0) {
    std::fprintf(stderr, "Cannot create %s\n", path->c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_scene
