#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "maya/MApiNamespace.h"

namespace zmaya {

// The storage of MPointArray and MIntArray. It behaves as a plain vector that
// copies on copy, except that MFnMesh::create keeps a mesh's arrays by sharing
// the caller's buffer instead of copying it: the first change the caller then
// makes to its array moves it to a buffer of its own, so what either side sees
// is exactly what it would see after a real copy, and a preview built once is
// not written to memory twice. A reference taken into the array stays valid
// only until the array is shared, as it would until it is resized.
//
// Every buffer is made in this library, never inline in a plug-in: a mesh
// can outlive the plug-in that built it, and the code that frees a shared
// buffer lives where the buffer was made.
template <class T>
class OPENMAYA_EXPORT SharedArray {
 public:
  typedef std::vector<T> Items;

  SharedArray() = default;
  SharedArray(size_t count, const T& initial);
  SharedArray(const T* begin, const T* end);
  SharedArray(const SharedArray& other);
  SharedArray(SharedArray&&) noexcept = default;
  SharedArray& operator=(const SharedArray& other);
  SharedArray& operator=(SharedArray&&) noexcept = default;
  ~SharedArray() = default;

  size_t size() const { return items_ ? items_->size() : 0; }
  const T& operator[](size_t i) const { return (*items_)[i]; }
  T& operator[](size_t i) { return own()[i]; }

  void resize(size_t length);
  void push_back(const T& v) { own().push_back(v); }
  void clear();

  // The buffer as it is now, for a holder that only reads it.
  std::shared_ptr<const Items> share() const { return items_; }

 private:
  bool shared() const;
  Items& own();

  std::shared_ptr<Items> items_;
};

}  // namespace zmaya
