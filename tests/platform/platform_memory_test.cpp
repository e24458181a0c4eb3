// Prefaulting memory about to be written: the contents stay as they were,
// whatever the range's alignment and size.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/memory.h"

namespace {

TEST(PlatformMemory, PrefaultKeepsContents) {
  struct Case {
    const char* what;
    size_t offset, bytes;
  } cases[] = {
      {"the whole buffer", 0, 1 << 20},
      {"an unaligned middle", 4097, (1 << 20) - 9000},
      {"a range under a page", 100, 2000},
      {"an empty range", 5, 0},
  };
  std::vector<uint8_t> buffer(1 << 20);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 + 3);
  for (const auto& c : cases) {
    zplat::prefaultForWrite(buffer.data() + c.offset, c.bytes);
    for (size_t i = 0; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], static_cast<uint8_t>(i * 7 + 3)) << c.what << " at " << i;
  }
  zplat::prefaultForWrite(nullptr, 1 << 20);  // nothing to do
}

}  // namespace
