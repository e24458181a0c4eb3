#pragma once
// The ".TGA" row: Targa files of the colour-mapped, true-colour and gray
// types (1, 2, 3) and their run-length forms (9, 10, 11). Pixels arrive
// packed (setPixel); 16-bit true-colour pixels arrive as 0.

#include <cstdint>

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"

ErrorChain loadTGA(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
ErrorChain getTGAInfo(const char* path, ImageFileInfo* info);

// One stored value of n bytes as a packed pixel. With a colour map the bytes
// (n from 1 to 4) are a little-endian index into its mapLength entries, and
// an index beyond them gives 0; without one, n = 1 is gray, 3 blue, green,
// red and 4 blue, green, red, alpha; any other n gives 0.
uint32_t tgaPixel(const unsigned char* bytes, int n, const uint32_t* colourMap, uint32_t mapLength = 0);
