#include "parser/byte_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using ZUtils::byte_count::count;
using ZUtils::byte_count::countBefore;

int64_t plainCount(const unsigned char* p, const unsigned char* end, unsigned char c, int stop) {
  int64_t n = 0;
  for (; p < end && *p != stop; ++p) n += *p == c;
  return n;
}

// Lengths around the sixteen-byte steps and the 255-step runs after which
// the byte lanes are summed, at every alignment of the start.
TEST(ByteCount, MatchesAPlainCountAtEveryLengthAndAlignment) {
  std::mt19937 random(7);
  const size_t lengths[] = {0, 1, 15, 16, 17, 31, 33, 255 * 16 - 1, 255 * 16, 255 * 16 + 1, 2 * 255 * 16 + 7, 20000};
  for (size_t length : lengths) {
    std::vector<unsigned char> bytes(length + 16);
    // Few kinds of bytes, so that every sixteen holds several matches.
    for (auto& b : bytes) b = ",;\n9 "[random() % 5];
    for (size_t offset = 0; offset < 16; ++offset) {
      const unsigned char* p = bytes.data() + offset;
      SCOPED_TRACE(testing::Message() << "length " << length << " offset " << offset);
      EXPECT_EQ(count(p, p + length, ','), plainCount(p, p + length, ',', -1));
      EXPECT_EQ(countBefore(p, p + length, ',', ';'), plainCount(p, p + length, ',', ';'));
    }
  }
}

// Every byte the counted one: a lane holding 255 must not wrap.
TEST(ByteCount, CountsRunsOfOnlyTheCountedByte) {
  const std::vector<unsigned char> commas(3 * 255 * 16 + 5, ',');
  EXPECT_EQ(count(commas.data(), commas.data() + commas.size(), ','), static_cast<int64_t>(commas.size()));
  EXPECT_EQ(countBefore(commas.data(), commas.data() + commas.size(), ',', ';'), static_cast<int64_t>(commas.size()));
}

// The stop byte at each place of a sixteen, in a later run, at the start,
// and absent.
TEST(ByteCount, StopsAtTheFirstStopByte) {
  std::vector<unsigned char> bytes(3 * 255 * 16, ',');
  const size_t stops[] = {0, 1, 5, 15, 16, 17, 255 * 16 - 1, 255 * 16, 255 * 16 + 9, bytes.size() - 1};
  for (size_t at : stops) {
    std::vector<unsigned char> b = bytes;
    b[at] = ';';
    if (at + 3 < b.size()) b[at + 3] = ';';
    EXPECT_EQ(countBefore(b.data(), b.data() + b.size(), ',', ';'), static_cast<int64_t>(at)) << "stop at " << at;
  }
}

}  // namespace
