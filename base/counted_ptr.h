#pragma once
// CountedPtr<T>: shared ownership of a polymorphic object with a separately
// allocated count. The last holder deletes the object through its virtual
// destructor. The count is a plain integer: the holders of one object are
// used by one thread at a time.

#include <new>

#include "base/no_inline.h"

template <class T>
class CountedPtr {
 public:
  CountedPtr() : ptr(nullptr), count(nullptr) {}
  // Takes over p (like reset).
  explicit CountedPtr(T* p) : ptr(nullptr), count(nullptr) { reset(p); }
  CountedPtr(const CountedPtr& other) : ptr(other.ptr), count(other.count) {
    if (count) ++*count;
  }
  // Shares an object held through a derived-class pointer.
  template <class U>
  CountedPtr(const CountedPtr<U>& other) : ptr(other.ptr), count(other.count) {  // NOLINT: implicit like T* -> Base*
    if (count) ++*count;
  }
  ~CountedPtr() { release(); }

  CountedPtr& operator=(const CountedPtr& other) { return assign(other.ptr, other.count); }
  template <class U>
  CountedPtr& operator=(const CountedPtr<U>& other) {
    return assign(other.ptr, other.count);
  }

  // Drops this holder's share, then holds p with a new count of 1 (also when p is null).
  T* reset(T* p) {
    release();
    int* c;
    try {
      c = new int(1);
    } catch (...) {
      delete p;  // never leave an object that no holder can delete
      throw;
    }
    ptr = p;
    count = c;
    return p;
  }

  // Drops this holder's share; the last one deletes the object and the count.
  void release() {
    if (!count) {
      ptr = nullptr;
      return;
    }
    if (--*count > 0) {
      ptr = nullptr;
      count = nullptr;
      return;
    }
    T* p = ptr;
    int* c = count;
    ptr = nullptr;
    count = nullptr;
    destroyShared(p, c);
  }

  T* get() const { return ptr; }
  T* operator->() const { return ptr; }
  T& operator*() const { return *ptr; }
  explicit operator bool() const { return ptr != nullptr; }
  // Holders of the object (0 when empty).
  int getCount() const { return count ? *count : 0; }

  T* ptr;
  int* count;

 private:
  // The last holder's deletes, out of line: inlined, g++ 12 follows them
  // into any function that drops several holders of one object and, blind
  // to the count that keeps the object alive for the others, reports a use
  // after free (-Wuse-after-free) that cannot happen.
  ZARN_NOINLINE static void destroyShared(T* p, int* c) {
    delete p;
    delete c;
  }

  CountedPtr& assign(T* p, int* c) {
    if (c) ++*c;  // taken first: assigning a holder of the same object is safe
    release();
    ptr = p;
    count = c;
    return *this;
  }
};
