#include "maya/internal/shared_array.h"

#include <algorithm>
#include <atomic>

#include "maya/MPoint.h"
#include "platform/memory.h"

namespace zmaya {

template <class T>
SharedArray<T>::SharedArray(size_t count, const T& initial)
    : items_(count ? std::make_shared<Items>(count, initial) : nullptr) {}

namespace {

// A new buffer with room for `room` items holding [begin, end). Mesh arrays
// run to megabytes, and each is written whole at once: its pages are made
// present in one call instead of faulting in one at a time.
template <class T>
std::shared_ptr<std::vector<T>> copied(const T* begin, const T* end, size_t room) {
  auto items = std::make_shared<std::vector<T>>();
  items->reserve(room);
  zplat::prefaultForWrite(items->data(), room * sizeof(T));
  items->assign(begin, end);
  return items;
}

}  // namespace

template <class T>
SharedArray<T>::SharedArray(const T* begin, const T* end)
    : items_(begin != end ? copied(begin, end, static_cast<size_t>(end - begin)) : nullptr) {}

template <class T>
SharedArray<T>::SharedArray(const SharedArray& other)
    : items_(other.size() ? copied(other.items_->data(), other.items_->data() + other.size(), other.size()) : nullptr) {
}

template <class T>
SharedArray<T>& SharedArray<T>::operator=(const SharedArray& other) {
  if (this != &other)
    items_ = other.size() ? copied(other.items_->data(), other.items_->data() + other.size(), other.size()) : nullptr;
  return *this;
}

template <class T>
void SharedArray<T>::resize(size_t length) {
  if (length == size()) return;
  if (shared()) {
    // Only what the new length keeps is copied.
    const T* from = items_->data();
    items_ = copied(from, from + std::min(length, size()), length);
  }
  Items& items = own();
  if (length > items.capacity()) {
    // Grown for a mesh about to be written: present at once, as in copied.
    items.reserve(length);
    zplat::prefaultForWrite(items.data() + items.size(), (length - items.size()) * sizeof(T));
  }
  items.resize(length);
}

template <class T>
void SharedArray<T>::clear() {
  if (shared())
    items_.reset();
  else if (items_)
    items_->clear();
}

template <class T>
bool SharedArray<T>::shared() const {
  if (!items_ || items_.use_count() == 1) {
    // The other holder's last reads happen before its release.
    std::atomic_thread_fence(std::memory_order_acquire);
    return false;
  }
  return true;
}

template <class T>
typename SharedArray<T>::Items& SharedArray<T>::own() {
  if (!items_)
    items_ = std::make_shared<Items>();
  else if (shared())
    items_ = copied(items_->data(), items_->data() + items_->size(), items_->size());
  return *items_;
}

template class SharedArray<MPoint>;
template class SharedArray<int>;

}  // namespace zmaya
