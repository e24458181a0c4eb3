#pragma once
// The bitmap the image benchmarks load into: it keeps every pixel, as a
// caller's would, so a reader's delivery is measured with its stores.
#include <cstdint>
#include <cstring>
#include <vector>

#include "images/bitmap_receiver.h"

class KeepingBitmap : public BitmapReceiver {
 public:
  void setSize(int w, int h) override {
    width_ = w;
    height_ = h;
  }
  int allocate() override {
    packed_.resize(size_t(width_) * height_);
    floats_.resize(size_t(width_) * height_ * 4);
    return 1;
  }
  void release() override {}
  void setPixel(int x, int y, uint32_t argb) override { packed_[size_t(y) * width_ + x] = argb; }
  void setPixelFloat(int x, int y, const float* rgba) override {
    std::memcpy(&floats_[(size_t(y) * width_ + x) * 4], rgba, 4 * sizeof(float));
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> packed_;
  std::vector<float> floats_;
};
