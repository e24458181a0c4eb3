#pragma once
// Reference-counted arrays: RefArray<T> is a three-word handle (elements,
// counter, count); copies share the elements, and the separate counter
// object counts the holders and knows how to allocate and free the elements
// of its type. A handle may also wrap memory owned by somebody else (no
// counter), in which case it never frees it.
//
// Counts are plain integers: a shared array may be read from several threads,
// but its handles are copied and released by one thread at a time.

#include "base/no_inline.h"

namespace ZUtils {

template <class T>
class RefCounter {
 public:
  RefCounter() : refCount(1) {}

  // n elements, default-initialised: numbers, vectors and colours are left
  // untouched; strings start without a buffer; the element count of types
  // with destructors is kept in front of the array by the allocator.
  virtual T* newArray(int n) { return new T[n]; }
  // Frees an array made by newArray (destroying each element); null does nothing.
  virtual void deleteArray(T* p) { delete[] p; }
  // Deletes the counter itself.
  virtual void destroy() { delete this; }

  int refCount;

 protected:
  // Only destroy() deletes a counter.
  virtual ~RefCounter() = default;
};

}  // namespace ZUtils

template <class T>
class RefArray {
 public:
  T* data;
  ZUtils::RefCounter<T>* counter;
  int count;

  RefArray() : data(nullptr), counter(nullptr), count(0) {}
  // Wraps caller-owned memory: the handle never frees p.
  RefArray(T* p, int n) : data(p), counter(nullptr), count(n) {}
  RefArray(const RefArray& other) : data(other.data), counter(other.counter), count(other.count) {
    if (counter) ++counter->refCount;
  }
  ~RefArray() { release(); }

  // Shares the other handle's array. The new holder is counted before the
  // old one is dropped, so assigning a handle to itself, or to another
  // handle of the same array, never frees what is about to be shared.
  RefArray& operator=(const RefArray& other) {
    if (other.counter) ++other.counter->refCount;
    T* d = other.data;
    ZUtils::RefCounter<T>* c = other.counter;
    int n = other.count;
    release();
    data = d;
    counter = c;
    count = n;
    return *this;
  }

  // A new owned array of n elements with one holder, this handle. It does
  // not release what the handle held: release first or use an empty handle.
  // When the elements cannot be allocated the allocator's exception passes
  // on and the handle keeps its new counter without elements, which a
  // release frees.
  void allocate(int n) {
    count = n;
    data = nullptr;
    counter = new ZUtils::RefCounter<T>();
    data = counter->newArray(n);
  }

  // Drops this holder; the last holder of an owned array frees it. Wrapped
  // memory is left alone. The handle is empty afterwards.
  void release() {
    ZUtils::RefCounter<T>* c = counter;
    T* d = data;
    data = nullptr;
    counter = nullptr;
    count = 0;
    if (c && --c->refCount < 1) freeShared(c, d);
  }

  // No bounds check: the caller keeps i within count.
  T& operator[](int i) { return data[i]; }
  const T& operator[](int i) const { return data[i]; }

  bool isNull() const { return data == nullptr; }

 private:
  // The last holder's frees, out of line: inlined, g++ 12 follows them into
  // any function that releases several handles of one array and, blind to
  // the count that keeps the array alive for the others, reports a use
  // after free (-Wuse-after-free) that cannot happen.
  ZARN_NOINLINE static void freeShared(ZUtils::RefCounter<T>* c, T* d) {
    c->deleteArray(d);
    c->destroy();
  }
};
