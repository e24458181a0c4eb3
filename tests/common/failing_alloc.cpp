#include "tests/common/failing_alloc.h"

#include <cstdlib>
#include <new>

namespace ztest {
int gFailNothrowIn = 0;
bool gFailNextArray = false;
std::atomic<long> gFailAnyAt{0};
std::atomic<long> gAllocCount{0};
std::atomic<std::size_t> gLargestRequest{0};
std::size_t gRefuseOver = 0;
}  // namespace ztest

namespace {
// Out of line, so that the compiler pairs every new with a delete and never
// sees malloc meet operator delete.
__attribute__((noinline)) void* allocate(std::size_t n) {
  const long at = ztest::gFailAnyAt.load(std::memory_order_relaxed);
  if (at > 0 && ztest::gAllocCount.fetch_add(1, std::memory_order_relaxed) + 1 == at) return nullptr;
  std::size_t largest = ztest::gLargestRequest.load(std::memory_order_relaxed);
  while (n > largest && !ztest::gLargestRequest.compare_exchange_weak(largest, n, std::memory_order_relaxed)) {
  }
  if (ztest::gRefuseOver && n > ztest::gRefuseOver) return nullptr;
  return std::malloc(n ? n : 1);
}
__attribute__((noinline)) void release(void* p) { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
  void* p = allocate(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) {
  if (ztest::gFailNextArray) {
    ztest::gFailNextArray = false;
    throw std::bad_alloc();
  }
  return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (ztest::gFailNothrowIn > 0 && --ztest::gFailNothrowIn == 0) return nullptr;
  return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
