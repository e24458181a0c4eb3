#pragma once
// The text of one OBJ coordinate, the bytes of "%.9g".
//
// The demo's OBJ of a big scene holds millions of coordinates, and the
// library's precision path of std::to_chars took a tenth of the whole run.
// The preview's points are floats, and almost all of them print without an
// exponent: those get their nine digits from exact integer arithmetic here.
// Everything else (other doubles, exponent forms, NaN, infinities) still goes
// through std::to_chars, so the file's bytes do not depend on the path taken.
#include <charconv>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the digits are put together as little-endian bytes");

namespace zhost::cli {

namespace obj_number_detail {

// 5^0 to 5^13: a * 10^k is m * 5^k * 2^(e + k), and m * 5^k stays below
// 2^55.
constexpr std::uint64_t kPow5[] = {1ull,       5ull,        25ull,        125ull,       625ull,
                                   3125ull,    15625ull,    78125ull,     390625ull,    1953125ull,
                                   9765625ull, 48828125ull, 244140625ull, 1220703125ull};

// 10^-6 to 10^10 as doubles, for the decimal exponent of a float. No float
// lies between a power of ten and its nearest double, and were the exponent
// wrong, the nine digits below would be out of their range and the library
// would answer.
constexpr double kPow10Double[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2,
                                   1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10};

// The room the text is written in: the longest, "-0.000123456789", is 15
// characters, but it is stored in pieces of eight bytes that reach 19 bytes
// past the start.
constexpr std::ptrdiff_t kRoom = 19;

inline void store8(char* to, std::uint64_t bytes) { std::memcpy(to, &bytes, sizeof bytes); }

}  // namespace obj_number_detail

// std::to_chars(first, last, v, std::chars_format::general, 9), byte for byte;
// characters of [first, last) after the text may have been written to.
inline std::to_chars_result objNumberChars(char* first, char* last, double v) {
  namespace d = obj_number_detail;
  const auto library = [&] { return std::to_chars(first, last, v, std::chars_format::general, 9); };
  if (last - first < d::kRoom) return library();
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const double a = negative ? -v : v;
  *first = '-';
  char* p = first + negative;
  if (a == 0.0) {
    *p++ = '0';
    return {p, std::errc()};
  }
  // Outside about [1e-5, 1e9) no float prints without an exponent (the exact
  // bounds follow from the digits below); the range check also keeps the
  // narrowing below defined. NaN fails it too.
  if (!(a >= 9e-6 && a < 1.1e9)) return library();
  const float f = static_cast<float>(a);
  if (static_cast<double>(f) != a) return library();
  std::uint32_t fbits;
  std::memcpy(&fbits, &f, sizeof fbits);
  // Every float in the range is normal: a = m * 2^e with 2^23 <= m < 2^24.
  const std::uint64_t m = (fbits & 0x7fffffu) | 0x800000u;
  const int e = static_cast<int>(fbits >> 23) - 150;

  // X = floor(log10(a)): floor(log10(2^b)) for b = floor(log2(a)) in
  // [-17, 30], or one more.
  const int b = e + 23;
  int x = (b * 1233 + 6 * 4096) / 4096 - 6;
  x += a >= d::kPow10Double[x + 7];
  if (x < -5 || x > 8) return library();
  // The nine digits are the integer part of a * 10^(8 - X); the bits
  // shifted out, exact, round them half to even.
  const int k = 8 - x;
  const std::uint64_t scaled = m * d::kPow5[k];
  const int shift = -e - k;  // from -9 to 40 in the range
  std::uint64_t q;
  if (shift > 0) {
    q = scaled >> shift;
    const std::uint64_t rest = scaled << (64 - shift);
    const std::uint64_t half = 1ull << 63;
    q += (rest > half) | ((rest == half) & (q & 1));
  } else {
    q = scaled << -shift;
  }
  if (q == 1000000000) {  // rounded up to the next power of ten
    q = 100000000;
    ++x;
  }
  if (q < 100000000 || q >= 1000000000 || x < -4 || x > 8) return library();

  // The text is put together in registers and stored in pieces of fixed
  // size: the coordinates' exponents and lengths vary, and neither a branch
  // per digit nor a reload of digits just stored (which stalls the
  // processor) would keep up. Eight digits after the first, one a byte, the
  // first in the lowest: halves of four digits, quarters of two, then single
  // digits, each step dividing all lanes at once by multiplying.
  const std::uint64_t first1 = q / 100000000, first5 = q / 10000;
  std::uint64_t y = (first5 - first1 * 10000) | (q - first5 * 10000) << 32;
  std::uint64_t z = ((y * 10486) >> 20) & 0x0000007f0000007full;  // / 100
  y = z | (y - z * 100) << 16;
  z = ((y * 103) >> 10) & 0x000f000f000f000full;  // / 10
  y = z | (y - z * 10) << 8;
  const int trailingZeros = y == 0 ? 8 : __builtin_clzll(y) / 8;
  const int count = 9 - trailingZeros;
  const char lead = static_cast<char>('0' + first1);
  const std::uint64_t tail = y | 0x3030303030303030ull;  // the other eight
  const int point = x + 1;                               // digits before the point
  if (point > 0) {
    // All nine digits, then the point and the digits after it over them.
    d::store8(p, static_cast<std::uint64_t>(static_cast<unsigned char>(lead)) | tail << 8);
    p[8] = static_cast<char>(tail >> 56);
    p[point] = '.';
    d::store8(p + point + 1, tail >> (8 * (point < 8 ? point - 1 : 7)));
    p += count > point ? count + 1 : point;
  } else {
    // "0." and the zeros after it, then the digits.
    const int prefix = 2 - point;
    d::store8(p, 0x3030303030302e30ull);
    p[prefix] = lead;
    d::store8(p + prefix + 1, tail);
    p += prefix + count;
  }
  return {p, std::errc()};
}

}  // namespace zhost::cli
