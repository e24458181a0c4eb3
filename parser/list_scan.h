#pragma once
// The literal lists' fast path: the items of ListInt, ListFloat, ListVector
// and ListColor scanned straight from the preprocessor's block with a
// pointer, in the shapes the lexer and the grammar accept, converted with the
// same digit arithmetic (numberFromText). Whatever is not a plain item (a
// comment, a directive, an odd number form, an error, an item that runs past
// the block) ends the scan at the start of that item, where the token path
// takes over, so that every result and every error stays the token path's.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "parser/byte_count.h"
#include "parser/number_text.h"

namespace ZUtils {
namespace list_scan {

// Whether the grammar scans its literal lists at all: always, in this
// library (list_scan_enabled.cpp). The parser's tests link a switch in that
// file's place (parser/testing/list_fast_path.h), to read every item through
// the tokens and compare the two paths.
bool enabled();

enum : unsigned char { kBlank = 1, kDigit = 2, kIdentPart = 4 };

struct Classes {
  unsigned char of[256];
  constexpr Classes() : of() {
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kIdentPart;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kIdentPart;
    for (unsigned char c : {'@', '_', '|'}) of[c] = kIdentPart;
    for (int c = '0'; c <= '9'; ++c) of[c] = kIdentPart | kDigit;
    for (unsigned char c : {' ', '\t', '\n', '\r'}) of[c] = kBlank;
  }
};

constexpr Classes kClasses;

inline bool is(unsigned char c, unsigned char cls) { return (kClasses.of[c] & cls) != 0; }

// Numbers longer than this are left to the lexer, which bounds every token.
constexpr ptrdiff_t kMaxNumber = 256;

// Where the scan stopped: resume is the character after the last "," or the
// closing ")" taken (it becomes the preprocessor's last delivered character);
// closed is set when the list's ")" was taken.
struct Result {
  const unsigned char* resume;
  bool closed;
};

inline const unsigned char* blanks(const unsigned char* p, const unsigned char* end) {
  while (p < end && is(*p, kBlank)) ++p;
  return p;
}

// Blanks, then the character c: the position after c, or null.
inline const unsigned char* punct(const unsigned char* p, const unsigned char* end, unsigned char c) {
  p = blanks(p, end);
  return p < end && *p == c ? p + 1 : nullptr;
}

// The end of the number token at p (a digit): digits, an optional "." and
// digits, an optional exponent with its digits. Null when the token has no
// end in the block, has an exponent without digits or goes on with "#".
inline const unsigned char* numberEnd(const unsigned char* p, const unsigned char* end) {
  while (p < end && is(*p, kDigit)) ++p;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && is(*p, kDigit)) ++p;
  }
  if (p == end) return nullptr;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is(*p, kDigit)) return nullptr;
    do ++p;
    while (p < end && is(*p, kDigit));
    if (p == end) return nullptr;
  }
  return *p == '#' ? nullptr : p;  // a printed infinity, or a '#' the lexer leaves
}

// Integer parts of up to this many digits are summed in integers: every
// partial value is then below 2^53, so each step of the double arithmetic of
// numberFromText is exact and gives the same double.
constexpr ptrdiff_t kExactDigits = 15;

// A number item as the grammar reads it: blanks, an optional "-" and an
// optional "+" (each a token of its own, blanks after it), then a number
// token of the plain forms: digits, an optional "." and digits, an optional
// exponent with its digits. Its value is numberFromText's. The character
// after the number must lie in the block. Null for anything else, such as
// "nan", "1.#INF" or "1e".
inline const unsigned char* number(const unsigned char* p, const unsigned char* end, double* value) {
  p = blanks(p, end);
  if (p == end) return nullptr;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p = blanks(p + 1, end);
    if (p == end) return nullptr;
  }
  if (*p == '+') {
    p = blanks(p + 1, end);
    if (p == end) return nullptr;
  }
  const unsigned char* start = p;
  unsigned digit = *p - '0';
  if (digit > 9) return nullptr;
  uint64_t whole = 0;
  do {
    whole = whole * 10 + digit;
    ++p;
  } while (p < end && (digit = *p - '0') <= 9);
  double v;
  if (p - start <= kExactDigits && p < end && *p != 'e' && *p != 'E') {
    v = static_cast<double>(whole);
    if (*p == '.') {
      // The fraction as numberFromText accumulates it, with a running scale.
      ++p;
      double scale = 0.1;
      while (p < end && (digit = *p - '0') <= 9) {
        v = v + static_cast<int>(digit) * scale;
        scale = scale * 0.1;
        ++p;
      }
      if (p == end || *p == 'e' || *p == 'E') p = nullptr;
    }
    if (p && *p == '#') return nullptr;
  } else {
    p = nullptr;
  }
  if (!p) {
    // Long digit runs and exponents: the whole token through numberFromText.
    p = numberEnd(start, end);
    if (!p || p - start > kMaxNumber) return nullptr;
    v = number_text::convert(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
  } else if (p - start > kMaxNumber) {
    return nullptr;
  }
  *value = negative ? -v : v;
  return p;
}

// How many times c stands between p and the next ";" of the block (which
// ends every property): the commas of a number list bound its items, the
// opening parentheses of a triple list count them.
inline int64_t countBeforeEnd(const unsigned char* p, const unsigned char* end, unsigned char c) {
  return byte_count::countBefore(p, end, c, ';');
}

// Items of ListInt and ListFloat from p, the character after the "(" or after
// a ",". put receives each number of an item taken.
template <class Put>
Result numbers(const unsigned char* p, const unsigned char* end, Put&& put) {
  Result r{p, false};
  for (;;) {
    const unsigned char* q = blanks(p, end);
    if (q == end) return r;
    if (*q != ')') {
      double v;
      q = number(q, end, &v);
      if (!q) return r;
      q = blanks(q, end);
      if (q == end || (*q != ',' && *q != ')') || q + 1 == end) return r;
      put(v);
    } else if (q + 1 == end) {
      return r;
    }
    p = q + 1;
    r.resume = p;
    if (*q == ')') {
      r.closed = true;
      return r;
    }
  }
}

// Items of ListVector or ListColor, each keyword(x, y, z), from p, the
// character after the "(" or after a ",". put receives the three numbers of
// each item taken.
template <class Put>
Result triples(const unsigned char* p, const unsigned char* end, const char* keyword, size_t keywordLength, Put&& put) {
  Result r{p, false};
  for (;;) {
    const unsigned char* q = blanks(p, end);
    if (q == end) return r;
    if (*q != ')') {
      if (static_cast<size_t>(end - q) <= keywordLength || std::memcmp(q, keyword, keywordLength) != 0 ||
          is(q[keywordLength], kIdentPart))
        return r;
      double x, y, z;
      if (!(q = punct(q + keywordLength, end, '(')) || !(q = number(q, end, &x)) || !(q = punct(q, end, ',')) ||
          !(q = number(q, end, &y)) || !(q = punct(q, end, ',')) || !(q = number(q, end, &z)) ||
          !(q = punct(q, end, ')')))
        return r;
      q = blanks(q, end);
      if (q == end || (*q != ',' && *q != ')') || q + 1 == end) return r;
      put(x, y, z);
    } else if (q + 1 == end) {
      return r;
    }
    p = q + 1;
    r.resume = p;
    if (*q == ')') {
      r.closed = true;
      return r;
    }
  }
}

}  // namespace list_scan
}  // namespace ZUtils
