#pragma once
// Refined tables that a voxel's channels take over without a copy: their
// elements are malloc'd, as channel data is, and a sole holder may hand
// them over instead of freeing them.

#include <cstdlib>
#include <new>
#include <type_traits>

#include "base/containers/ref_array.h"

template <class T>
class MallocCounter : public ZUtils::RefCounter<T> {
  static_assert(std::is_trivially_destructible<T>::value, "the elements are handed over as raw bytes");

 public:
  T* newArray(int n) override {
    void* p = std::malloc(n > 0 ? sizeof(T) * static_cast<size_t>(n) : 1);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deleteArray(T* p) override {
    if (!handedOver_) std::free(p);
  }
  void handOver() { handedOver_ = true; }

 private:
  bool handedOver_ = false;
};

// A new array of n elements into out (which is released first) that
// takeArray can hand over.
template <class T>
void allocateAdoptable(RefArray<T>& out, int n) {
  out.release();
  MallocCounter<T>* c = new MallocCounter<T>();
  T* p;
  try {
    p = c->newArray(n);
  } catch (...) {
    c->destroy();
    throw;
  }
  out.data = p;
  out.counter = c;
  out.count = n;
}

// The elements of a, for the caller to free(), when a is their only holder
// and they came from allocateAdoptable; a is then empty. Else null, and a
// is left as it was.
template <class T>
T* takeArray(RefArray<T>& a) {
  auto* c = dynamic_cast<MallocCounter<T>*>(a.counter);
  if (!c || c->refCount != 1) return nullptr;
  T* p = a.data;
  c->handOver();
  a.release();
  return p;
}
