#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace zplat {

namespace {

// Smaller blocks mostly come out of pages the allocator already uses, where
// the call would only cost a system call.
constexpr size_t kMinimumBytes = size_t(16) << 10;

size_t pageSize() {
  static const size_t size = [] {
    const long s = sysconf(_SC_PAGESIZE);
    return s > 0 ? static_cast<size_t>(s) : size_t(4096);
  }();
  return size;
}

}  // namespace

void prefaultForWrite(void* begin, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (!begin || bytes < kMinimumBytes) return;
  // Every page holding a byte of the range is the caller's writable memory,
  // and populating changes no byte: the pages at both ends are taken whole,
  // so that the range's first and last writes do not fault either.
  const uintptr_t page = pageSize();
  const uintptr_t from = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes + page - 1) & ~(page - 1);
  // A kernel without it answers EINVAL: the writes then fault one by one.
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace zplat
