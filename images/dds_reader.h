#pragma once
// The ".DDS" row: the main image of DirectDraw Surface files (no mipmap
// levels, cube faces or volume slices), block-compressed (DXT1 to DXT5),
// uncompressed with channel masks, or four halves, floats or 16-bit
// integers per pixel. Pixels arrive as floats (setPixelFloat), y = 0 being
// the first row of the file.

#include <cstdio>

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"

ErrorChain loadDDS(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
ErrorChain getDDSInfo(const char* path, ImageFileInfo* info);

// readDdsImage's results.
enum DdsResult {
  kDdsOk = 0,
  kDdsReadFailed = 1,        // a read failed and the stream's error indicator is set
  kDdsBadFile = 2,           // the file ended early, or the header is not a DDS header
  kDdsUnsupported = 3,       // the pixel format is not supported (or the size does not fit a bitmap)
  kDdsNoStreamOrMemory = 4,  // no stream, or the bitmap's storage could not be made
};

// Reads the header from the stream's position, fills info (width, height,
// RGB bit count, channel count, bits per channel) when given, and with a
// receiver decodes the main image into it. The caller closes the stream.
int readDdsImage(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info);
