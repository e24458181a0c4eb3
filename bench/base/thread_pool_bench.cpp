// Worker pool costs: handing out an empty job, against making and joining
// std::threads per job; parallel-for overhead per item, against a serial loop.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/threads/multi_threaded_for.h"
#include "base/threads/thread_manager.h"

namespace {

class EmptyJob final : public ZUtils::MultiThreaded {
 public:
  int threadWork(std::atomic<int>*, std::atomic<int>*, int, int) override { return 0; }
  const char* getThreadName() override { return nullptr; }
};

void BM_RunJobEmpty(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  ZUtils::ThreadManager* m = newThreadManager();
  EmptyJob job;
  // Make the threads once; a pool that cannot run the job has nothing to measure.
  if (m->runJob(threads, &job, nullptr, 0) != 0) state.SkipWithError("the pool could not run the job");
  for (auto _ : state) {
    if (m->runJob(threads, &job, nullptr, 0) != 0) {
      state.SkipWithError("the pool could not run the job");
      break;
    }
  }
  deleteThreadManager(m);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunJobEmpty)->Arg(1)->Arg(2)->Arg(8)->UseRealTime();

void BM_StdThreadCreateJoin(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<std::thread> pool;
  pool.reserve(threads);
  std::atomic<int> sink{0};
  for (auto _ : state) {
    for (int i = 0; i < threads; ++i) pool.emplace_back([&sink] { sink.fetch_add(1, std::memory_order_relaxed); });
    for (auto& t : pool) t.join();
    pool.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdThreadCreateJoin)->Arg(1)->Arg(2)->Arg(8)->UseRealTime();

constexpr int kItems = 1000000;

class StoreJob final : public ZUtils::MultiThreadedFor {
 public:
  explicit StoreJob(int* out) : out_(out) {}
  void process(int item, std::atomic<int>*, int, int) override { out_[item] = item * 2; }
  const char* getThreadName() override { return nullptr; }

 private:
  int* out_;
};

void BM_ParallelForTrivialItems(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<int> out(kItems);
  ZUtils::ThreadManager* m = newThreadManager();
  StoreJob job(out.data());
  for (auto _ : state) {
    if (job.run(m, kItems, threads, nullptr, 0) != 0) {
      state.SkipWithError("the pool could not run the items");
      break;
    }
    benchmark::ClobberMemory();
  }
  deleteThreadManager(m);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ParallelForTrivialItems)->Arg(1)->Arg(2)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SerialLoop(benchmark::State& state) {
  std::vector<int> out(kItems);
  for (auto _ : state) {
    int* p = out.data();
    for (int i = 0; i < kItems; ++i) {
      p[i] = i * 2;
      benchmark::ClobberMemory();  // keep it a loop of single stores, as the items are
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SerialLoop)->Unit(benchmark::kMillisecond);

// The same virtual item call, without the pool: what the pool itself adds.
void BM_SerialVirtualItems(benchmark::State& state) {
  std::vector<int> out(kItems);
  StoreJob job(out.data());
  ZUtils::MultiThreadedFor* f = &job;
  benchmark::DoNotOptimize(f);
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) f->process(i, nullptr, 0, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SerialVirtualItems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
