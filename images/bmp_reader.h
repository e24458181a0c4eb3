#pragma once
// The ".BMP" row: uncompressed Windows bitmaps. The loader reads 1, 4 and 8
// bits per pixel through a palette (whose reserved byte becomes the alpha)
// and 24 and 32 bits directly (32: the fourth byte is the alpha); the
// information function accepts only 24 and 32 bits. Pixels arrive packed
// (setPixel). Rows are stored bottom-up, or top-down when the height is
// negative.

#include <cstdio>

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"

ErrorChain loadBMP(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
ErrorChain getBMPInfo(const char* path, ImageFileInfo* info);

// The checks of getBMPInfo on an open file, from its start.
ErrorChain readBMPHeader(FILE* file, ImageFileInfo* info);
// The body of loadBMP on an open file, from its start.
ErrorChain loadBMPPixels(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info);
