// PoolAllocator against new/delete for small nodes, and lookup3 throughput.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/containers/lookup3.h"
#include "base/containers/pool_allocator.h"

namespace {

struct Node {
  Node* next;
  int key;
  int value;
};

// Take n nodes, give them all back, take them again (the free list at work).
void BM_Pool_AllocRelease(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  std::vector<Node*> held(static_cast<size_t>(n));
  PoolAllocator<Node> pool;
  for (auto _ : st) {
    for (int i = 0; i < n; ++i) {
      Node* p = pool.alloc();
      p->key = i;
      held[static_cast<size_t>(i)] = p;
    }
    for (int i = 0; i < n; ++i) pool.release(held[static_cast<size_t>(i)]);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}
void BM_NewDelete_AllocRelease(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  std::vector<Node*> held(static_cast<size_t>(n));
  for (auto _ : st) {
    for (int i = 0; i < n; ++i) {
      Node* p = new Node;
      p->key = i;
      held[static_cast<size_t>(i)] = p;
    }
    for (int i = 0; i < n; ++i) delete held[static_cast<size_t>(i)];
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

// A fresh pool each round: block allocation included, memory given back at once.
void BM_Pool_FreshFill(benchmark::State& st) {
  const int n = static_cast<int>(st.range(0));
  for (auto _ : st) {
    PoolAllocator<Node> pool;
    for (int i = 0; i < n; ++i) pool.alloc()->key = i;
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

void BM_Lookup3(benchmark::State& st) {
  std::string data(static_cast<size_t>(st.range(0)), 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  uint32_t h = 0;
  for (auto _ : st) {
    h = lookup3::hashlittle(data.data(), data.size(), h);
    benchmark::DoNotOptimize(h);
  }
  st.SetBytesProcessed(st.iterations() * st.range(0));
}

BENCHMARK(BM_Pool_AllocRelease)->Arg(1000)->Arg(100000);
BENCHMARK(BM_NewDelete_AllocRelease)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Pool_FreshFill)->Arg(100000);
BENCHMARK(BM_Lookup3)->Arg(16)->Arg(24)->Arg(64)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
