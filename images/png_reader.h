#pragma once
// The ".PNG" row: PNG images through libpng. 8-bit data arrives packed
// (setPixel), 16-bit data as floats v / 65535 (setPixelFloat). Gray, RGB and
// RGB with alpha are read; palette images load as RGB (or RGB with alpha when
// they carry transparency) but the information function rejects them.

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"

ErrorChain loadPNG(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
ErrorChain getPNGInfo(const char* path, ImageFileInfo* info);
