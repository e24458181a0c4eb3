#pragma once
// The image information record that the image readers fill: the size and
// sample layout of a bitmap file as its format reports them, and the data and
// display windows of formats that have them. A new record is all zero.

#include <cstdint>

struct ImageFileInfo {
  ImageFileInfo()
      : width(0),
        height(0),
        bitsPerPixel(0),
        channels(0),
        bytesPerPixel(0),
        dataX(0),
        dataY(0),
        dataWidth(0),
        dataHeight(0),
        displayX(0),
        displayY(0),
        displayWidth(0),
        displayHeight(0) {}

  uint32_t width;
  uint32_t height;
  uint32_t bitsPerPixel;
  uint32_t channels;
  uint32_t bytesPerPixel;
  // Data window origin and size (signed origins are kept as 32-bit patterns).
  uint32_t dataX;
  uint32_t dataY;
  uint32_t dataWidth;
  uint32_t dataHeight;
  // Display window origin and size.
  uint32_t displayX;
  uint32_t displayY;
  uint32_t displayWidth;
  uint32_t displayHeight;
};
