#pragma once
// The ".HDR" row: Radiance pictures (RGBE: three mantissas and a shared
// exponent per pixel), flat or run-length encoded per scanline. Pixels
// arrive as floats (setPixelFloat) with alpha 1. Problems are also written
// to standard error.

#include <cstdio>

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"

ErrorChain loadHDR(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
ErrorChain getHDRInfo(const char* path, ImageFileInfo* info);

// Reads the text header up to the first scanline: 0, or -1 after a message.
// The resolution line's first number is taken as the height and its second
// as the width, whatever axis letters and signs it spells, so every picture
// arrives with its first scanline at the top and its pixels in file order.
// Both must be at least 1, and the width at most INT_MAX / 3 (a row of
// floats is counted in an int).
int readRGBEHeader(FILE* file, int* width, int* height);

// Decodes one scanline of width pixels into 3 * width floats: 0, or -1
// after a message.
int readRGBEScanline(FILE* file, float* rgb, int width);
