// The OBJ number text against the C library's "%.9g" and std::to_chars at
// nine digits: every float around the powers of ten and the values where
// rounding ties or carries, millions of random bit patterns, both signs, and
// the values that must take the library path (NaN, infinities, exponent
// forms, doubles that are no float).
#include "tools/zarnhost/obj_number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif
#else
constexpr int kSlowdown = 1;
#endif

// Compares one value both ways; reports the first few mismatches of a test
// in full and counts the rest.
class Checker {
 public:
  void check(double v) {
    ++checked_;
    char fast[64], lib[64], c[64];
    const std::to_chars_result rf = zhost::cli::objNumberChars(fast, fast + sizeof fast, v);
    const std::to_chars_result rl = std::to_chars(lib, lib + sizeof lib, v, std::chars_format::general, 9);
    const int n = std::snprintf(c, sizeof c, "%.9g", v);
    const std::string sf(fast, rf.ptr), sl(lib, rl.ptr), sc(c, n > 0 ? static_cast<size_t>(n) : 0);
    if (rf.ec == std::errc() && sf == sl && sf == sc) return;
    if (++failures_ <= 10) {
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      ADD_FAILURE() << "bits 0x" << std::hex << bits << std::dec << ": fast \"" << sf << "\", to_chars \"" << sl
                    << "\", %.9g \"" << sc << "\"";
    }
  }
  void checkBoth(double v) {
    check(v);
    check(-v);
  }
  // Every float within `ulps` steps either side of the float nearest v.
  void floatWindow(double v, int ulps) {
    const float center = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &center, sizeof bits);
    for (int i = -ulps; i <= ulps; ++i) {
      const std::uint32_t b = bits + static_cast<std::uint32_t>(i);
      float f;
      std::memcpy(&f, &b, sizeof f);
      checkBoth(f);
    }
  }
  int failures() const { return failures_; }
  long long checked() const { return checked_; }

 private:
  int failures_ = 0;
  long long checked_ = 0;
};

float floatFromBits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

double doubleFromBits(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

TEST(ObjNumberTest, MatchesAroundEveryPowerOfTen) {
  Checker c;
  for (int e = -6; e <= 10; ++e) c.floatWindow(std::pow(10.0, e), 2000);
  EXPECT_EQ(c.failures(), 0) << c.checked() << " values";
}

// Where the ninth digit rounds on an exact tie, carries into a tenth digit
// or moves the value across the bounds of the form without an exponent.
TEST(ObjNumberTest, MatchesWhereRoundingTiesOrCarries) {
  Checker c;
  // Floats from 2^20 to 2^21 step by 1/8: x.125 and x.375 have ten digits
  // and end in 5, an exact tie, both below and above an even ninth digit.
  const double values[] = {0.5,        0.05,         0.005,         5e-4,        5e-5,          99999999.5,
                           999999999,  9.9999999e-5, 9.99999995e-5, 1e-4,        1.00000005e-4, 999999950,
                           1e9,        1048576.125,  1234567.125,   1999999.875, 1999999.625,   9999999.5,
                           99999.9995, 0.999999999,  0.0999999995,  0.1,         0.3,           1.5,
                           2.5,        123456.789,   16777216,      8388607.5,   0.00012345675};
  for (double v : values) c.floatWindow(v, 2000);
  EXPECT_EQ(c.failures(), 0) << c.checked() << " values";
}

TEST(ObjNumberTest, MatchesOnRandomFloats) {
  Checker c;
  std::mt19937 random(20240613u);
  const int count = 1000000 / kSlowdown;
  // Bit patterns over the whole range, NaNs and infinities among them...
  for (int i = 0; i < count; ++i) c.check(floatFromBits(static_cast<std::uint32_t>(random())));
  // ...and as many again where the numbers print without an exponent.
  std::uniform_int_distribution<std::uint32_t> exponent(127 - 18, 127 + 31);
  for (int i = 0; i < count; ++i) {
    const std::uint32_t b = (static_cast<std::uint32_t>(random()) & 0x807fffffu) | (exponent(random) << 23);
    c.check(floatFromBits(b));
  }
  EXPECT_EQ(c.failures(), 0) << c.checked() << " values";
}

TEST(ObjNumberTest, MatchesOnZeroAndValuesOutsideTheFloatPath) {
  Checker c;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double special[] = {0.0, nan, inf, std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(), std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                            // No float: the library path, also next to exact ties.
                            0.1, 1.0 / 3.0, 123456789.123, std::nextafter(0.5, 1.0), std::nextafter(1234567.125, 0.0),
                            std::nextafter(1234567.125, 2e6), std::nextafter(1e9, 0.0), std::nextafter(99999999.5, 0.0),
                            999999999.5, 99999.99995, 1e-5, 1e-4, 1e15, 4294967296.5};
  for (double v : special) c.checkBoth(v);
  // Random doubles, most of them no float, over the range that would take
  // the float path.
  std::mt19937_64 random(77u);
  std::uniform_int_distribution<std::uint64_t> exponent(1023 - 18, 1023 + 31);
  for (int i = 0; i < 300000 / kSlowdown; ++i) {
    const std::uint64_t b = (random() & 0x800fffffffffffffull) | (exponent(random) << 52);
    c.check(doubleFromBits(b));
  }
  EXPECT_EQ(c.failures(), 0) << c.checked() << " values";
  char buf[8];
  EXPECT_EQ(std::string(buf, zhost::cli::objNumberChars(buf, buf + sizeof buf, -0.0).ptr), "-0");
  EXPECT_EQ(std::string(buf, zhost::cli::objNumberChars(buf, buf + sizeof buf, 0.0).ptr), "0");
}

// A buffer too small for the longest text answers as std::to_chars does,
// whether the text would fit or not.
TEST(ObjNumberTest, ShortBuffersAnswerAsTheLibrary) {
  const double values[] = {-0.000123456789, 0.25, 123456789, -1.5, 0.0, 1e20};
  for (double v : values) {
    for (size_t size = 0; size <= 16; ++size) {
      char fast[16], lib[16];
      const std::to_chars_result rf = zhost::cli::objNumberChars(fast, fast + size, v);
      const std::to_chars_result rl = std::to_chars(lib, lib + size, v, std::chars_format::general, 9);
      ASSERT_EQ(rf.ec, rl.ec) << v << " in " << size;
      ASSERT_EQ(rf.ptr - fast, rl.ptr - lib) << v << " in " << size;
      if (rf.ec == std::errc()) {
        EXPECT_EQ(std::string(fast, rf.ptr), std::string(lib, rl.ptr));
      }
    }
  }
}

}  // namespace
