#pragma once
// ErrorChain: the error value that base-library operations return instead of
// throwing. A list of ErrorRecord entries, newest first, whose records are
// shared between chains by reference count (a persistent list: prepending to
// a copy never changes the original). An empty chain means success.
// Counts are plain integers: a chain belongs to one thread at a time.

#include <cstdarg>

struct ErrorRecord {
  static const int kMessageSize = 512;

  const char* function;        // static name of the reporting function; not owned; may be null
  char message[kMessageSize];  // at most 511 characters, always terminated
  int code;                    // never 0 for an error
  ErrorRecord* next;           // older record
  int refCount;
};

class ErrorChain {
 public:
  ErrorChain() : head_(nullptr) {}
  // A chain of one record; the message is formatted from format (at most 511
  // characters), or empty when format is null.
  ErrorChain(const char* function, int code, const char* format, ...) __attribute__((format(printf, 4, 5)));
  ErrorChain(const ErrorChain& other) : head_(nullptr) { share(other); }
  ErrorChain(ErrorChain&& other) noexcept : head_(other.head_) { other.head_ = nullptr; }
  ErrorChain& operator=(const ErrorChain& other);
  ErrorChain& operator=(ErrorChain&& other) noexcept;
  ~ErrorChain() { release(); }

  // Puts a new record in front; it becomes the head.
  void prepend(const char* function, int code, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // prepend with no function name and an empty message.
  void prependCode(int code);

  // Code of the i-th record from the head; 0 past the end or for an empty chain.
  int getCodeAt(int i) const;
  int getCode() const { return getCodeAt(0); }
  // The i-th record from the head, or null.
  const ErrorRecord* getRecordAt(int i) const;
  const ErrorRecord* head() const { return head_; }
  bool isEmpty() const { return head_ == nullptr; }

  // Drops this holder's reference: records no other chain holds are freed.
  // The chain is empty afterwards.
  void release();

 private:
  void share(const ErrorChain& other);
  static ErrorRecord* makeRecord(const char* function, int code, const char* format, va_list* args);

  ErrorRecord* head_;
};
