#pragma once
// Reference-counted, copy-on-write character string and the helpers on
// NUL-terminated character strings that go with it.
//
// A CharString is one pointer to a shared CharStringBuf. Copying shares the
// buffer; every change first makes sure the string owns its buffer alone.
// Two empty states are kept apart on purpose: no buffer (ptr() == nullptr)
// and a buffer holding "" (ptr() points at a NUL). Counts are plain integers:
// a string and everything sharing its buffer belong to one thread at a time.

#include <cstdarg>

namespace ZUtils {

class CharStringBuf {
 public:
  // Count 1, then allocMem(size).
  explicit CharStringBuf(int size);

  // Gives the data the new size in bytes (0 frees it); keeps the text up to the
  // smaller size. Returns the new data pointer.
  virtual char* allocMem(int size);
  // Frees the data and deletes this buffer object.
  virtual void destroy();

  // One reference fewer; destroys the buffer when this was the last one.
  void release() {
    if (refCount-- <= 1) destroy();
  }

  char* data;
  int refCount;

 protected:
  virtual ~CharStringBuf();
};

class CharString {
 public:
  CharString() : buf_(nullptr) {}
  CharString(const char* s);  // NOLINT: implicit by design, like the C strings it replaces
  // At most the first n characters of s (stops at a NUL of s); no buffer when
  // s is null or n is 0 or less.
  CharString(const char* s, int n);
  CharString(const CharString& other);
  CharString(CharString&& other) noexcept : buf_(other.buf_) { other.buf_ = nullptr; }
  ~CharString() { freeMem(); }

  CharString& operator=(const CharString& other);
  CharString& operator=(CharString&& other) noexcept;
  // A null pointer leaves no buffer. s may point into this string's own text.
  CharString& operator=(const char* s);

  // Releases the buffer; the string has none afterwards.
  void freeMem() {
    if (buf_) {
      buf_->release();
      buf_ = nullptr;
    }
  }

  // Like the (s, n) constructor on an existing string.
  void set(const char* s, int n);

  // Makes the string own a buffer with room for n characters and the terminator.
  // A shared buffer is replaced by a new one; with keepText the old text is
  // copied into it (cut to n characters). An unshared buffer is reallocated in
  // place and keeps its text whatever keepText says.
  void allocWritable(int n, int keepText);
  // Gives a shared buffer a private copy (length + 2 bytes).
  void makeUnique();
  // makeUnique, then the data pointer (null without a buffer).
  char* writablePtr();

  const char* ptr() const { return buf_ ? buf_->data : nullptr; }
  // The text, never null: "" where ptr() is null, for callers that print or
  // copy it.
  const char* text() const { return buf_ && buf_->data ? buf_->data : ""; }
  int length() const;
  bool empty() const { return !buf_ || !buf_->data || buf_->data[0] == 0; }
  // Character i as a signed byte; the caller guarantees a buffer and a valid index.
  signed char operator[](int i) const { return static_cast<signed char>(buf_->data[i]); }

  CharString& operator+=(const CharString& other);
  CharString& operator+=(const char* s);

  // n < 1 leaves no buffer. Growing with a non-zero fill writes fill up to n;
  // growing with fill 0 only makes room (the text keeps its length).
  void resize(int n, char fill);

  // Replaces every non-overlapping occurrence of what (searched left to right)
  // by with. An empty what changes nothing.
  void replaceAll(const CharString& what, const CharString& with);

  // Null s: true exactly when there is no buffer. No buffer: false.
  bool equals(const char* s) const;
  bool equals(const CharString& s) const { return equals(s.ptr()); }

  // Order: no buffer, then "", then texts by signed byte comparison.
  static bool less(const CharString& a, const CharString& b);

  void swap(CharString& other) noexcept {
    CharStringBuf* t = buf_;
    buf_ = other.buf_;
    other.buf_ = t;
  }

  // Number of strings sharing the buffer (0 without one); for diagnostics and tests.
  int refCount() const { return buf_ ? buf_->refCount : 0; }
  const CharStringBuf* buffer() const { return buf_; }

 private:
  CharStringBuf* buf_;
};

// A new string sharing a's buffer, then b appended.
CharString operator+(const CharString& a, const CharString& b);

// Replaces every "${NAME}" by the variable's value (empty when unset), innermost
// references first, until none is left. Stops after kMaxEnvExpansionPasses
// passes or when the text would grow past kMaxEnvExpansionLength characters,
// leaving the remaining references unexpanded (a variable that refers to
// itself would otherwise expand forever).
const int kMaxEnvExpansionPasses = 64;
const int kMaxEnvExpansionLength = 64 * 1024;
void expandEnvironmentVariables(CharString& s);

// Finds the innermost reference: the first '}' and the last "${" before it.
// True with *start at the '$' and *end at the '}' when there is one.
bool findInnermostVariable(const char* text, int* start, int* end);

// Ascending quicksort by CharString::less (not stable; middle pivot).
void sortStringArray(CharString* a, int n);
void sortStrings(CharString* a, int lo, int hi);
int partitionStrings(CharString* a, int lo, int hi, int pivot);

// Copies at most size - 1 characters and terminates. size < 1: returns 0 and
// writes nothing; else the number copied + 1.
int strcpyBounded(char* dst, const char* src, int size);
// Appends behind dst's text within size bytes (a dst with no NUL there counts
// as size long). No room: returns 0 and writes nothing; else the number
// appended + 1.
int strcatBounded(char* dst, const char* src, int size);
// Compares signed characters: the difference at the first position that
// differs, where a ends, or at the n-th position. Compares at least one pair.
int strncmpLimited(const char* a, const char* b, int n);
// Bounded formatted print; buf[size - 1] is always NUL afterwards. Returns the
// text length, or -1 when it did not fit (buf then holds the first size - 1
// characters) or formatting failed; size < 1 returns 0 and writes nothing.
int safeSnprintf(char* buf, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int safeVsnprintf(char* buf, int size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

}  // namespace ZUtils

// The C-string helpers are also used unqualified throughout the system.
using ZUtils::expandEnvironmentVariables;
using ZUtils::safeSnprintf;
using ZUtils::safeVsnprintf;
using ZUtils::sortStringArray;
using ZUtils::strcatBounded;
using ZUtils::strcpyBounded;
using ZUtils::strncmpLimited;
