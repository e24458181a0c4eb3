#pragma once
// The ".TIF|.TIFF" row: TIFF images through libtiff, all delivered as floats
// (setPixelFloat). Gray (white or black as zero), RGB with or without alpha,
// palette, LogL and LogLuv images with unsigned, signed (read as their bit
// patterns) or floating-point samples are converted here from the library's
// decoded strips and tiles, contiguous or in separate planes, honouring the
// orientation tag (5 to 8 are mirrored like 1 to 4, not transposed). Every
// other TIFF goes through the library's RGBA reader.

#include <cstddef>
#include <cstdint>

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"

typedef struct tiff TIFF;

ErrorChain loadTIFF(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
ErrorChain getTIFFInfo(const char* path, ImageFileInfo* info);

// Copies the "SHA-1=" tag of the ImageDescription into digest (at least 41
// bytes): 1 when found, else 0 (for every failure).
int readTiffSha1Tag(const char* path, char* digest, int digestSize);

// Silences the library's error and warning handlers, once per process.
void initTiffOnce();

// What the library reported while one file was open: the count of its
// errors and the first of them ("module: text"), and whether the file
// starts with a TIFF or BigTIFF signature (opened: whether the file itself
// could be opened).
struct TiffMessages {
  int errors = 0;
  char first[256] = {};
  bool opened = false;
  bool tiffSignature = false;
};

// Opens a TIFF for reading with up to ten attempts: a file that cannot be
// opened with errno 22 is tried again after the image-open wait; a file that
// opens but is no TIFF the library can read is not. Null on failure. With
// messages, the library's errors for this file go there (which must outlive
// the handle) instead of nowhere.
TIFF* openTiffWithRetry(const char* path, TiffMessages* messages = nullptr);

// Width and height (code 3 when either is missing), bits per sample (8 when
// missing) and samples per pixel (4 when missing) as the file states them.
ErrorChain readTiffInfo(TIFF* tif, ImageFileInfo* info);
