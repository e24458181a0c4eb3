/*
 * Implements the growable storage behind the point and int arrays on top of std::vector, and
 * touches fresh capacity through zplat::prefaultForWrite whenever reserve grows it. The
 * constructors, copy assignment, resize and assign all grow through reserve, so new room is
 * prefaulted before items are written into it. Only MPoint, MFloatPoint and int are instantiated
 * here.
 */
#include "maya/internal/array_storage.h"

#include "maya/MFloatPoint.h"
#include "maya/MPoint.h"
#include "platform/memory.h"

namespace zmaya {

template <class T>
ArrayStorage<T>::ArrayStorage(size_t count, const T& initial) {
  reserve(count);
  items_.assign(count, initial);
}

template <class T>
ArrayStorage<T>::ArrayStorage(const T* begin, const T* end) {
  assign(begin, end);
}

template <class T>
ArrayStorage<T>& ArrayStorage<T>::operator=(const ArrayStorage& other) {
  if (this != &other) assign(other.data(), other.data() + other.size());
  return *this;
}

template <class T>
void ArrayStorage<T>::reserve(size_t length) {
  if (length <= items_.capacity()) return;
  items_.reserve(length);
  // Only the slots past the live items are prefaulted; e.g. size 10 and length 16 touches 6 *
  // sizeof(T) bytes.
  zplat::prefaultForWrite(items_.data() + items_.size(), (length - items_.size()) * sizeof(T));
}

template <class T>
void ArrayStorage<T>::resize(size_t length) {
  if (length == items_.size()) return;
  reserve(length);
  items_.resize(length);
}

template <class T>
void ArrayStorage<T>::assign(const T* begin, const T* end) {
  const size_t n = static_cast<size_t>(end - begin);
  if (n > items_.capacity()) {
    // Nothing of the old items is kept: the new room is not copied into.
    items_ = std::vector<T>();
    reserve(n);
  }
  items_.assign(begin, end);
}

template class ArrayStorage<MPoint>;
template class ArrayStorage<MFloatPoint>;
template class ArrayStorage<int>;

}  // namespace zmaya
