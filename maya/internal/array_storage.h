#pragma once
#include <cstddef>
#include <vector>

#include "maya/MApiNamespace.h"

namespace zmaya {

// The storage of MPointArray and MIntArray: a vector that copies on copy,
// as Maya's arrays do. Arrays of a mesh run to megabytes and are written
// whole right after they are sized, so room taken for a larger length is
// made present in one call instead of faulting in one page at a time.
template <class T>
class OPENMAYA_EXPORT ArrayStorage {
 public:
  ArrayStorage() = default;
  ArrayStorage(size_t count, const T& initial);
  ArrayStorage(const T* begin, const T* end);
  ArrayStorage(const ArrayStorage& other) : ArrayStorage(other.data(), other.data() + other.size()) {}
  ArrayStorage(ArrayStorage&&) noexcept = default;
  ArrayStorage& operator=(const ArrayStorage& other);
  ArrayStorage& operator=(ArrayStorage&&) noexcept = default;
  ~ArrayStorage() = default;

  size_t size() const { return items_.size(); }
  const T* data() const { return items_.data(); }
  T* data() { return items_.data(); }
  const T& operator[](size_t i) const { return items_[i]; }
  T& operator[](size_t i) { return items_[i]; }

  // Items past the old length are value-initialized; a length the room
  // already holds takes nothing new.
  void resize(size_t length);
  void push_back(const T& v) { items_.push_back(v); }
  void clear() { items_.clear(); }
  // Room for `length` items, made present; the items are unchanged.
  void reserve(size_t length);
  // Holds [begin, end), in the room it has when that is enough.
  void assign(const T* begin, const T* end);

 private:
  std::vector<T> items_;
};

}  // namespace zmaya
