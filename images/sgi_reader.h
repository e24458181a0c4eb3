#pragma once
// The ".SGI|.RGB|.RGBA" row: Silicon Graphics images, verbatim or
// run-length encoded, channel by channel, rows stored from the bottom up.
// Samples of one byte, or the high byte of two, arrive packed (setPixel):
// gray for one channel, RGB for three, RGBA for four, 0 for any other count.

#include <cstdint>
#include <cstdio>

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"

ErrorChain loadSGI(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
ErrorChain getSGIInfo(const char* path, ImageFileInfo* info);

// The 512-byte file header, numbers as stored (big-endian in the file).
struct SGIHeader {
  uint16_t magic;
  uint8_t storage;          // 1: run-length encoded, else verbatim
  uint8_t bytesPerChannel;  // 1, else samples of two bytes
  uint16_t dimension;
  uint16_t xsize;
  uint16_t ysize;
  uint16_t zsize;
  uint32_t minimum;
  uint32_t maximum;
  uint32_t reserved;
  char name[80];
  uint32_t colourMapId;
};

// Reads the header into a cleared record: 1 when all 512 bytes were there,
// else 0 (a null file, an empty or short one).
int readSGIHeader(FILE* file, SGIHeader* header);

// One channel row of header.xsize samples from the file offset. Neither
// reads past the row's xsize values nor reports a short read: what the file
// does not hold leaves the row's earlier values.
// With two-byte samples a run-length row is made of 16-bit words, its count
// words too (count in the low 7 bits, literal flag in bit 7).
void readSGIRowVerbatim(FILE* file, const SGIHeader& header, int64_t offset, uint32_t* row);
void readSGIRowRLE(FILE* file, const SGIHeader& header, int64_t offset, uint32_t* row);
