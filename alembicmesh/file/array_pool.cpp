/*
 * Keeps freed large blocks in two views of the same entries: a list in the order they came and a
 * size-ordered multimap whose entries point into the list, each list entry holding its own map
 * iterator back, so that a block found by either view is erased from both in one step by remove.
 * take searches by size, takeOldest by age, and remove keeps bytes_ the sum of the kept sizes.
 * While kept, a block is marked unusable to the address sanitizer and marked usable again when
 * handed out or freed.
 */
#include "alembicmesh/file/array_pool.h"

#include <cstdlib>
#include <iterator>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZARN_ARRAY_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARN_ARRAY_POOL_ASAN 1
#endif
#endif
#ifdef ZARN_ARRAY_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Kept arrays belong to no build: a build that still read one after it was
// freed would read another build's data, which the sanitizer is told to
// refuse as it refuses freed memory.
void markUsable(void* p, uint64_t n, bool usable) {
#ifdef ZARN_ARRAY_POOL_ASAN
  if (usable) {
    ASAN_UNPOISON_MEMORY_REGION(p, static_cast<size_t>(n));
  } else {
    ASAN_POISON_MEMORY_REGION(p, static_cast<size_t>(n));
  }
#else
  (void)p;
  (void)n;
  (void)usable;
#endif
}

}  // namespace

uint64_t ArrayPool::realSize(const void* block) {
#ifdef _WIN32
  return _msize(const_cast<void*>(block));
#else
  return malloc_usable_size(const_cast<void*>(block));
#endif
}

void* ArrayPool::take(uint64_t bytes, uint64_t* size) {
  const BySize::iterator found = bySize_.lower_bound(bytes);
  // lower_bound gives the smallest kept block of at least bytes; if its surplus passes half the
  // request no larger one can pass either. For 100000 bytes asked, a block of 150000 is handed out
  // and one of 150001 is not.
  if (found == bySize_.end() || found->first - bytes > bytes / 2) return nullptr;
  void* data = remove(found->second, size);
  // Only the bytes asked for are marked usable, although *size reports the block's real size.
  markUsable(data, bytes, true);
  return data;
}

void ArrayPool::put(void* block, uint64_t size, uint64_t age) {
  markUsable(block, size, false);
  byAge_.push_back(Block{block, size, age, BySize::iterator()});
  const std::list<Block>::iterator it = std::prev(byAge_.end());
  // The map entry can only be made once the list entry exists to point at; list iterators stay
  // valid while other blocks come and go, which the map relies on.
  it->bySize = bySize_.emplace(size, it);
  bytes_ += size;
}

void* ArrayPool::takeOldest(uint64_t* size) {
  if (byAge_.empty()) return nullptr;
  void* data = remove(byAge_.begin(), size);
  markUsable(data, *size, true);
  return data;
}

void* ArrayPool::remove(std::list<Block>::iterator it, uint64_t* size) {
  void* data = it->data;
  *size = it->size;
  bytes_ -= it->size;
  bySize_.erase(it->bySize);
  byAge_.erase(it);
  return data;
}

void ArrayPool::clear() {
  for (const Block& b : byAge_) {
    // Marked usable again before going back to the C library, which may hand the address out
    // afresh.
    markUsable(b.data, b.size, true);
    std::free(b.data);
  }
  byAge_.clear();
  bySize_.clear();
  bytes_ = 0;
}
