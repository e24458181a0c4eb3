#include "images/bmp_reader.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/containers/ref_array.h"
#include "images/image_errors.h"
#include "images/open_with_retry.h"

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kMaxPaletteEntries = 256;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct BmpHeader {
  uint32_t dataOffset;
  uint32_t headerSize;
  int32_t width;
  int32_t height;
  uint16_t bits;
  uint32_t compression;
  uint32_t coloursUsed;
};

// The file and information headers; 0 or an image error code.
int readHeaders(FILE* file, BmpHeader* h) {
  unsigned char b[kFileHeaderBytes + kInfoHeaderBytes];
  if (std::fread(b, 1, kFileHeaderBytes, file) != static_cast<size_t>(kFileHeaderBytes)) return ZUtils::kImgReadError;
  if (b[0] != 0x42 || b[1] != 0x4D) return ZUtils::kImgFormatError;
  if (std::fread(b + kFileHeaderBytes, 1, kInfoHeaderBytes, file) != static_cast<size_t>(kInfoHeaderBytes))
    return ZUtils::kImgReadError;
  const unsigned char* i = b + kFileHeaderBytes;
  h->dataOffset = le32(b + 10);
  h->headerSize = le32(i);
  h->width = static_cast<int32_t>(le32(i + 4));
  h->height = static_cast<int32_t>(le32(i + 8));
  h->bits = le16(i + 14);
  h->compression = le32(i + 16);
  h->coloursUsed = le32(i + 32);
  return 0;
}

void fillInfo(const BmpHeader& h, ImageFileInfo* info) {
  *info = ImageFileInfo();
  info->width = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h.width & 0xFFFF)));
  info->height = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h.height & 0xFFFF)));
  info->bitsPerPixel = h.bits;
  info->channels = h.bits / 8u;
}

// Palette entries stored as blue, green, red, reserved.
inline uint32_t paletteColour(const unsigned char* e) {
  return uint32_t(e[3]) << 24 | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
}

int readPalette(FILE* file, const BmpHeader& h, uint32_t* palette) {
  uint32_t entries = h.coloursUsed ? h.coloursUsed : 1u << h.bits;
  if (entries > kMaxPaletteEntries) entries = kMaxPaletteEntries;
  // The palette follows the information header, whatever size that has
  // (writers use 40, 108 and 124 bytes).
  if (h.headerSize >= static_cast<uint32_t>(kInfoHeaderBytes) &&
      std::fseek(file, static_cast<long>(kFileHeaderBytes + static_cast<long>(h.headerSize)), SEEK_SET) != 0)
    return ZUtils::kImgReadError;
  unsigned char bytes[4 * kMaxPaletteEntries];
  if (std::fread(bytes, 4, entries, file) != entries) return ZUtils::kImgReadError;
  for (uint32_t k = 0; k < entries; ++k) palette[k] = paletteColour(bytes + 4 * k);
  return 0;
}

void deliverRow(const unsigned char* row, int bits, int width, const uint32_t* palette, int y,
                BitmapReceiver* receiver) {
  switch (bits) {
    case 1:
      for (int x = 0; x < width; ++x) receiver->setPixel(x, y, palette[(row[x / 8] >> (7 - x % 8)) & 1]);
      break;
    case 4:
      for (int x = 0; x < width; ++x) receiver->setPixel(x, y, palette[x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4]);
      break;
    case 8:
      for (int x = 0; x < width; ++x) receiver->setPixel(x, y, palette[row[x]]);
      break;
    case 24:
      for (int x = 0; x < width; ++x, row += 3)
        receiver->setPixel(x, y, 0xFF000000u | uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0]);
      break;
    default:
      for (int x = 0; x < width; ++x, row += 4)
        receiver->setPixel(x, y, uint32_t(row[3]) << 24 | uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0]);
      break;
  }
}

int loadPixels(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info) {
  BmpHeader h;
  if (const int code = readHeaders(file, &h)) return code;
  if (h.compression != 0) return ZUtils::kImgNotSupported;
  if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24 && h.bits != 32) return ZUtils::kImgNotSupported;
  uint32_t palette[kMaxPaletteEntries] = {};
  if (h.bits <= 8) {
    if (const int code = readPalette(file, h, palette)) return code;
  }
  if (info) fillInfo(h, info);
  // A negative height stores the top row first; the bitmap gets the
  // picture's true height either way.
  if (h.width <= 0 || h.height == INT32_MIN) return ZUtils::kImgFormatError;
  const bool topDown = h.height < 0;
  const int width = h.width, height = topDown ? -h.height : h.height;
  receiver->setSize(width, height);
  if (!receiver->allocate()) return ZUtils::kImgNoMemory;
  if (std::fseek(file, static_cast<long>(h.dataOffset), SEEK_SET) != 0) return ZUtils::kImgReadError;
  const int64_t rowBytes = (int64_t(h.bits) * width + 31) / 32 * 4;
  if (rowBytes > INT_MAX) return ZUtils::kImgNoMemory;
  RefArray<unsigned char> row;
  try {
    row.allocate(static_cast<int>(rowBytes));
  } catch (const std::bad_alloc&) {
    return ZUtils::kImgNoMemory;
  }
  for (int i = 0; i < height; ++i) {
    if (std::fread(row.data, 1, size_t(rowBytes), file) != size_t(rowBytes)) return ZUtils::kImgReadError;
    deliverRow(row.data, h.bits, width, palette, topDown ? i : height - 1 - i, receiver);
  }
  return 0;
}

}  // namespace

ErrorChain readBMPHeader(FILE* file, ImageFileInfo* info) {
  BmpHeader h;
  if (const int code = readHeaders(file, &h)) return makeImgError(code);
  if (h.compression != 0 || (h.bits != 24 && h.bits != 32)) return makeImgError(ZUtils::kImgNotSupported);
  if (info) fillInfo(h, info);
  return ErrorChain();
}

ErrorChain loadBMPPixels(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info) {
  return makeImgError(loadPixels(file, receiver, info));
}

ErrorChain getBMPInfo(const char* path, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) { return readBMPHeader(file, info); });
}

ErrorChain loadBMP(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) { return loadBMPPixels(file, receiver, info); });
}
