// Evaluation speed: a time-dependent expression with noise (goal: a million
// evaluations per second or more), an interpolated Transform with 2 and with
// 100 keys, a literal ListVector of 1M vertices (shared, so the cost must not
// grow with the list), and a ZIPC ListVectorHex of 1M vertices read back from
// the scene file, with bare base64 + uncompress of the same payload measured
// beside it as the limit (goal: within 1.3x).
//
//   bench_evaluation_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/encoded_buffer.h"
#include "parser/calculation_visitor.h"
#include "parser/noise.h"
#include "tests/parser/eval/encoding_util.h"
#include "tests/parser/eval/eval_util.h"

namespace {

using etest::Scene;
using ZUtils::CalculationVisitor;
using ZUtils::PropertyAST;
using ZUtils::Value;

void evaluateLoop(benchmark::State& state, PropertyAST* p, double step) {
  double t = 0;
  Value out;
  for (auto _ : state) {
    CalculationVisitor v;
    v.setTime(t);
    v.evaluate(*p, out);
    benchmark::DoNotOptimize(out.fixed.number);
    t += step;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_NoiseExpression(benchmark::State& state) {
  Scene s("A a { p = 2*time() + sin(time())*noise(Vector(time(),0,0)); }");
  ZUtils::gradientNoise(ZUtils::Vector(0, 0, 0));  // tables filled before timing
  evaluateLoop(state, s.property("a", "p"), 0.001);
}
BENCHMARK(BM_NoiseExpression);

// The same expression computed directly: the floor of what evaluation adds.
void BM_NoiseExpressionDirect(benchmark::State& state) {
  ZUtils::gradientNoise(ZUtils::Vector(0, 0, 0));
  double t = 0;
  for (auto _ : state) {
    const double r = 2 * t + std::sin(t) * double(ZUtils::gradientNoise(ZUtils::Vector(float(t), 0, 0)));
    benchmark::DoNotOptimize(r);
    t += 0.001;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseExpressionDirect);

void BM_InterpolatedTransform(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  std::string text = "A a { p = interpolate(";
  for (int k = 0; k < keys; ++k) {
    const double angle = k * 0.05;
    char key[512];
    std::snprintf(key, sizeof key,
                  "%s(%d, Transform(Matrix(Vector(%.9g, %.9g, 0), Vector(%.9g, %.9g, 0), Vector(0, 0, 1)), "
                  "Vector(%d, 0, 0)))",
                  k ? ", " : "", k, std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), k);
    text += key;
  }
  text += "); }";
  Scene s(text);
  evaluateLoop(state, s.property("a", "p"), (keys - 1) / 997.0);
}
BENCHMARK(BM_InterpolatedTransform)->Arg(2)->Arg(100);

// A literal vector list node holding n vertices, as the grammar builds it.
void BM_LiteralListVector(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Scene s("A a { p = ListVector(); }");
  PropertyAST* p = s.property("a", "p");
  auto* node = static_cast<ZUtils::ListTypeExpressionAST<ZUtils::Vector>*>(p->expression);
  node->allocate(n);
  for (int i = 0; i < n; ++i) node->setElement(i, ZUtils::Vector(float(i), 1, 2));
  evaluateLoop(state, p, 0);
  state.counters["vertices"] = n;
}
BENCHMARK(BM_LiteralListVector)->Arg(10)->Arg(1000000);

std::string vertexBytes(int n) {
  std::vector<ZUtils::Vector> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float u = float(i % 1000) / 1000.0f, w = float(i / 1000) / 1000.0f;
    v[i] = ZUtils::Vector(std::cos(u * 6.2831853f) * (1 + w), std::sin(u * 6.2831853f) * (1 + w), w * 10.0f);
  }
  return etest::bytesOf(v.data(), v.size());
}

const int kVertices = 1000000;

void BM_ZipcListVectorHex(benchmark::State& state) {
  const std::string text = etest::zipc(vertexBytes(kVertices));
  Scene s("A a { p = ListVectorHex(\"" + text + "\"); }");
  PropertyAST* p = s.property("a", "p");
  Value out;
  for (auto _ : state) {
    CalculationVisitor v;
    v.evaluate(*p, out);
    benchmark::DoNotOptimize(out.vectorList.data);
  }
  if (out.vectorList.count != kVertices) state.SkipWithError("wrong vertex count");
  state.SetBytesProcessed(state.iterations() * int64_t(kVertices) * 12);
  state.counters["text_MB"] = text.size() / 1e6;
}
BENCHMARK(BM_ZipcListVectorHex)->Unit(benchmark::kMillisecond);

// The limit: base64 and uncompress of the same payload held in memory, into
// a buffer allocated beforehand.
void BM_BareBase64Uncompress(benchmark::State& state) {
  const std::string raw = vertexBytes(kVertices);
  const std::string text = etest::zipc(raw);
  const std::string payload = text.substr(20);
  std::string work(payload.size(), '\0');
  std::vector<unsigned char> out(raw.size());
  for (auto _ : state) {
    std::memcpy(&work[0], payload.data(), payload.size());
    const int k = base64Decode(&work[0], static_cast<int>(work.size()));
    uLongf n = out.size();
    if (uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(work.data()), static_cast<uLong>(k)) != Z_OK ||
        n != raw.size())
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kVertices) * 12);
}
BENCHMARK(BM_BareBase64Uncompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
