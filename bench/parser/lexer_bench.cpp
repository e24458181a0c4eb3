// Lex-only throughput on a generated literal scene of about 300 MB: 20 meshes
// of 250k Vector(x, y, z) items and 125k int triples. Beside it, the limits:
// a raw block read of the same file, and a std::from_chars scan of the same
// numbers held in memory. The scene is generated into /tmp on first use and
// reused afterwards; it is never part of the repository.
//
//   bench_lexer_bench [--benchmark_filter=...]
//   ZARN_LEXER_BENCH_FILE=/path/to/file.scn overrides the location.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/streams/pfile_stream.h"
#include "bench_scene.h"
#include "parser/number_text.h"
#include "parser/preprocessor.h"
#include "parser/scene_lexer.h"

namespace {

std::string g_path;
int64_t g_size = 0;

void setCounters(benchmark::State& state, int64_t bytes, int64_t items) {
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(items);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// Limit 1: the file read in the preprocessor's 5 MB blocks, nothing else.
void BM_RawBlockRead(benchmark::State& state) {
  std::string buffer(IncludeRecord::kBufferSize, '\0');
  int64_t total = 0;
  for (auto _ : state) {
    PFileStream s;
    if (s.openFile(g_path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0) != 0) {
      state.SkipWithError("cannot open the scene");
      return;
    }
    uint32_t done = 0;
    uint64_t checksum = 0;
    do {
      if (s.read(&buffer[0], IncludeRecord::kBufferSize, done) != 0) break;
      total += done;
      checksum += done ? static_cast<unsigned char>(buffer[done - 1]) : 0;
    } while (done > 0);
    benchmark::DoNotOptimize(checksum);
    s.close();
  }
  setCounters(state, total, 0);
}

// Limit 2: every number of the scene converted by std::from_chars, the text
// already in memory.
void BM_FromCharsScan(benchmark::State& state) {
  std::string text(static_cast<size_t>(g_size), '\0');
  {
    FILE* f = std::fopen(g_path.c_str(), "rb");
    if (!f || std::fread(&text[0], 1, text.size(), f) != text.size()) {
      if (f) std::fclose(f);
      state.SkipWithError("cannot read the scene");
      return;
    }
    std::fclose(f);
  }
  int64_t numbers = 0;
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    double sum = 0.0;
    while (p < end) {
      const char c = *p;
      if ((c >= '0' && c <= '9') || c == '-') {
        double v = 0.0;
        std::from_chars_result r = std::from_chars(p, end, v);
        if (r.ptr == p) {
          ++p;
          continue;
        }
        sum += v;
        ++numbers;
        p = r.ptr;
      } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
        // skip identifiers, whose digits are not numbers
        while (p < end &&
               ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_' || (*p >= '0' && *p <= '9')))
          ++p;
      } else {
        ++p;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  setCounters(state, g_size * static_cast<int64_t>(state.iterations()), numbers);
}

// The lexer over the preprocessor, from the file: every token of the scene.
void BM_Lex(benchmark::State& state) {
  int64_t tokens = 0;
  for (auto _ : state) {
    Preprocessor pp;
    if (!pp.open(g_path.c_str(), nullptr)) {
      state.SkipWithError("cannot open the scene");
      return;
    }
    SceneLexer lexer(&pp);
    Token t;
    for (;;) {
      lexer.nextToken(t);
      if (t.isEndOfInput()) break;
      ++tokens;
    }
    benchmark::DoNotOptimize(t.kind);
  }
  setCounters(state, g_size * static_cast<int64_t>(state.iterations()), tokens);
}

// The lexer with every number token converted as the grammar will do it.
void BM_LexAndConvert(benchmark::State& state) {
  int64_t tokens = 0;
  for (auto _ : state) {
    Preprocessor pp;
    if (!pp.open(g_path.c_str(), nullptr)) {
      state.SkipWithError("cannot open the scene");
      return;
    }
    SceneLexer lexer(&pp);
    Token t;
    double sum = 0.0;
    for (;;) {
      lexer.nextToken(t);
      if (t.isEndOfInput()) break;
      if (t.kind == TOKEN_NUMBER) sum += ZUtils::numberFromText(t.text());
      ++tokens;
    }
    benchmark::DoNotOptimize(sum);
  }
  setCounters(state, g_size * static_cast<int64_t>(state.iterations()), tokens);
}

BENCHMARK(BM_RawBlockRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FromCharsScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LexAndConvert)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return bench_scene::runOnScene(argc, argv, &g_path, &g_size); }
