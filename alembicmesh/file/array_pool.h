#pragma once
// The large arrays of freed builds, kept so that the next build fills them
// again instead of fresh memory: the C library (as the Windows heap) gives
// big blocks back to the system when they are freed, and a build then pays
// a page fault for every page it writes. Blocks from malloc, kept by their
// real size and the order they came in; the storage of freed builds
// (build_storage.h) says what is kept and locks it.

#include <cstdint>
#include <list>
#include <map>

class ArrayPool {
 public:
  // Smaller arrays are cheap to get afresh from the C library.
  static constexpr uint64_t kMinBytes = 64 * 1024;

  // What a block from malloc really holds: one handed out again for fewer
  // bytes than it has still holds them all.
  static uint64_t realSize(const void* block);

  ArrayPool() = default;
  ~ArrayPool() { clear(); }
  ArrayPool(const ArrayPool&) = delete;
  ArrayPool& operator=(const ArrayPool&) = delete;

  // A kept block of at least bytes and no more than half as large again,
  // taken out (*size: its real size); null when none is.
  void* take(uint64_t bytes, uint64_t* size);
  // Keeps block, of real size size, as the newest (age: the storage's count
  // of what it kept so far).
  void put(void* block, uint64_t size, uint64_t age);
  // The age of the oldest kept block; UINT64_MAX when none is.
  uint64_t oldestAge() const { return byAge_.empty() ? UINT64_MAX : byAge_.front().age; }
  // The oldest kept block, taken out (*size: its real size); null when none.
  void* takeOldest(uint64_t* size);
  uint64_t bytes() const { return bytes_; }
  // Frees every kept block.
  void clear();

 private:
  struct Block;
  typedef std::multimap<uint64_t, std::list<Block>::iterator> BySize;
  struct Block {
    void* data;
    uint64_t size;
    uint64_t age;
    BySize::iterator bySize;
  };
  void* remove(std::list<Block>::iterator it, uint64_t* size);

  std::list<Block> byAge_;  // oldest first
  BySize bySize_;
  uint64_t bytes_ = 0;
};
