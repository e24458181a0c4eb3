// Decoding of encoded scene buffers against their limits: decodeZipBuffer
// against zlib's uncompress alone (the same compressed bytes into a ready
// buffer), and the text decoders against memcpy of the same text.
//
// Throughput is counted in compressed bytes (K) for the zlib pair, so their
// figures compare directly, and in text characters for the text decoders.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/encoded_buffer.h"
#include "tests/base/test_encoder.h"

namespace {

enum DataKind { kMeshVertices = 0, kNoise = 1, kRepetitive = 2 };

const char* kindName(int kind) {
  switch (kind) {
    case kMeshVertices: return "mesh";
    case kNoise: return "noise";
    default: return "repetitive";
  }
}

// About 4 MB of decoded data of the given kind.
std::vector<unsigned char> makeData(int kind) {
  const size_t n = 4u << 20;
  std::vector<unsigned char> d(n);
  std::mt19937 rng(7);
  if (kind == kMeshVertices) {
    // A wavy grid of float vertices, as vertex lists are stored.
    const size_t count = n / 12;
    const int side = int(std::sqrt(double(count)));
    for (size_t i = 0; i < count; ++i) {
      const float v[3] = {float(i % side) * 0.1f, std::sin(float(i) * 0.001f), float(i / side) * 0.1f};
      std::memcpy(&d[i * 12], v, 12);
    }
  } else if (kind == kNoise) {
    for (auto& b : d) b = (unsigned char)rng();
  } else {
    const char* words[] = {"Node ", "transform", "=", "Transform(", "Matrix(", "Vector(", "0, ", "1, ", ");\n"};
    size_t i = 0;
    while (i < n) {
      const char* w = words[rng() % 9];
      for (; *w && i < n; ++w) d[i++] = (unsigned char)*w;
    }
  }
  return d;
}

struct Prepared {
  std::vector<unsigned char> data;
  std::vector<unsigned char> compressed;
  std::string zipc, zipb;
};

const Prepared& prepared(int kind) {
  static Prepared p[3];
  if (p[kind].data.empty()) {
    p[kind].data = makeData(kind);
    p[kind].compressed = enctest::zcompress(p[kind].data);
    p[kind].zipc = enctest::encode(p[kind].data, true);
    p[kind].zipb = enctest::encode(p[kind].data, false);
  }
  return p[kind];
}

void BM_Uncompress(benchmark::State& state) {
  const Prepared& p = prepared(int(state.range(0)));
  std::vector<unsigned char> out(p.data.size());
  for (auto _ : state) {
    uLongf n = uLongf(out.size());
    const int rc = uncompress(out.data(), &n, p.compressed.data(), uLong(p.compressed.size()));
    if (rc != Z_OK) state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.compressed.size()));
  state.SetLabel(kindName(int(state.range(0))));
}

void decodeZip(benchmark::State& state, bool zipc) {
  const Prepared& p = prepared(int(state.range(0)));
  const std::string& text = zipc ? p.zipc : p.zipb;
  std::vector<char> work(text.begin(), text.end());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), text.data(), text.size());  // decoding overwrites the payload
    RefArray<char> a(work.data(), int(work.size()));
    state.ResumeTiming();
    ErrorChain e = ZUtils::decodeZipBuffer(a);
    if (!e.isEmpty()) state.SkipWithError(e.head()->message);
    // Passed as a value: the lvalue form of DoNotOptimize miscompiles with g++ 12.
    benchmark::DoNotOptimize(static_cast<const void*>(a.data));
    a.release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.compressed.size()));
  state.SetLabel(kindName(int(state.range(0))));
}

void BM_DecodeZipBufferZIPC(benchmark::State& state) { decodeZip(state, true); }
void BM_DecodeZipBufferZIPB(benchmark::State& state) { decodeZip(state, false); }

// The text decoders on the 4 MB noise payload (the text of incompressible data).
void BM_Base64Decode(benchmark::State& state) {
  const std::string text = enctest::base64(prepared(kNoise).data);
  std::vector<char> work(text.begin(), text.end());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), text.data(), text.size());
    state.ResumeTiming();
    benchmark::DoNotOptimize(base64Decode(work.data(), int(work.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Str2Hex(benchmark::State& state) {
  const std::string text = enctest::base41(prepared(kNoise).data);
  std::vector<unsigned short> out(text.size() / 3);
  for (auto _ : state) {
    ErrorChain e = ZUtils::str2hex(text.data(), int(text.size()), out.data(), int(out.size() * 2));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const std::string text = enctest::base64(prepared(kNoise).data);
  std::vector<char> out(text.size());
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK(BM_Uncompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeZipBufferZIPC)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeZipBufferZIPB)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Str2Hex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
