#include "parser/number_text.h"

#include <cmath>
#include <cstring>

namespace ZUtils {

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// 1e18 rounded to a 32-bit float: what the renderer's float parser gives for
// a printed infinity.
const double kPrintedInfinity = 999999984306749440.0;

}  // namespace

double numberFromText(const char* text) {
  return text ? numberFromText(text, static_cast<int>(std::strlen(text))) : 0.0;
}

double numberFromText(const char* text, int length) {
  if (!text || length <= 0) return 0.0;
  const size_t n = static_cast<size_t>(length);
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

}  // namespace ZUtils
