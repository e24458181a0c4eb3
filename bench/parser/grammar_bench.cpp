// Parse throughput (preprocessor, lexer and grammar into a syntax tree, no
// evaluation) on the generated ~300 MB literal scene, with the peak memory
// of the parse beside the file size, with the literal lists scanned straight
// from the blocks (fast:1) and read through the tokens (fast:0). The lexer
// alone is measured beside them.
//
//   bench_grammar_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>

#include "bench_scene.h"
#include "parser/program_ast.h"
#include "parser/scene_grammar.h"
#include "parser/testing/list_fast_path.h"

namespace {

std::string g_path;
int64_t g_size = 0;

// Resident-set figures of this process, in bytes (0 when unavailable).
int64_t statusField(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::atoll(line.c_str() + n + 1) * 1024;
  }
  return 0;
}

// Resets the peak resident size to the current one.
void resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

void BM_Lex(benchmark::State& state) {
  for (auto _ : state) {
    Preprocessor pp;
    if (!pp.open(g_path.c_str(), nullptr)) {
      state.SkipWithError("cannot open the scene");
      return;
    }
    SceneLexer lexer(&pp);
    Token t;
    do {
      lexer.nextToken(t);
    } while (!t.isEndOfInput());
  }
  state.SetBytesProcessed(g_size * static_cast<int64_t>(state.iterations()));
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(g_size) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_Parse(benchmark::State& state) {
  struct FastPath {
    explicit FastPath(bool on) : was(ZUtils::listFastPath()) { ZUtils::setListFastPath(on); }
    ~FastPath() { ZUtils::setListFastPath(was); }
    bool was;
  } setting(state.range(0) != 0);
  double peakRatio = 0.0;
  int objects = 0;
  for (auto _ : state) {
    resetPeak();
    const int64_t base = statusField("VmRSS:");
    Preprocessor pp;
    if (!pp.open(g_path.c_str(), nullptr)) {
      state.SkipWithError("cannot open the scene");
      return;
    }
    SceneLexer lexer(&pp);
    ZUtils::SceneGrammar grammar(&lexer, nullptr, false, 0);
    ZUtils::ProgramAST* program = grammar.parseProgram();
    if (!program) {
      state.SkipWithError(grammar.getErrorInfo().message.ptr());
      return;
    }
    const int64_t peak = statusField("VmHWM:");
    if (peak > 0 && peak - base > 0) {
      const double r = static_cast<double>(peak - base) / static_cast<double>(g_size);
      if (r > peakRatio) peakRatio = r;
    }
    objects = program->objectCount;
    program->release();
  }
  state.SetBytesProcessed(g_size * static_cast<int64_t>(state.iterations()));
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(g_size) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["peak/file"] = peakRatio;
  state.counters["objects"] = objects;
}

BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Parse)->ArgName("fast")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench_scene::runOnScene(argc, argv, &g_path, &g_size); }
