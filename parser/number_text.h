#pragma once
// Conversion of a number token's text to a double. Every number of the scene
// language goes through it; the arithmetic order is fixed so that values
// match bit for bit with files written for the renderer.

#include <cmath>
#include <cstddef>
#include <cstring>

namespace ZUtils {

// Accepts the lexer's number forms: digits, an optional fraction, an optional
// exponent, the printed not-a-number and infinity forms (1.#INF, 1.#IND,
// 1.#QNAN) and "nan". Stops at the first character it does not take.
double numberFromText(const char* text);
// The same over the first n characters of text (no terminator needed).
double numberFromText(const char* text, int n);

namespace number_text {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// 1e18 rounded to a 32-bit float: what the renderer's float parser gives for
// a printed infinity.
constexpr double kPrintedInfinity = 999999984306749440.0;

// numberFromText over n > 0 characters, inline for the literal lists, which
// convert numbers by the million.
inline double convert(const char* text, size_t n) {
  if (n == 3 && std::memcmp(text, "nan", 3) == 0) return 0.0;

  double value = 0.0;
  size_t i = 0;
  while (i < n && isDigit(text[i])) {
    value = value * 10.0 + (text[i] - '0');
    ++i;
  }
  bool dot = false;
  if (i < n && text[i] == '.') {
    dot = true;
    ++i;
    // The fraction accumulates with a running scale, never by one division.
    double scale = 0.1;
    while (i < n && isDigit(text[i])) {
      value = value + (text[i] - '0') * scale;
      scale = scale * 0.1;
      ++i;
    }
  }
  if (i >= n) return value;

  const char c = text[i];
  if (c == 'e' || c == 'E') {
    size_t j = i + 1;
    bool negative = false;
    if (j < n && text[j] == '+') ++j;
    if (j < n && text[j] == '-') {
      negative = true;
      ++j;
    }
    double e = 0.0;
    while (j < n && isDigit(text[j])) {
      e = e * 10.0 + (text[j] - '0');
      ++j;
    }
    value = value * std::pow(10.0, negative ? -e : e);
  } else if (c == '#' && dot && i + 1 < n) {
    const char c1 = upper(text[i + 1]);
    if (c1 == 'I' && i + 3 < n) {
      const char c3 = upper(text[i + 3]);
      if (c3 == 'F')
        value = kPrintedInfinity;
      else if (c3 == 'D')
        value = 0.0;
    } else if (c1 == 'Q') {
      value = 0.0;
    }
  }
  return value;
}

}  // namespace number_text

}  // namespace ZUtils
