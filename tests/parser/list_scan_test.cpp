// The block scan's numbers against numberFromText on the same text, bit for
// bit, at every length of the integer part and the fraction and with the
// block ending at every place after the number.

#include "parser/list_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "parser/number_text.h"

namespace {

using ZUtils::list_scan::number;

uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

std::string digits(std::mt19937& random, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + random() % 10);
  return s;
}

// The value numberFromText gives the token, and where the scan must stop.
void expectScanned(const std::string& token, const std::string& after) {
  const std::string text = token + after;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  double v = -1;
  const unsigned char* stop = number(p, p + text.size(), &v);
  ASSERT_EQ(stop, p + token.size()) << '"' << text << '"';
  EXPECT_EQ(bits(v), bits(ZUtils::number_text::convert(token.data(), token.size()))) << '"' << text << '"';
}

TEST(ListScanNumber, MatchesNumberFromTextAtEveryDigitCount) {
  std::mt19937 random(11);
  for (int whole = 1; whole <= 20; ++whole) {
    for (int fraction = -1; fraction <= 20; ++fraction) {  // -1: no "."
      for (int round = 0; round < 40; ++round) {
        std::string token = digits(random, whole);
        if (round == 0) token = std::string(static_cast<size_t>(whole), '9');
        if (fraction >= 0)
          token += "." + (round == 0 ? std::string(static_cast<size_t>(fraction), '9') : digits(random, fraction));
        if (round % 4 == 3) token += "e-" + digits(random, 1);
        // What follows: an item's end, blanks, and enough bytes, or just
        // one, after the number.
        for (const char* after : {", 1, 2, 3, 4", ")", " ,", "\n)       "}) expectScanned(token, after);
      }
    }
  }
}

TEST(ListScanNumber, SignsAndBlanksBeforeTheDigits) {
  for (const char* text : {"-12.5, ", "- 7.25)", "+3.0625,", "-+ 0.1875  ,"}) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    double v = 0;
    ASSERT_NE(number(p, p + std::strlen(text), &v), nullptr) << text;
    const char* digitsAt = std::strpbrk(text, "0123456789");
    const double expected = ZUtils::number_text::convert(digitsAt, std::strcspn(digitsAt, ",) "));
    EXPECT_EQ(bits(v), bits(text[0] == '-' ? -expected : expected)) << text;
  }
}

// A number that runs to the block's end, or goes on in a form the scan
// leaves to the lexer, is not taken; one followed by other bytes stops
// before them (the caller then decides).
TEST(ListScanNumber, StopsOrGivesUpWhereTheLexerWould) {
  const struct {
    const char* text;
    int stop;  // -1: not taken
  } cases[] = {{"12345678", -1}, {"1234567", -1}, {"0.1234567", -1}, {"0.12345678", -1}, {"1.5e", -1},
               {"1.#INF, ", -1}, {"nan, ", -1},   {"12ab, ", 2},     {"1.5e3, ", 5},     {"123456789.5,", 11}};
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const unsigned char*>(c.text);
    double v = 0;
    const unsigned char* stop = number(p, p + std::strlen(c.text), &v);
    EXPECT_EQ(stop ? static_cast<int>(stop - p) : -1, c.stop) << c.text;
  }
}

}  // namespace
