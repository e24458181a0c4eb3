#include "maya/internal/shared_array.h"

#include <algorithm>
#include <atomic>

#include "maya/MPoint.h"
#include "platform/memory.h"

namespace zmaya {

template <class T>
SharedArray<T>::SharedArray(size_t count, const T& initial)
    : items_(count ? std::make_shared<Items>(count, initial) : nullptr) {}

template <class T>
SharedArray<T>::SharedArray(const T* begin, const T* end)
    : items_(begin != end ? std::make_shared<Items>(begin, end) : nullptr) {}

template <class T>
SharedArray<T>::SharedArray(const SharedArray& other)
    : items_(other.size() ? std::make_shared<Items>(*other.items_) : nullptr) {}

template <class T>
SharedArray<T>& SharedArray<T>::operator=(const SharedArray& other) {
  if (this != &other) items_ = other.size() ? std::make_shared<Items>(*other.items_) : nullptr;
  return *this;
}

template <class T>
void SharedArray<T>::resize(size_t length) {
  if (length == size()) return;
  if (shared()) {
    // Only what the new length keeps is copied.
    auto mine = std::make_shared<Items>();
    mine->reserve(length);
    mine->assign(items_->begin(), items_->begin() + static_cast<std::ptrdiff_t>(std::min(length, size())));
    items_ = std::move(mine);
  }
  Items& items = own();
  if (length > items.capacity()) {
    items.reserve(length);
    // A grown mesh array is written whole right after: its pages are made
    // present in one call instead of faulting in one at a time.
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
    items_ = std::make_shared<Items>(*items_);
  return *items_;
}

template class SharedArray<MPoint>;
template class SharedArray<int>;

}  // namespace zmaya
