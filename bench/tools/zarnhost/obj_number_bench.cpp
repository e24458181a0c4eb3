// The OBJ coordinate text: objNumberChars against std::to_chars at nine
// significant digits (the "%.9g" bytes both write), on the same million
// float-valued doubles, spread like a preview's points: both signs,
// magnitudes log-uniform from 1e-3 to 1e4, and a third on a 0.01 grid as in
// the big benchmark scene.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <vector>

#include "tools/zarnhost/obj_number.h"

namespace {

const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::vector<double> out;
    std::mt19937 random(1234u);
    std::uniform_real_distribution<double> decade(-3.0, 4.0);
    std::uniform_int_distribution<int> grid(0, 10000);
    for (int i = 0; i < 1000000; ++i) {
      double x = i % 3 == 2 ? grid(random) * 0.01 : std::pow(10.0, decade(random));
      if (random() & 1) x = -x;
      out.push_back(static_cast<float>(x));
    }
    return out;
  }();
  return v;
}

template <typename Format>
void formatAll(benchmark::State& state, Format format) {
  const std::vector<double>& v = values();
  char buf[64];
  for (auto _ : state) {
    size_t bytes = 0;
    for (double x : v) {
      const std::to_chars_result r = format(buf, buf + sizeof buf, x);
      bytes += static_cast<size_t>(r.ptr - buf);
      benchmark::DoNotOptimize(buf);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}

void BM_ObjNumberChars(benchmark::State& state) {
  formatAll(state, [](char* first, char* last, double x) { return zhost::cli::objNumberChars(first, last, x); });
}
BENCHMARK(BM_ObjNumberChars)->Unit(benchmark::kMillisecond);

void BM_ToCharsGeneral9(benchmark::State& state) {
  formatAll(state, [](char* first, char* last, double x) {
    return std::to_chars(first, last, x, std::chars_format::general, 9);
  });
}
BENCHMARK(BM_ToCharsGeneral9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
