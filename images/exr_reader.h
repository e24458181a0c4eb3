#pragma once
// The ".EXR" row: OpenEXR images through Imf::InputFile, read through the
// base library's streams (images/exr_streams.h). Pixels arrive as floats
// from the data window's corner; luminance files (Y, or Y with A) as
// (Y, Y, Y, A). Channel names are matched without regard to case.

#include <ImfForward.h>

#include <cstdint>
#include <string>

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"

ErrorChain loadEXR(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
ErrorChain getEXRInfo(const char* path, ImageFileInfo* info);

// Copies the "SHA-1=" tag of the "comments" attribute into digest (at least
// 41 bytes): 1 when found, else 0 (for every failure).
int readExrSha1Tag(const char* path, char* digest, int digestSize);

// The names under which a file keeps the channels the reader binds, each the
// file's own spelling of "R", "G", "B", "A" and "Y" (an exact match first,
// else one that differs only in case), empty when absent.
struct ExrChannelNames {
  std::string r, g, b, a, y;
};

// Fills info from a header (nothing when info is null): the data window's
// size, the channel count (3 for colour or none, 1 for luminance, plus alpha),
// bits per pixel (16 per channel for half colour data, else 32), and the data
// and display windows. bytesPerPixel is left alone. names (may be null) gets
// the channels found.
void exrHeaderToInfo(const Imf::Header& header, ImageFileInfo* info, ExrChannelNames* names = nullptr);

// Rows per readPixels call for a data window of that width: the float buffer
// of a chunk (width x pixelBytes per row) stays below 200 MiB; at least one
// row, at most height.
int64_t exrRowsPerChunk(int64_t width, int64_t pixelBytes, int64_t height);

// Asks the library for its global thread count once, which sets up its
// thread pool (no threads by default: files decode on the calling thread).
void initOpenExrOnce();
