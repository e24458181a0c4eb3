// Fuzz target of the image readers: the input is written to an in-memory
// file and read by a row of the format table (information, load into a
// bitmap, digest). Built per format family with ZARN_IMAGE_FUZZ_ROW set to
// the row's index (the fixtures of that family are its seeds as they are);
// without it the first input byte chooses the row (modulo the table's size)
// and the rest is the file.
//
// A bitmap of more than 2^20 pixels is refused, as a caller's would be when
// out of memory. Headers that claim more are only described, not loaded:
// the libraries decode (PNG) or raster (TIFF's RGBA reader) a whole image
// before a bitmap is asked for, and a fuzzed size must not stand for
// gigabytes of work.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "images/bitmap_receiver.h"
#include "images/image_format_table.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 20;

class SinkReceiver : public BitmapReceiver {
 public:
  void setSize(int w, int h) override {
    width_ = w;
    height_ = h;
  }
  int allocate() override { return width_ >= 0 && height_ >= 0 && int64_t(width_) * height_ <= kMaxPixels ? 1 : 0; }
  void release() override {}
  void setPixel(int x, int y, uint32_t argb) override { check(x, y, argb); }
  void setPixelFloat(int x, int y, const float* rgba) override { check(x, y, rgba[0] > 0.5f); }
  uint32_t sum = 0;

 private:
  void check(int x, int y, uint32_t v) {
    // A pixel outside the bitmap is a reader's fault.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) __builtin_trap();
    sum += v;
  }
  int width_ = 0, height_ = 0;
};

// One in-memory file, rewritten for every input.
const std::string& memoryFile() {
  static const std::string path = [] {
    const int fd = memfd_create("zarn_image_fuzz", 0);
    return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void readWith(const ImageFormatRow& row, const uint8_t* data, size_t size) {
  const std::string& path = memoryFile();
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  ImageFileInfo info;
  const bool described = row.info && row.info(path.c_str(), &info).isEmpty();
  // Sizes as the formats report them: some keep a negative size's bits.
  const int64_t width = static_cast<int32_t>(info.width), height = static_cast<int32_t>(info.height);
  if (row.load && (!described || width <= 0 || height <= 0 || width * height <= kMaxPixels)) {
    SinkReceiver receiver;
    ImageFileInfo loadInfo;
    (void)row.load(path.c_str(), &receiver, &loadInfo);
  }
  if (row.digest) {
    char digest[41];
    (void)row.digest(path.c_str(), digest, sizeof digest);
  }
}

}  // namespace

#ifdef ZARN_IMAGE_FUZZ_ROW
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  readWith(imageFormatTable[ZARN_IMAGE_FUZZ_ROW], data, size);
  return 0;
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  readWith(imageFormatTable[data[0] % kImageFormatCount], data + 1, size - 1);
  return 0;
}
#endif
