#pragma once
// PoolAllocator<T>: fixed-size nodes from a Sequence, with a free list of
// returned nodes reused last-in first-out. A free node holds the link to the
// next free one in its first pointer-sized word, and that word is cleared
// when the node is handed out again; nothing else in a node is touched.
// Memory goes back only all at once (freeAll or destruction).
// No operation takes a lock: the owner serialises access.

#include <cstring>

#include "base/containers/sequence.h"
#include "base/threads/critical_section.h"

template <class T>
class PoolAllocator {
  static_assert(sizeof(T) >= sizeof(void*), "pool nodes hold a link in their first word");

 public:
  static const int kBlockSize = 1000;

  PoolAllocator()
      : allocated(0), freeCount(0), nodes(kBlockSize), freeList(nullptr), lock(CriticalSection::kDefaultSpin) {}
  ~PoolAllocator() { freeAll(); }

  PoolAllocator(const PoolAllocator&) = delete;
  PoolAllocator& operator=(const PoolAllocator&) = delete;

  T* alloc() {
    T* node;
    if (freeList) {
      node = freeList;
      freeList = linkOf(node);
      --freeCount;
    } else {
      node = nodes.newElement();  // may throw; nothing changed then
      ++allocated;
    }
    setLink(node, nullptr);
    return node;
  }

  void release(T* node) {
    setLink(node, freeList);
    freeList = node;
    ++freeCount;
  }

  void freeAll() {
    nodes.freeAll(false);
    freeList = nullptr;
    allocated = 0;
    freeCount = 0;
  }

  // Nodes handed out and not returned.
  int inUse() const { return allocated - freeCount; }
  uint64_t getMemUsage() { return nodes.getMemUsage(); }

  int allocated;  // taken from the sequence since construction or freeAll
  int freeCount;  // on the free list

 private:
  static T* linkOf(T* node) {
    T* next;
    std::memcpy(&next, static_cast<const void*>(node), sizeof(next));
    return next;
  }
  static void setLink(T* node, T* link) { std::memcpy(static_cast<void*>(node), &link, sizeof(link)); }

  Sequence<T> nodes;
  T* freeList;
  CriticalSection lock;  // kept with the pool for its owners; never entered here
};
