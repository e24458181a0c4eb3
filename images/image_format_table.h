#pragma once
// The table of bitmap formats: the public face of the image readers for a
// caller that picks a row by a file's extension. Each row names its
// extensions, its load, information and digest functions and its format id.

#include <cstdint>

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"

// Loads the file into the receiver; fills info too when it is not null.
using ImageLoadFunction = ErrorChain (*)(const char* path, BitmapReceiver* receiver, ImageFileInfo* info);
// Reads the file's header into info; with a null info it only validates it.
using ImageInfoFunction = ErrorChain (*)(const char* path, ImageFileInfo* info);
// Copies the "SHA-1=" tag of the file's comment into digest: 1 when found, else 0.
using ImageDigestFunction = int (*)(const char* path, char* digest, int digestSize);

struct ImageFormatRow {
  // The extensions with their dots, in upper case, separated by "|".
  char extensions[32];
  ImageLoadFunction load;  // null for PSD, whose header alone is read
  ImageInfoFunction info;
  ImageDigestFunction digest;  // may be null
  int32_t formatId;
};

constexpr int kImageFormatCount = 11;
extern const ImageFormatRow imageFormatTable[kImageFormatCount];

// The file-dialog descriptions: lower-case extensions without dots,
// separated by ";".
struct ImageFormatDescription {
  char extensions[64];
  char description[128];
};
extern const ImageFormatDescription imageFormatDescriptions[kImageFormatCount];

// The row whose extensions hold the extension of path (compared without
// regard to case), or null.
const ImageFormatRow* findImageFormatRow(const char* path);
