// Loads on several threads at once, the first ones racing through the
// libraries' one-time set-ups, give what one thread alone gives.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "images/image_format_table.h"
#include "tests/images/image_test_support.h"

namespace {

TEST(ImageThreads, ConcurrentLoadsMatchASingleLoad) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  // Each round loads all six fixtures at once: name (t + r) % 6 differs for every thread t, so the
  // first round races through every format's one-time set-up together.
  const char* const names[] = {"tiff_pal8.tif",    "exr_rgba_half_piz.exr", "png_rgba16.png",
                               "jpeg_rgb_420.jpg", "tiff_logluv32.tif",     "exr_ya_half_rle.exr"};
  constexpr int kThreads = 6, kRounds = 4;
  std::vector<imgtest::RecordingReceiver> results(kThreads * kRounds);
  // Slot t * kRounds + r belongs to one thread and round only, so no two threads write the same
  // element; -1 stays in a slot whose load never ran and fails the check.
  std::vector<int> codes(kThreads * kRounds, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const std::string path = imgtest::fixture(names[(t + r) % kThreads]);
        codes[t * kRounds + r] =
            findImageFormatRow(path.c_str())->load(path.c_str(), &results[t * kRounds + r], nullptr).getCode();
      }
    });
  }
  // Every thread is joined before any slot is read.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      const char* name = names[(t + r) % kThreads];
      ASSERT_EQ(codes[t * kRounds + r], 0) << name;
      // The reference load runs on this thread alone, after all the threads have ended.
      imgtest::RecordingReceiver alone;
      const std::string path = imgtest::fixture(name);
      ASSERT_EQ(findImageFormatRow(path.c_str())->load(path.c_str(), &alone, nullptr).getCode(), 0) << name;
      const imgtest::RecordingReceiver& got = results[t * kRounds + r];
      EXPECT_EQ(got.argb, alone.argb) << name;
      EXPECT_EQ(got.rgba, alone.rgba) << name;
    }
  }
}

}  // namespace
