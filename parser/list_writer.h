#pragma once
// Writes the items of a literal list straight into the list node's array as
// they are read, so that every item is stored once and no scratch copy is
// made. The array is allocated at the size the text shows (reserve) or grows
// by doubling, and is cut to the item count at the end.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/containers/ref_array.h"
#include "base/prefault.h"

namespace ZUtils {

// The counter of an array that lives in malloc'd memory.
template <class T>
class MallocRefCounter : public RefCounter<T> {
 public:
  T* newArray(int n) override { return static_cast<T*>(std::malloc(n > 0 ? sizeof(T) * static_cast<size_t>(n) : 1)); }
  void deleteArray(T* p) override { std::free(p); }
};

template <class T>
class ListWriter {
  static_assert(std::is_trivially_copyable<T>::value, "items are moved as bytes");

 public:
  // Items go into out, which must be empty; out owns what is written at
  // every moment, so that an error that drops the node frees it.
  explicit ListWriter(RefArray<T>& out) : out_(out), count_(0), capacity_(0) {}
  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;

  void put(const T& v) {
    if (count_ == capacity_) grow();
    out_.data[count_++] = v;
  }

  // Makes room for n more items (the count the text at hand shows), so that
  // a list is allocated at its size instead of growing by doubling; a list
  // that goes on past the text at hand grows by what the next text shows.
  // More items than that still fit, by doubling.
  // The room is made present at once (the text shows it will be written),
  // rather than page by page as the items reach it.
  void reserveMore(int64_t n) {
    if (n <= 0 || capacity_ - count_ >= n) return;
    grow(count_ + n > kMaxCount ? kMaxCount : count_ + n);
    prefaultForWrite(out_.data + count_, sizeof(T) * static_cast<size_t>(capacity_ - count_));
  }

  // The list is complete: the array gets exactly its items.
  void finish() {
    if (count_ == 0) {
      out_.release();
      out_.allocate(0);
      return;
    }
    if (capacity_ > count_) {
      void* cut = std::realloc(static_cast<void*>(out_.data), sizeof(T) * static_cast<size_t>(count_));
      if (cut) out_.data = static_cast<T*>(cut);
    }
    out_.count = static_cast<int>(count_);
    capacity_ = count_;
  }

 private:
  static constexpr int64_t kFirstCapacity = 256;
  static constexpr int64_t kMaxCount = 0x7fffffff;

  void grow() {
    if (capacity_ == kMaxCount) throw std::bad_alloc();
    grow(capacity_ == 0 ? kFirstCapacity : capacity_ > kMaxCount / 2 ? kMaxCount : capacity_ * 2);
  }

  void grow(int64_t wanted) {
    if (!out_.counter) out_.counter = new MallocRefCounter<T>();
    void* grown = std::realloc(static_cast<void*>(out_.data), sizeof(T) * static_cast<size_t>(wanted));
    if (!grown) throw std::bad_alloc();
    out_.data = static_cast<T*>(grown);
    capacity_ = wanted;
  }

  RefArray<T>& out_;
  // 64-bit, so that storing an int item cannot alias them: they stay in
  // registers while a list is written.
  int64_t count_;
  int64_t capacity_;
};

}  // namespace ZUtils
