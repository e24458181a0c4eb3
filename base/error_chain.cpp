#include "base/error_chain.h"

#include "base/char_string.h"

ErrorRecord* ErrorChain::makeRecord(const char* function, int code, const char* format, va_list* args) {
  ErrorRecord* r = new ErrorRecord;
  r->function = function;
  r->message[0] = 0;
  if (format) safeVsnprintf(r->message, ErrorRecord::kMessageSize, format, *args);
  r->code = code;
  r->next = nullptr;
  r->refCount = 1;
  return r;
}

ErrorChain::ErrorChain(const char* function, int code, const char* format, ...) : head_(nullptr) {
  va_list args;
  va_start(args, format);
  head_ = makeRecord(function, code, format, &args);
  va_end(args);
}

ErrorChain& ErrorChain::operator=(const ErrorChain& other) {
  if (head_ != other.head_) {
    ErrorRecord* h = other.head_;
    if (h) h->refCount++;  // taken first: other may live inside our own records
    release();
    head_ = h;
  }
  return *this;
}

ErrorChain& ErrorChain::operator=(ErrorChain&& other) noexcept {
  if (this != &other) {
    release();
    head_ = other.head_;
    other.head_ = nullptr;
  }
  return *this;
}

void ErrorChain::share(const ErrorChain& other) {
  head_ = other.head_;
  if (head_) head_->refCount++;
}

void ErrorChain::prepend(const char* function, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ErrorRecord* r = makeRecord(function, code, format, &args);
  va_end(args);
  r->next = head_;  // the holder's reference to the old head moves to the new record
  head_ = r;
}

void ErrorChain::prependCode(int code) {
  ErrorRecord* r = makeRecord(nullptr, code, nullptr, nullptr);
  r->next = head_;
  head_ = r;
}

const ErrorRecord* ErrorChain::getRecordAt(int i) const {
  if (i < 0) return nullptr;
  const ErrorRecord* r = head_;
  while (r && i > 0) {
    r = r->next;
    --i;
  }
  return r;
}

int ErrorChain::getCodeAt(int i) const {
  const ErrorRecord* r = getRecordAt(i);
  return r ? r->code : 0;
}

void ErrorChain::release() {
  // Persistent-list release: a record is freed only when its last holder (a
  // chain or a newer record) lets go, and only then does its own reference to
  // the older record go too. Iterative, so long chains cannot exhaust the stack.
  ErrorRecord* r = head_;
  head_ = nullptr;
  while (r) {
    if (--r->refCount > 0) break;
    ErrorRecord* next = r->next;
    delete r;
    r = next;
  }
}
