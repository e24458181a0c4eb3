// PZFileStream against zlib's gz functions used directly: writing and
// reading 32 MiB of scene-like text in 64 KiB chunks. The goal is to stay
// within 5% of gzwrite/gzread, whose compression dominates either way.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "base/streams/pzfile_stream.h"

namespace {

const size_t kContentSize = 32u << 20;
const uint32_t kChunk = 64u << 10;

// Text that compresses like a scene file: object blocks with numbers.
const std::string& content() {
  static std::string text;
  if (!text.empty()) return text;
  text.reserve(kContentSize);
  unsigned seed = 12345;
  for (int i = 0; text.size() < kContentSize; i++) {
    seed = seed * 1103515245u + 12345u;
    char line[160];
    snprintf(line, sizeof line, "Node node_%d {\n  transform=Transform(Matrix(Vector(%u.%03u, 0, 0)));\n}\n", i,
             (seed >> 16) % 1000, (seed >> 4) % 1000);
    text += line;
  }
  text.resize(kContentSize);
  return text;
}

std::string path(const char* name) {
  const char* tmp = getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

void BM_PZFileStreamWrite(benchmark::State& state) {
  const std::string& text = content();
  std::string file = path("zarn_pz_bench_w.pz");
  for (auto _ : state) {
    PZFileStream s;
    s.openForWrite(file.c_str(), 0);
    uint32_t done = 0;
    for (size_t at = 0; at < text.size(); at += kChunk) s.write(text.data() + at, kChunk, done);
    s.close();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_GzWrite(benchmark::State& state) {
  const std::string& text = content();
  std::string file = path("zarn_pz_bench_g.gz");
  for (auto _ : state) {
    gzFile gz = gzopen(file.c_str(), "wb");
    gzwrite(gz, PZFileStream::kTag, PZFileStream::kTagSize);
    for (size_t at = 0; at < text.size(); at += kChunk) gzwrite(gz, text.data() + at, kChunk);
    gzclose(gz);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

const std::string& compressedFile() {
  static std::string file;
  if (file.empty()) {
    file = path("zarn_pz_bench_r.pz");
    PZFileStream s;
    s.openForWrite(file.c_str(), 0);
    uint32_t done = 0;
    const std::string& text = content();
    for (size_t at = 0; at < text.size(); at += kChunk) s.write(text.data() + at, kChunk, done);
    s.close();
  }
  return file;
}

void BM_PZFileStreamRead(benchmark::State& state) {
  std::string buf(kChunk, '\0');
  size_t total = 0;
  for (auto _ : state) {
    PZFileStream s;
    s.openFile(compressedFile().c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0);
    uint32_t done = 0;
    do {
      s.read(&buf[0], kChunk, done);
      total += done;
    } while (done == kChunk);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_GzRead(benchmark::State& state) {
  std::string buf(kChunk, '\0');
  size_t total = 0;
  for (auto _ : state) {
    gzFile gz = gzopen(compressedFile().c_str(), "rb");
    gzread(gz, &buf[0], PZFileStream::kTagSize);
    int n;
    while ((n = gzread(gz, &buf[0], kChunk)) > 0) total += static_cast<size_t>(n);
    gzclose(gz);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

}  // namespace

BENCHMARK(BM_PZFileStreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PZFileStreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzRead)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
