// HashMap against std::unordered_map: insert, find hit, find miss and remove,
// with scene-style string keys ("Type\tName") and with int keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/containers/hash_map.h"

namespace {

const std::vector<std::string>& keys(int n) {
  static std::unordered_map<int, std::vector<std::string>> cache;
  auto& v = cache[n];
  if (v.empty()) {
    static const char* types[] = {"Node", "GeomStaticMesh", "MtlSingleBRDF", "BitmapBuffer", "TexBitmap"};
    v.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v.push_back(std::string(types[i % 5]) + "\tobject_" + std::to_string(i * 7919));
    std::shuffle(v.begin(), v.end(), std::mt19937(1));
  }
  return v;
}

const std::vector<std::string>& missKeys(int n) {
  static std::unordered_map<int, std::vector<std::string>> cache;
  auto& v = cache[n];
  if (v.empty()) {
    for (int i = 0; i < n; ++i) v.push_back("Node\tmissing_" + std::to_string(i));
  }
  return v;
}

const std::vector<int>& intKeys(int n) {
  static std::unordered_map<int, std::vector<int>> cache;
  auto& v = cache[n];
  if (v.empty()) {
    std::mt19937 rng(2);
    for (int i = 0; i < n; ++i) v.push_back(static_cast<int>(rng() & 0x7fffffff));
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    std::shuffle(v.begin(), v.end(), rng);
  }
  return v;
}

// ---- string keys

void BM_Str_Insert_HashMap(benchmark::State& st) {
  const auto& k = keys(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    HashMap<const char*, int> m;
    for (size_t i = 0; i < k.size(); ++i) m.insert(k[i].c_str(), static_cast<int>(i));
    benchmark::DoNotOptimize(m.getCount());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}
void BM_Str_Insert_Std(benchmark::State& st) {
  const auto& k = keys(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    std::unordered_map<std::string, int> m;
    for (size_t i = 0; i < k.size(); ++i) m.emplace(k[i], static_cast<int>(i));
    benchmark::DoNotOptimize(m.size());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}

void BM_Str_FindHit_HashMap(benchmark::State& st) {
  const auto& k = keys(static_cast<int>(st.range(0)));
  HashMap<const char*, int> m;
  for (size_t i = 0; i < k.size(); ++i) m.insert(k[i].c_str(), static_cast<int>(i));
  for (auto _ : st) {
    int64_t sum = 0;
    for (const auto& s : k) sum += *m.find(s.c_str()).value();
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}
void BM_Str_FindHit_Std(benchmark::State& st) {
  const auto& k = keys(static_cast<int>(st.range(0)));
  std::unordered_map<std::string, int> m;
  for (size_t i = 0; i < k.size(); ++i) m.emplace(k[i], static_cast<int>(i));
  for (auto _ : st) {
    int64_t sum = 0;
    for (const auto& s : k) sum += m.find(s)->second;
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}

void BM_Str_FindMiss_HashMap(benchmark::State& st) {
  int n = static_cast<int>(st.range(0));
  const auto& k = keys(n);
  const auto& miss = missKeys(n);
  HashMap<const char*, int> m;
  for (size_t i = 0; i < k.size(); ++i) m.insert(k[i].c_str(), static_cast<int>(i));
  for (auto _ : st) {
    int hits = 0;
    for (const auto& s : miss) hits += m.find(s.c_str()) != m.end();
    benchmark::DoNotOptimize(hits);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(miss.size()));
}
void BM_Str_FindMiss_Std(benchmark::State& st) {
  int n = static_cast<int>(st.range(0));
  const auto& k = keys(n);
  const auto& miss = missKeys(n);
  std::unordered_map<std::string, int> m;
  for (size_t i = 0; i < k.size(); ++i) m.emplace(k[i], static_cast<int>(i));
  for (auto _ : st) {
    int hits = 0;
    for (const auto& s : miss) hits += m.find(s) != m.end();
    benchmark::DoNotOptimize(hits);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(miss.size()));
}

// Remove every key (the map shrinks step by step as it empties); the fill is
// not timed.
void BM_Str_Remove_HashMap(benchmark::State& st) {
  const auto& k = keys(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    st.PauseTiming();
    auto* m = new HashMap<const char*, int>;
    for (size_t i = 0; i < k.size(); ++i) m->insert(k[i].c_str(), static_cast<int>(i));
    st.ResumeTiming();
    for (const auto& s : k) m->remove(s.c_str());
    st.PauseTiming();
    delete m;
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}
void BM_Str_Remove_Std(benchmark::State& st) {
  const auto& k = keys(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    st.PauseTiming();
    auto* m = new std::unordered_map<std::string, int>;
    for (size_t i = 0; i < k.size(); ++i) m->emplace(k[i], static_cast<int>(i));
    st.ResumeTiming();
    for (const auto& s : k) m->erase(s);
    st.PauseTiming();
    delete m;
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}

// ---- int keys

void BM_Int_Insert_HashMap(benchmark::State& st) {
  const auto& k = intKeys(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    HashMap<int, int> m;
    for (size_t i = 0; i < k.size(); ++i) m.insert(k[i], static_cast<int>(i));
    benchmark::DoNotOptimize(m.getCount());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}
void BM_Int_Insert_Std(benchmark::State& st) {
  const auto& k = intKeys(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    std::unordered_map<int, int> m;
    for (size_t i = 0; i < k.size(); ++i) m.emplace(k[i], static_cast<int>(i));
    benchmark::DoNotOptimize(m.size());
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}

void BM_Int_FindHit_HashMap(benchmark::State& st) {
  const auto& k = intKeys(static_cast<int>(st.range(0)));
  HashMap<int, int> m;
  for (size_t i = 0; i < k.size(); ++i) m.insert(k[i], static_cast<int>(i));
  for (auto _ : st) {
    int64_t sum = 0;
    for (int key : k) sum += *m.find(key).value();
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}
void BM_Int_FindHit_Std(benchmark::State& st) {
  const auto& k = intKeys(static_cast<int>(st.range(0)));
  std::unordered_map<int, int> m;
  for (size_t i = 0; i < k.size(); ++i) m.emplace(k[i], static_cast<int>(i));
  for (auto _ : st) {
    int64_t sum = 0;
    for (int key : k) sum += m.find(key)->second;
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}

void BM_Int_FindMiss_HashMap(benchmark::State& st) {
  const auto& k = intKeys(static_cast<int>(st.range(0)));
  HashMap<int, int> m;
  for (size_t i = 0; i < k.size(); ++i) m.insert(k[i], static_cast<int>(i));
  for (auto _ : st) {
    int hits = 0;
    for (int key : k) hits += m.find(-1 - key) != m.end();  // keys are non-negative
    benchmark::DoNotOptimize(hits);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}
void BM_Int_FindMiss_Std(benchmark::State& st) {
  const auto& k = intKeys(static_cast<int>(st.range(0)));
  std::unordered_map<int, int> m;
  for (size_t i = 0; i < k.size(); ++i) m.emplace(k[i], static_cast<int>(i));
  for (auto _ : st) {
    int hits = 0;
    for (int key : k) hits += m.find(-1 - key) != m.end();
    benchmark::DoNotOptimize(hits);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}

void BM_Int_Remove_HashMap(benchmark::State& st) {
  const auto& k = intKeys(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    st.PauseTiming();
    auto* m = new HashMap<int, int>;
    for (size_t i = 0; i < k.size(); ++i) m->insert(k[i], static_cast<int>(i));
    st.ResumeTiming();
    for (int key : k) m->remove(key);
    st.PauseTiming();
    delete m;
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}
void BM_Int_Remove_Std(benchmark::State& st) {
  const auto& k = intKeys(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    st.PauseTiming();
    auto* m = new std::unordered_map<int, int>;
    for (size_t i = 0; i < k.size(); ++i) m->emplace(k[i], static_cast<int>(i));
    st.ResumeTiming();
    for (int key : k) m->erase(key);
    st.PauseTiming();
    delete m;
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(k.size()));
}

#define SIZES ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Str_Insert_HashMap) SIZES;
BENCHMARK(BM_Str_Insert_Std) SIZES;
BENCHMARK(BM_Str_FindHit_HashMap) SIZES;
BENCHMARK(BM_Str_FindHit_Std) SIZES;
BENCHMARK(BM_Str_FindMiss_HashMap) SIZES;
BENCHMARK(BM_Str_FindMiss_Std) SIZES;
BENCHMARK(BM_Str_Remove_HashMap) SIZES;
BENCHMARK(BM_Str_Remove_Std) SIZES;
BENCHMARK(BM_Int_Insert_HashMap) SIZES;
BENCHMARK(BM_Int_Insert_Std) SIZES;
BENCHMARK(BM_Int_FindHit_HashMap) SIZES;
BENCHMARK(BM_Int_FindHit_Std) SIZES;
BENCHMARK(BM_Int_FindMiss_HashMap) SIZES;
BENCHMARK(BM_Int_FindMiss_Std) SIZES;
BENCHMARK(BM_Int_Remove_HashMap) SIZES;
BENCHMARK(BM_Int_Remove_Std) SIZES;

}  // namespace

BENCHMARK_MAIN();
