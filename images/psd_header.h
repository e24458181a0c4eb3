#pragma once
// The ".PSD" row reads image information only: the 26-byte file header.

#include <cstdint>
#include <cstdio>

#include "base/error_chain.h"
#include "base/image_file_info.h"

ErrorChain getPSDInfo(const char* path, ImageFileInfo* info);

// Reads the header from the stream's position, stores its width and height
// (whether the header is valid or not; 0 for bytes the file does not hold)
// and returns 0 for a header of signature "8BPS", version 1, 1 to 56
// channels, height and width 1 to 30000, 1, 8, 16 or 32 bits per channel
// and colour mode 0 to 4 or 7 to 9; 4 otherwise. The caller closes the file.
int readPSDHeader(FILE* file, uint32_t* width, uint32_t* height);
