#pragma once
// What the image reader tests share: receivers that record what a loader
// does, the fixture folder and its manifest, the process's open descriptors,
// and small files written for one test.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "images/bitmap_receiver.h"
#include "images/image_errors.h"
#include "tests/common/child_peak.h"
#include "tests/common/files.h"
#include "tests/common/json_reader.h"
#include "tests/common/temp_dir.h"

namespace imgtest {

inline std::string fixtureDir() { return std::string(ZARN_FIXTURES_DIR) + "/images"; }
inline std::string fixture(const std::string& name) { return fixtureDir() + "/" + name; }

inline bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// Skips the test with a message when the shared image fixtures are absent.
#define SKIP_WITHOUT_IMAGE_FIXTURES()                                                              \
  do {                                                                                             \
    if (!::imgtest::fileExists(::imgtest::fixture("manifest.json")))                               \
      GTEST_SKIP() << "shared image fixtures are absent: " << ::imgtest::fixture("manifest.json"); \
  } while (0)

inline std::string readFileBytes(const std::string& path) { return ztest::fileContents(path); }

// The manifest, parsed once per process; null kind when it is absent.
inline const ztest::Json& manifest() {
  static const ztest::Json m =
      fileExists(fixture("manifest.json")) ? ztest::parseJson(readFileBytes(fixture("manifest.json"))) : ztest::Json();
  return m;
}

// Open file descriptors of the process.
inline int openDescriptorCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n - 1;  // the listing's own descriptor
}

// Records every call a loader makes; refuses bitmaps above maxPixels.
class RecordingReceiver : public BitmapReceiver {
 public:
  explicit RecordingReceiver(int64_t maxPixels = int64_t(1) << 24) : maxPixels_(maxPixels) {}

  void setSize(int w, int h) override {
    ++setSizeCalls;
    if (allocateCalls || pixelCalls) callOrderBroken = true;
    width = w;
    height = h;
  }
  int allocate() override {
    ++allocateCalls;
    if (setSizeCalls == 0) callOrderBroken = true;
    if (width < 0 || height < 0 || int64_t(width) * height > maxPixels_) return 0;
    const size_t n = size_t(width) * size_t(height);
    argb.assign(n, 0);
    rgba.assign(n * 4, 0.0f);
    writes.assign(n, 0);
    packed.assign(n, 0);
    allocated = true;
    return 1;
  }
  void release() override {
    ++releaseCalls;
    allocated = false;
  }
  void setPixel(int x, int y, uint32_t v) override {
    if (!touch(x, y)) return;
    const size_t i = index(x, y);
    argb[i] = v;
    packed[i] = 1;
  }
  void setPixelFloat(int x, int y, const float* v) override {
    if (!touch(x, y)) return;
    std::memcpy(&rgba[index(x, y) * 4], v, 4 * sizeof(float));
  }

  size_t index(int x, int y) const { return size_t(y) * size_t(width) + size_t(x); }
  bool written(int x, int y) const { return writes[index(x, y)] != 0; }
  bool isPacked(int x, int y) const { return packed[index(x, y)] != 0; }
  uint32_t argbAt(int x, int y) const { return argb[index(x, y)]; }
  const float* rgbaAt(int x, int y) const { return &rgba[index(x, y) * 4]; }
  size_t writtenCount() const {
    size_t n = 0;
    for (uint8_t w : writes) n += w != 0;
    return n;
  }

  int width = -1, height = -1;
  int setSizeCalls = 0, allocateCalls = 0, releaseCalls = 0;
  int64_t pixelCalls = 0;
  int64_t outOfBounds = 0, rewrites = 0;
  bool allocated = false, callOrderBroken = false;
  std::vector<uint32_t> argb;
  std::vector<float> rgba;
  std::vector<uint8_t> writes, packed;

 private:
  bool touch(int x, int y) {
    ++pixelCalls;
    if (!allocated) {
      callOrderBroken = true;
      return false;
    }
    if (x < 0 || y < 0 || x >= width || y >= height) {
      ++outOfBounds;
      return false;
    }
    uint8_t& w = writes[index(x, y)];
    if (w) ++rewrites;
    w = 1;
    return true;
  }
  int64_t maxPixels_;
};

// A bitmap whose storage can never be made.
class FailingReceiver : public BitmapReceiver {
 public:
  void setSize(int, int) override { ++setSizeCalls; }
  int allocate() override {
    ++allocateCalls;
    return 0;
  }
  void release() override {}
  void setPixel(int, int, uint32_t) override { ++pixelCalls; }
  void setPixelFloat(int, int, const float*) override { ++pixelCalls; }
  int setSizeCalls = 0, allocateCalls = 0, pixelCalls = 0;
};

// A bitmap that takes any size and keeps no pixels: it counts the writes and
// those outside the bitmap, for headers whose sizes no real bitmap would hold.
class CountingReceiver : public BitmapReceiver {
 public:
  void setSize(int w, int h) override {
    width = w;
    height = h;
  }
  int allocate() override { return 1; }
  void release() override { ++releaseCalls; }
  void setPixel(int x, int y, uint32_t) override { count(x, y); }
  void setPixelFloat(int x, int y, const float*) override { count(x, y); }
  int width = -1, height = -1, releaseCalls = 0;
  int64_t pixelCalls = 0, outOfBounds = 0;

 private:
  void count(int x, int y) {
    ++pixelCalls;
    if (x < 0 || y < 0 || x >= width || y >= height) ++outOfBounds;
  }
};

// Loads path with load (a loader of the format table) in a child process
// whose resident memory may not pass 1 GiB, and expects the load to end
// with code, its peak memory grown by less than 64 MiB: a damaged file
// refused before the library allocates by it. Returns what the load wrote
// on standard error.
template <class Load>
std::string expectRefusedInLittleMemory(Load load, const std::string& path, int code, const std::string& what) {
  bool refused = false;
  testing::internal::CaptureStderr();
  const long growthKb = ztest::childPeakGrowthKb(
      [&] {
        CountingReceiver rec;
        return load(path.c_str(), &rec, nullptr).getCode() == code;
      },
      &refused, 1024L * 1024);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GE(growthKb, 0) << what << ": the reading process did not end normally";
  EXPECT_TRUE(refused) << what << ": " << err;
  EXPECT_LT(growthKb, 64 * 1024) << what << ": peak memory grew by " << growthKb << " kB";
  return err;
}

// A refusal's text as the readers that say what is wrong without naming
// the file put it in their record: the code's text, the path in quotes,
// then the reason; a text that starts with no code's text is left as it
// is.
inline std::string namedText(const std::string& path, const std::string& text) {
  for (int code = 1; code <= 7; ++code) {
    const std::string fixed = imgErrorText(code);
    if (text.compare(0, fixed.size() + 2, fixed + ": ") == 0)
      return fixed + ": \"" + path + "\": " + text.substr(fixed.size() + 2);
    if (text == fixed) return fixed + ": \"" + path + "\"";
  }
  return text;
}

// A file of the given bytes in a folder of its own, removed with the object.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& bytes) : dir_("zarn_images"), path_(dir_.file(name)) {
    rewrite(bytes);
  }
  const char* path() const { return path_.c_str(); }
  // Replaces the file's bytes.
  void rewrite(const std::string& bytes) const { ztest::writeFile(path_, bytes); }

 private:
  ztest::TempDir dir_;
  std::string path_;
};

}  // namespace imgtest
