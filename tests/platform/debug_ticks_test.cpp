/*
 * Checks that debug text goes nowhere without a sink and reaches an installed sink, and that the
 * tick count comes from an injected source until an empty one restores the real clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/ticks.h"

TEST(DebugOutput, SilentWithoutSinkAndCapturedWithOne) {
  zplat::outputDebugString("nobody hears this\n");  // must not crash or print
  std::vector<std::string> lines;
  auto old = zplat::setDebugSink([&](const char* t) { lines.emplace_back(t); });
  zplat::outputDebugString("one\n");
  // The null string does not reach the sink, so only two lines are recorded.
  zplat::outputDebugString(nullptr);
  zplat::outputDebugString("two\n");
  // Restoring the old sink stops capture, so after is not recorded.
  zplat::setDebugSink(old);
  zplat::outputDebugString("after\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "one\n");
  EXPECT_EQ(lines[1], "two\n");
}

TEST(Ticks, InjectedSourceIsUsedAndRestored) {
  uint32_t fake = 0xFFFFFF00u;
  zplat::setTickSource([&] { return fake; });
  EXPECT_EQ(zplat::getTickCount(), 0xFFFFFF00u);
  fake = 0x100;
  EXPECT_EQ(zplat::getTickCount(), 0x100u);
  zplat::setTickSource({});
  uint32_t a = zplat::getTickCount();
  zplat::sleepMs(20);
  uint32_t b = zplat::getTickCount();
  // Unsigned subtraction keeps the elapsed count right even across a wrap. 15 leaves slack below
  // the 20 ms slept.
  EXPECT_GE(static_cast<uint32_t>(b - a), 15u);
}
