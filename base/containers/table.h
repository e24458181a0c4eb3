#pragma once
// Table<T>: the base library's growable array. Four fields: count, growth
// step, capacity and one owned heap array.
//
// Growth, for a required count n above the capacity:
//   exact (resize only)  -> n
//   step > 0             -> the next multiple of step strictly above n
//   capacity > 0         -> capacity doubled until it holds n
//   otherwise            -> n
// The array is replaced as a whole on growth. Shrinking only lowers count
// (elements past it stay alive); only freeMem() returns the memory.
//
// Plain element types (trivial: ints, pointers, POD records) are moved with a
// byte copy and left uninitialised in new slots; other types are
// default-constructed in every slot and moved over by assignment.

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class Table {
 public:
  int count;     // elements in use
  int step;      // growth step; 0 or less: grow by doubling
  int capacity;  // slots in data
  T* data;       // null when the table holds no array

  explicit Table(int growStep = 0) : count(0), step(growStep), capacity(0), data(nullptr) {}
  ~Table() { freeMem(); }

  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  Table(Table&& other) noexcept : count(0), step(0), capacity(0), data(nullptr) { swap(other); }
  Table& operator=(Table&& other) noexcept {
    if (this != &other) {
      freeMem();
      swap(other);
    }
    return *this;
  }

  T& operator[](int i) { return data[i]; }
  const T& operator[](int i) const { return data[i]; }

  // Makes count equal n, growing the array (exactly to n when exact is set)
  // when n exceeds the capacity.
  void resize(int n, int exact = 0) {
    if (n < 0) n = 0;
    if (n > capacity) grow(newCapacity(n, exact != 0));
    count = n;
  }

  // Adds value at index count. value may be an element of this table.
  void append(const T& value) {
    int n = count + 1;
    if (n > capacity) {
      T copy(value);  // value may live in the array the growth frees
      grow(newCapacity(n, false));
      assign(data[count], copy);
      count = n;
      return;
    }
    assign(data[count], value);
    count = n;
  }

  // Adds all of other's elements after the current ones (other may be this table).
  void appendTable(const Table<T>& other) {
    int old = count, on = other.count;
    if (on <= 0) return;
    resize(old + on, 0);
    for (int i = 0; i < on; ++i) assign(data[old + i], other.data[i]);
  }

  // Destroys the elements, frees the array; the step stays.
  void freeMem() {
    freeArray(data, capacity);
    data = nullptr;
    count = 0;
    capacity = 0;
  }

  void swap(Table<T>& other) noexcept {
    std::swap(count, other.count);
    std::swap(step, other.step);
    std::swap(capacity, other.capacity);
    std::swap(data, other.data);
  }

  // The capacity the growth rule gives for a required count n.
  int newCapacity(int n, bool exact) const {
    int64_t c;
    if (exact) {
      c = n;
    } else if (step > 0) {
      c = static_cast<int64_t>(n) + step - (n % step);
    } else if (capacity > 0) {
      c = capacity;
      while (c < n) c *= 2;
    } else {
      c = n;
    }
    if (c > INT_MAX) throw std::bad_alloc();
    return static_cast<int>(c);
  }

 private:
  static constexpr bool kPlain = std::is_trivial<T>::value;

  static void assign(T& dst, const T& src) {
    if constexpr (kPlain) {
      std::memcpy(static_cast<void*>(&dst), static_cast<const void*>(&src), sizeof(T));
    } else {
      dst = src;
    }
  }

  static T* allocArray(int n) {
    if constexpr (kPlain) {
      return static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(n)));
    } else {
      return new T[static_cast<size_t>(n)];
    }
  }

  static void freeArray(T* p, int /*n*/) {
    if (!p) return;
    if constexpr (kPlain) {
      ::operator delete(static_cast<void*>(p));
    } else {
      delete[] p;
    }
  }

  // Replaces the array by one of newCap slots holding the first count elements.
  void grow(int newCap) {
    T* fresh = allocArray(newCap);  // throws before anything changes
    if (count > 0) {
      if constexpr (kPlain) {
        std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data), sizeof(T) * static_cast<size_t>(count));
      } else {
        for (int i = 0; i < count; ++i) fresh[i] = std::move(data[i]);
      }
    }
    freeArray(data, capacity);
    data = fresh;
    capacity = newCap;
  }
};
