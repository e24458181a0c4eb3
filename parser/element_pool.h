#pragma once
// Process-wide pools of syntax-tree nodes. Each pooled class T exists as
// PoolElement<T> and comes from one ElementPool<T>: blocks of 1000 elements
// built in advance, and a free list of returned elements reused last in,
// first out. An element is not destroyed when it is returned: its strings
// stay referenced until it is taken again and overwritten.
//
// The pools take no lock; everything that takes or returns pooled elements
// (parsing, merging, releasing trees) runs on one thread at a time. A pool is
// created on first use and lives until the process ends, so a tree released
// late (by a static owner during shutdown) still finds its pool.

#include "base/containers/sequence.h"

namespace ZUtils {

template <class T>
class PoolElement : public T {
 public:
  PoolElement() : link(nullptr) {}
  PoolElement* link;  // next free element; null while in use
};

template <class T>
class ElementPool {
 public:
  static const int kBlockSize = 1000;

  static ElementPool& instance() {
    static ElementPool* pool = new ElementPool();
    return *pool;
  }

  // An element ready to be filled: fields keep what they held (the initial
  // state of a fresh slot, or what the previous user left).
  PoolElement<T>* allocate() {
    PoolElement<T>* e;
    if (freeList_) {
      e = freeList_;
      freeList_ = e->link;
    } else {
      e = elements_.newElement();
    }
    e->link = nullptr;
    ++liveCount_;
    return e;
  }

  // Gives an element back; its children were released by the caller.
  void release(T* element) {
    PoolElement<T>* e = static_cast<PoolElement<T>*>(element);
    --liveCount_;
    e->link = freeList_;
    freeList_ = e;
  }

  int liveCount() const { return liveCount_; }
  // Slots handed out from blocks so far (free-list reuse does not count).
  int slotsUsed() const { return elements_.getCount(); }
  int blockCount() const {
    int n = 0;
    for (auto* b = elements_.getFirstBlock(); b; b = b->next) ++n;
    return n;
  }
  const PoolElement<T>* firstFree() const { return freeList_; }

 private:
  ElementPool() : freeList_(nullptr), liveCount_(0), elements_(kBlockSize) {}
  ~ElementPool() {}  // never run: the pool lives until the process ends

  PoolElement<T>* freeList_;
  int liveCount_;
  Sequence<PoolElement<T>> elements_;
};

// Shorthands used by the node factories and releases.
template <class T>
inline PoolElement<T>* poolAllocate() {
  return ElementPool<T>::instance().allocate();
}

template <class T>
inline void poolRelease(T* element) {
  ElementPool<T>::instance().release(element);
}

}  // namespace ZUtils
