/*
 * Text in a counted buffer that copies share. Every change goes through allocWritable or
 * makeUnique, which give this string a buffer of its own when the count is 2 or more. Assignments
 * and appends whose source lies inside the own buffer read it first, because a resize may move it.
 * Environment references are expanded innermost first, one reference per pass, under a length cap.
 * Sorting is a quicksort by CharString::less, and the C-string helpers always terminate within the
 * size they are given.
 */
#include "base/char_string.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/environment.h"

namespace ZUtils {

// ---------------------------------------------------------------------------
// CharStringBuf

CharStringBuf::CharStringBuf(int size) : data(nullptr), refCount(1) { allocMem(size); }

CharStringBuf::~CharStringBuf() {}

// A size of 0 or less frees the data and leaves it null. Otherwise the buffer is reallocated in
// place or newly made. Nothing is terminated here: callers write the terminator.
char* CharStringBuf::allocMem(int size) {
  if (size <= 0) {
    std::free(data);
    data = nullptr;
    return nullptr;
  }
  void* p = data ? std::realloc(data, static_cast<size_t>(size)) : std::malloc(static_cast<size_t>(size));
  if (!p) throw std::bad_alloc();  // the old data (if any) is still valid
  data = static_cast<char*>(p);
  return data;
}

// Frees the text and deletes the object itself, so the object must have come from new and is gone
// afterward.
void CharStringBuf::destroy() {
  std::free(data);
  data = nullptr;
  refCount = 0;
  delete this;
}

// ---------------------------------------------------------------------------
// CharString

namespace {

// True when p points into the text of buffer b (its terminator included), so
// that resizing b would invalidate p.
bool pointsInto(const char* p, const CharStringBuf* b) {
  // hi is the terminator's address, so a pointer at the terminator counts as inside.
  if (!p || !b || !b->data) return false;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  uintptr_t lo = reinterpret_cast<uintptr_t>(b->data);
  uintptr_t hi = lo + std::strlen(b->data);
  return a >= lo && a <= hi;
}

// Copies at most n characters of s (stopping at its NUL) into d and terminates.
void copyN(char* d, const char* s, int n) {
  // d needs room for min(strlen(s), n) + 1 bytes; for example, s = "ab" with n = 5 copies 2 bytes
  // and writes d[2] = 0.
  size_t len = strnlen(s, static_cast<size_t>(n));
  std::memcpy(d, s, len);
  d[len] = 0;
}

}  // namespace

// A null s leaves the string without a buffer, which equals() tells apart from the empty text.
CharString::CharString(const char* s) : buf_(nullptr) {
  if (!s) return;
  size_t len = std::strlen(s);
  buf_ = new CharStringBuf(static_cast<int>(len + 1));
  std::memcpy(buf_->data, s, len + 1);
}

// The buffer is n+1 bytes even when s is shorter: ("ab", 10) gives 11 bytes that hold "ab".
CharString::CharString(const char* s, int n) : buf_(nullptr) {
  if (!s || n <= 0) return;
  buf_ = new CharStringBuf(n + 1);
  copyN(buf_->data, s, n);
}

CharString::CharString(const CharString& other) : buf_(other.buf_) {
  if (buf_) buf_->refCount++;
}

CharString& CharString::operator=(const CharString& other) {
  if (buf_ == other.buf_) return *this;
  CharStringBuf* b = other.buf_;
  if (b) b->refCount++;  // taken before the own buffer goes, in case it holds other
  freeMem();
  buf_ = b;
  return *this;
}

CharString& CharString::operator=(CharString&& other) noexcept {
  if (this != &other) {
    freeMem();
    buf_ = other.buf_;
    other.buf_ = nullptr;
  }
  return *this;
}

// Null makes the string null. A shared buffer is replaced by a fresh one, so other holders keep
// their text.
CharString& CharString::operator=(const char* s) {
  if (!s) {
    freeMem();
    return *this;
  }
  if (pointsInto(s, buf_)) {
    CharString copy(s);  // read the text before the buffer is resized
    swap(copy);
    return *this;
  }
  int n = static_cast<int>(std::strlen(s));
  allocWritable(n, 0);
  std::memcpy(buf_->data, s, static_cast<size_t>(n) + 1);
  return *this;
}

// Works like operator= but takes at most n characters; a null s or n <= 0 makes the string null.
void CharString::set(const char* s, int n) {
  if (!s || n <= 0) {
    freeMem();
    return;
  }
  if (pointsInto(s, buf_)) {
    CharString copy(s, n);
    swap(copy);
    return;
  }
  allocWritable(n, 0);
  copyN(buf_->data, s, n);
}

// Leaves a writable buffer of n+1 bytes with data[n] = 0. With no buffer yet, it makes one holding
// the empty text. A sole owner resizes in place and always keeps the text, cut at n. A shared
// buffer is replaced by a new one that gets the old text only when keepText is set. Bytes between
// the text's end and n stay unset.
void CharString::allocWritable(int n, int keepText) {
  if (n < 0) n = 0;
  if (!buf_) {
    buf_ = new CharStringBuf(n + 1);
    buf_->data[0] = 0;
    buf_->data[n] = 0;
    return;
  }
  if (buf_->refCount < 2) {
    bool hadData = buf_->data != nullptr;
    buf_->allocMem(n + 1);
    if (!hadData) buf_->data[0] = 0;
    buf_->data[n] = 0;  // a text cut by a smaller size stays terminated
    return;
  }
  CharStringBuf* nb = new CharStringBuf(n + 1);
  nb->data[0] = 0;
  nb->data[n] = 0;
  if (keepText && buf_->data) strcpyBounded(nb->data, buf_->data, n + 1);
  buf_->release();
  buf_ = nb;
}

// The private copy is the text's length plus 2 bytes.
void CharString::makeUnique() {
  if (!buf_ || buf_->refCount < 2) return;
  const char* old = buf_->data ? buf_->data : "";
  int size = static_cast<int>(std::strlen(old)) + 2;
  CharStringBuf* nb = new CharStringBuf(size);
  strcpyBounded(nb->data, old, size);
  buf_->release();
  buf_ = nb;
}

// Null for a null string; otherwise the buffer is unshared, so writes through the pointer reach no
// other string.
char* CharString::writablePtr() {
  if (!buf_) return nullptr;
  makeUnique();
  return buf_->data;
}

int CharString::length() const { return (buf_ && buf_->data) ? static_cast<int>(std::strlen(buf_->data)) : 0; }

CharString& CharString::operator+=(const CharString& other) {
  const char* s = other.ptr();
  if (!s) return *this;
  return *this += s;
}

// A null string takes s by assignment, so appending "" makes it empty but non-null; otherwise an
// empty s changes nothing.
CharString& CharString::operator+=(const char* s) {
  if (!s) return *this;
  if (!buf_) return *this = s;
  int la = length();
  std::string copy;
  if (buf_->data) {
    uintptr_t a = reinterpret_cast<uintptr_t>(s);
    uintptr_t lo = reinterpret_cast<uintptr_t>(buf_->data);
    if (a >= lo && a <= lo + static_cast<uintptr_t>(la)) {
      copy.assign(s);  // text inside the own buffer: read it before the buffer is resized
      s = copy.c_str();
    }
  }
  int lo = static_cast<int>(std::strlen(s));
  if (lo == 0) return *this;
  // After allocWritable keeps the text, end equals la and room is lo+1. For "ab" + "cde": total 6,
  // end 2, room 4, n 3.
  int total = la + lo + 1;
  allocWritable(la + lo, 1);
  char* d = buf_->data;
  int end = static_cast<int>(strnlen(d, static_cast<size_t>(total)));
  int room = total - end;
  if (room < 1) return *this;
  int n = lo < room - 1 ? lo : room - 1;
  std::memcpy(d + end, s, static_cast<size_t>(n));
  d[end + n] = 0;
  return *this;
}

// r shares a's buffer until += gives it its own through allocWritable, so a is never changed.
CharString operator+(const CharString& a, const CharString& b) {
  CharString r(a);
  r += b;
  return r;
}

// n < 1 makes the string null. Growing fills the new bytes with fill; with a fill of 0 the length
// stays old, though the buffer has room for n. Shrinking cuts the text at n.
void CharString::resize(int n, char fill) {
  if (n < 1) {
    freeMem();
    return;
  }
  int old = length();
  if (buf_ && n == old) return;
  allocWritable(n, 1);
  char* d = buf_->data;
  if (n > old && fill != 0) std::memset(d + old, fill, static_cast<size_t>(n - old));
  d[n] = 0;
}

// Two passes with non-overlapping matches: the first sums the result length, the second writes
// into a buffer of exactly that size. For "aXbX" with X replaced by "yy", the total is 6.
void CharString::replaceAll(const CharString& what, const CharString& with) {
  const char* text = ptr();
  const char* w = what.ptr();
  if (!text || !w || !*w) return;
  const char* r = with.text();
  size_t wl = std::strlen(w), rl = std::strlen(r);

  size_t total = 0;
  for (const char* p = text;;) {
    const char* hit = std::strstr(p, w);
    if (!hit) {
      total += std::strlen(p);
      break;
    }
    total += static_cast<size_t>(hit - p) + rl;
    p = hit + wl;
  }
  // Lengths are ints: a longer result is an allocation that cannot be made.
  if (total > static_cast<size_t>(INT_MAX) - 1) throw std::bad_alloc();

  CharString result;
  result.allocWritable(static_cast<int>(total), 0);
  char* d = result.buf_->data;
  for (const char* p = text;;) {
    const char* hit = std::strstr(p, w);
    if (!hit) {
      size_t rest = std::strlen(p);
      std::memcpy(d, p, rest);
      d += rest;
      break;
    }
    std::memcpy(d, p, static_cast<size_t>(hit - p));
    d += hit - p;
    std::memcpy(d, r, rl);
    d += rl;
    p = hit + wl;
  }
  *d = 0;
  swap(result);
}

// A null string equals only a null s, and a buffer without data counts as the empty text.
bool CharString::equals(const char* s) const {
  if (!s) return buf_ == nullptr;
  if (!buf_) return false;
  const char* t = buf_->data ? buf_->data : "";
  return std::strcmp(t, s) == 0;
}

bool CharString::less(const CharString& a, const CharString& b) {
  // A null string sorts before any non-null one, and two null strings are not less either way.
  if (!b.buf_) return false;
  if (!a.buf_) return true;
  const signed char* x = reinterpret_cast<const signed char*>(a.buf_->data ? a.buf_->data : "");
  const signed char* y = reinterpret_cast<const signed char*>(b.buf_->data ? b.buf_->data : "");
  // Signed bytes decide where the texts differ; a text that ends first (a
  // prefix, the empty text included) sorts before the longer one, whatever
  // byte follows in the longer one.
  while (*x && *x == *y) {
    ++x;
    ++y;
  }
  if (*x == 0) return *y != 0;
  if (*y == 0) return false;
  return *x < *y;
}

// ---------------------------------------------------------------------------
// Environment references

bool findInnermostVariable(const char* text, int* start, int* end) {
  // Takes the first '}' and the nearest "${" before it, so "${A${B}}" gives start 3 and end 6. A
  // '}' with no "${" before it ends the search, even when a later reference is complete.
  if (!text) return false;
  const char* close = std::strchr(text, '}');
  if (!close) return false;
  int c = static_cast<int>(close - text);
  for (int i = c - 2; i >= 0; --i) {
    if (text[i] == '$' && text[i + 1] == '{') {
      if (start) *start = i;
      if (end) *end = c;
      return true;
    }
  }
  return false;
}

// Each pass replaces every copy of one reference with its value, empty when the variable is unset.
// It stops when no reference is left, after kMaxEnvExpansionPasses passes, or when growth would
// pass kMaxEnvExpansionLength.
void expandEnvironmentVariables(CharString& s) {
  for (int pass = 0; pass < kMaxEnvExpansionPasses; ++pass) {
    const char* text = s.ptr();
    int start = 0, end = 0;
    if (!findInnermostVariable(text, &start, &end)) return;
    std::string name(text + start + 2, static_cast<size_t>(end - start - 2));
    std::string value;
    if (!zplat::getEnv(name.c_str(), &value)) value.clear();
    // Length after the pass, worked out before anything is built, so that a
    // large value repeated many times never makes a huge text.
    const std::string ref(text + start, static_cast<size_t>(end - start + 1));
    const size_t oldLength = std::strlen(text);
    size_t count = 0;
    for (const char* p = text; (p = std::strstr(p, ref.c_str())) != nullptr; p += ref.size()) ++count;
    // For "${A}/${A}" (9 characters) with A="xyz": count is 2 and newLength is 9 - 8 + 6 = 7.
    const size_t newLength = oldLength - count * ref.size() + count * value.size();
    if (newLength > static_cast<size_t>(kMaxEnvExpansionLength) && newLength > oldLength) return;
    CharString expanded(s);
    expanded.replaceAll(CharString(ref.c_str()), CharString(value.c_str()));
    s = expanded;
  }
}

// ---------------------------------------------------------------------------
// Sorting

int partitionStrings(CharString* a, int lo, int hi, int pivot) {
  // Parks the pivot at hi, moves smaller elements to the front, then places the pivot at store,
  // its final index, which is returned.
  a[pivot].swap(a[hi]);
  int store = lo;
  for (int i = lo; i < hi; ++i) {
    if (CharString::less(a[i], a[hi])) {
      a[store].swap(a[i]);
      ++store;
    }
  }
  a[hi].swap(a[store]);
  return store;
}

// Recurses on the left part and loops on the right, each time using the middle element as the
// pivot.
void sortStrings(CharString* a, int lo, int hi) {
  while (lo < hi) {
    int p = partitionStrings(a, lo, hi, (lo + hi) / 2);
    sortStrings(a, lo, p - 1);
    lo = p + 1;
  }
}

// Null a or fewer than two strings needs no sorting.
void sortStringArray(CharString* a, int n) {
  if (!a || n - 1 <= 0) return;
  int p = partitionStrings(a, 0, n - 1, (n - 1) / 2);
  sortStrings(a, 0, p - 1);
  sortStrings(a, p + 1, n - 1);
}

// ---------------------------------------------------------------------------
// C-string helpers

int strcpyBounded(char* dst, const char* src, int size) {
  // Copies at most size-1 characters and returns the bytes written including the terminator:
  // ("abc", 3) writes "ab" and returns 3.
  if (size < 1 || !dst) return 0;
  if (!src) src = "";
  int n = 0;
  while (n < size - 1 && src[n]) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
  return n + 1;
}

int strcatBounded(char* dst, const char* src, int size) {
  // A dst with no terminator within size gets nothing and returns 0. For dst "ab", size 4, src
  // "xyz": room is 2, it writes "x" and returns 2.
  if (size < 1 || !dst) return 0;
  int len = static_cast<int>(strnlen(dst, static_cast<size_t>(size)));
  int room = size - len;
  if (room < 1) return 0;
  if (!src) src = "";
  int n = 0;
  while (n < room - 1 && src[n]) {
    dst[len + n] = src[n];
    ++n;
  }
  dst[len + n] = 0;
  return n + 1;
}

// Compares signed bytes and returns the difference at the first mismatch, at a terminator, or at
// index n-1; n <= 1 still compares the first byte.
int strncmpLimited(const char* a, const char* b, int n) {
  const signed char* x = reinterpret_cast<const signed char*>(a);
  const signed char* y = reinterpret_cast<const signed char*>(b);
  for (int i = 0;; ++i) {
    int d = static_cast<int>(x[i]) - static_cast<int>(y[i]);
    if (d != 0 || x[i] == 0 || i >= n - 1) return d;
  }
}

// Returns the length written, or -1 on a null format, a formatting error or a cut: size 4 with
// "hello" leaves "hel" and returns -1.
int safeVsnprintf(char* buf, int size, const char* format, va_list args) {
  if (size < 1 || !buf) return 0;
  if (!format) {
    buf[0] = 0;
    return -1;
  }
  int r = std::vsnprintf(buf, static_cast<size_t>(size), format, args);
  buf[size - 1] = 0;
  if (r < 0) {
    buf[0] = 0;
    return -1;
  }
  return r >= size ? -1 : r;
}

int safeSnprintf(char* buf, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = safeVsnprintf(buf, size, format, args);
  va_end(args);
  return r;
}

}  // namespace ZUtils
