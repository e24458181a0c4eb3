#pragma once
// Process-wide pools of syntax-tree nodes. Each pooled class T exists as
// PoolElement<T> and comes from one ElementPool<T>: blocks of 1000 elements
// built in advance, and a free list of returned elements reused last in,
// first out. An element is not destroyed when it is returned: its strings
// stay referenced until it is taken again and overwritten.
//
// The pools take no lock; everything that takes or returns pooled elements
// (parsing, merging, releasing trees) runs on one thread at a time. A pool is
// created on first use. It is freed only by releaseUnusedElementPools(), and
// only when none of its elements is in use; a pool used again after that is
// created anew. So a tree released late (by a static owner during shutdown)
// always finds its pool, and a module that unloads can give its pools back.

#include "base/containers/sequence.h"

namespace ZUtils {

// Frees every pool none of whose elements is in use (the memory of its free
// elements included) and returns the number of pools kept because elements
// are still in use. Call it once every tree is released, e.g. when a module
// unloads; the same thread rules as for the pools apply.
int releaseUnusedElementPools();

namespace detail {
// One entry per pooled class, in static storage with constant
// initialisation, so the list needs no destructor at exit.
struct PoolRegistration {
  bool (*releaseIfUnused)();  // true when the pool is gone
  PoolRegistration* next;
  bool linked;
};
void linkPoolRegistration(PoolRegistration* r);
}  // namespace detail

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
    ElementPool*& pool = slot();
    if (!pool) {
      pool = new ElementPool();
      static detail::PoolRegistration registration = {&releaseIfUnused, nullptr, false};
      if (!registration.linked) detail::linkPoolRegistration(&registration);
    }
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
  // Destroys every slot: free elements hold no children, only strings.
  ~ElementPool() {}

  // A plain pointer: constant-initialised, nothing to destroy at exit.
  static ElementPool*& slot() {
    static ElementPool* pool = nullptr;
    return pool;
  }
  static bool releaseIfUnused() {
    ElementPool*& pool = slot();
    if (pool && pool->liveCount_ != 0) return false;
    delete pool;
    pool = nullptr;
    return true;
  }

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
