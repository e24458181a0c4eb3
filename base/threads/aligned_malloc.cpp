#include "base/threads/aligned_malloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr uintptr_t kAlignment = 128;
constexpr size_t kSlack = 256;
}  // namespace

void* alignedMalloc(size_t size) {
  if (size > SIZE_MAX - kSlack) return nullptr;
  void* start = std::malloc(size + kSlack);
  if (!start) return nullptr;
  uintptr_t raw = reinterpret_cast<uintptr_t>(start);
  uintptr_t aligned = (raw + sizeof(void*) + kAlignment - 1) & ~(kAlignment - 1);
  std::memcpy(reinterpret_cast<void*>(aligned - sizeof(void*)), &start, sizeof(void*));
  return reinterpret_cast<void*>(aligned);
}

void alignedFree(void* pointer) {
  if (!pointer) return;
  void* start;
  std::memcpy(&start, static_cast<char*>(pointer) - sizeof(void*), sizeof(void*));
  std::free(start);
}
