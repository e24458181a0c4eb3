#pragma once
// The ".JPG|.JPEG|.JPE" row: JPEG images through libjpeg, delivered packed
// (setPixel). One component gives gray, three RGB, four are packed with the
// fourth as alpha. The information function always reports 4 channels of
// 32-bit floats (128 bits, 16 bytes per pixel), the load's copy what it read.

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"

ErrorChain loadJPEG(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
ErrorChain getJPEGInfo(const char* path, ImageFileInfo* info);
