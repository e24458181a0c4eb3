// Small reads through PBufferedStream (4096-byte blocks over a PFileStream,
// as the image readers use it) against fread with the C library's own
// buffer, over a warm 32 MiB file. Each block load costs the buffered stream
// a seek and a read of the inner stream.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/streams/pbuffered_stream.h"
#include "base/streams/pfile_stream.h"

namespace {

const size_t kFileSize = 32u << 20;

const std::string& testFile() {
  static std::string path;
  if (!path.empty()) return path;
  const char* tmp = getenv("TMPDIR");
  path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarn_buffered_stream_bench.bin";
  FILE* f = fopen(path.c_str(), "wb");
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 7 + (i >> 11));
  for (size_t i = 0; f && i < kFileSize / block.size(); i++) fwrite(block.data(), 1, block.size(), f);
  if (f) fclose(f);
  return path;
}

void BM_PBufferedStreamSmallReads(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  char buf[256];
  PFileStream file;
  if (file.openFile(testFile().c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0) != 0) {
    state.SkipWithError("cannot open the test file");
    return;
  }
  size_t total = 0;
  for (auto _ : state) {
    PBufferedStream s(PBufferedStream::kRead, &file, 4096);
    uint32_t done = 0;
    unsigned sum = 0;
    do {
      s.read(buf, size, done);
      sum += static_cast<unsigned char>(buf[0]);
      total += done;
    } while (done == size);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_FreadSmallReads(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  char buf[256];
  FILE* f = fopen(testFile().c_str(), "rb");
  if (!f) {
    state.SkipWithError("cannot open the test file");
    return;
  }
  size_t total = 0;
  for (auto _ : state) {
    rewind(f);
    size_t n;
    unsigned sum = 0;
    while ((n = fread(buf, 1, size, f)) == size) {
      sum += static_cast<unsigned char>(buf[0]);
      total += n;
    }
    total += n;
    benchmark::DoNotOptimize(sum);
  }
  fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

}  // namespace

BENCHMARK(BM_PBufferedStreamSmallReads)->Arg(4)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadSmallReads)->Arg(4)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
