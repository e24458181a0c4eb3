// Parsing metadata blocks of growing length: pieces without a value, and
// distinct keys (each checked against the keys before it). Parsing is
// linear when the time per piece stays flat from the shortest block to the
// longest (the fitted complexity is O(N)); a quadratic parse, as once, spends
// 64 times as long per piece on the longest block as on the shortest.
#include "abc/abca/metadata.h"

#include <benchmark/benchmark.h>

#include <string>

using zabc::AbcA::MetaData;

namespace {

std::string noValues(int pieces)
{
    std::string text;
    for (int i = 0; i < pieces; ++i)
        text += "ab;";
    return text;
}

std::string distinctKeys(int pieces)
{
    std::string text;
    for (int i = 0; i < pieces; ++i)
        text += "k" + std::to_string(i) + "=;";
    return text + "k7=again";
}

void run(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        MetaData md = MetaData::parse(text);
        benchmark::DoNotOptimize(md);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MetaDataNoValues(benchmark::State& state)
{
    run(state, noValues(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_MetaDataNoValues)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity();

void BM_MetaDataDistinctKeys(benchmark::State& state)
{
    run(state, distinctKeys(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_MetaDataDistinctKeys)->RangeMultiplier(4)->Range(1 << 12, 1 << 18)->Complexity();

} // namespace

BENCHMARK_MAIN();
