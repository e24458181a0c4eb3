#pragma once
// The ".PIC" row: Softimage pictures. A big-endian header, a chain of
// channel packets (which channels are stored together and how they are
// compressed), then row after row each packet's data for the row. Channels
// are 8-bit and arrive packed (setPixel); a channel no packet carries is 0,
// so a picture without an alpha packet arrives with alpha 0.

#include <cstdint>
#include <cstdio>

#include "base/containers/table.h"
#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"
#include "images/image_errors.h"

ErrorChain loadPIC(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
ErrorChain getPICInfo(const char* path, ImageFileInfo* info);

// One channel packet: bits per channel, compression type (0 uncompressed,
// 1 pure run-length, 2 mixed run-length) and channel mask (0x80 red, 0x40
// green, 0x20 blue, 0x10 alpha).
struct PICChannelPacket {
  int32_t size;
  int32_t type;
  int32_t mask;
};

// What the reader throws inside: an image error code and the sentence
// that says what is wrong.
struct PICError {
  ZUtils::ImgErrorCode code;
  const char* reason;
};

// Checks the magic and id, reads the size into info and the packets into
// the table, and counts the channels. Failures are ImgErrorCode records,
// the code's text followed by the reason.
ErrorChain readPICHeader(FILE* file, ImageFileInfo* info, Table<PICChannelPacket>& packets);

// ORs one packet's data of one row into row (width pixels); shifts give the
// packed position of each of the packet's channels in file order. Throws a
// PICError: code 2 at the end of the file or for data that would pass the
// end of the row, 5 for an unknown type.
void readPICPacketRow(const PICChannelPacket& packet, uint32_t* row, int width, FILE* file, const int* shifts,
                      int shiftCount);

// Big-endian numbers; the end of the file throws a PICError of code 2.
uint8_t readPICByte(FILE* file);
uint16_t readPICShort(FILE* file);
uint32_t readPICLong(FILE* file);
