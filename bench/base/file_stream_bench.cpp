// PFileStream reads straight through to the system: its chunked reads of a
// warm 256 MiB file against raw read() of the same chunks on one descriptor.
// The goal is parity: the stream adds a virtual call and a handle lookup per
// chunk, nothing per byte.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/streams/pfile_stream.h"

namespace {

const size_t kFileSize = 256u << 20;

// The test file, made once per run in the temporary folder and kept warm by
// one full read before timing.
const std::string& testFile() {
  static std::string path;
  if (!path.empty()) return path;
  const char* tmp = getenv("TMPDIR");
  path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarn_file_stream_bench.bin";
  FILE* f = fopen(path.c_str(), "rb");
  bool ok = false;
  if (f) {
    fseek(f, 0, SEEK_END);
    ok = static_cast<size_t>(ftell(f)) == kFileSize;
    fclose(f);
  }
  if (!ok) {
    f = fopen(path.c_str(), "wb");
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 131 + (i >> 9));
    for (size_t i = 0; f && i < kFileSize / block.size(); i++) fwrite(block.data(), 1, block.size(), f);
    if (f) fclose(f);
  }
  int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 20);
  while (fd >= 0 && read(fd, buf.data(), buf.size()) > 0) {
  }
  if (fd >= 0) close(fd);
  return path;
}

void BM_PFileStreamRead(benchmark::State& state) {
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  std::vector<char> buf(chunk);
  PFileStream s;
  if (s.openFile(testFile().c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 4) != 0) {
    state.SkipWithError("cannot open the test file");
    return;
  }
  size_t total = 0;
  for (auto _ : state) {
    s.seekSet(0);
    uint32_t done = 0;
    do {
      s.read(buf.data(), chunk, done);
      total += done;
    } while (done == chunk);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

void BM_RawRead(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  std::vector<char> buf(chunk);
  int fd = open(testFile().c_str(), O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("cannot open the test file");
    return;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  size_t total = 0;
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buf.data(), chunk)) > 0) total += static_cast<size_t>(n);
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

}  // namespace

BENCHMARK(BM_PFileStreamRead)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
