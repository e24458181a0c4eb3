#pragma once
// The bitmap a caller hands to an image loader. The loaders never create,
// copy or delete it: they size it once, ask it for storage, and write each
// pixel at most once, x from 0 at the left and y from 0 at the top row.

#include <cstdint>

class BitmapReceiver {
 public:
  virtual ~BitmapReceiver() = default;

  // Called once, before any pixel.
  virtual void setSize(int width, int height) = 0;
  // Makes the pixel storage; 0 means failure.
  virtual int allocate() = 0;
  // Drops the pixel storage; called by loaders that fail after allocate.
  virtual void release() = 0;
  // One pixel as packed 8-bit components: alpha in bits 24-31, red 16-23,
  // green 8-15, blue 0-7.
  virtual void setPixel(int x, int y, uint32_t argb) = 0;
  // One pixel as four floats: red, green, blue, alpha.
  virtual void setPixelFloat(int x, int y, const float* rgba) = 0;
};
