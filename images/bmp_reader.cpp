/*
 * Reads uncompressed BMP files. readHeaders fills a BmpHeader from the 14-byte file header and the
 * 40-byte information header, and checkSupported refuses compressed data and depths it does not
 * read. loadPixels then reads the palette for 8 bits or fewer, sizes and allocates the receiver,
 * and hands each stored row to deliverRow. Every step returns an ErrorChain that is empty on
 * success, and the first non-empty one is returned at once. The header-only path differs by
 * passing palettes as false to checkSupported and stopping after fillInfo, and both path functions
 * wrap their FILE* versions through readImageFile.
 */
#include "images/bmp_reader.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/containers/ref_array.h"
#include "images/image_errors.h"
#include "images/open_with_retry.h"

namespace {

// The palette cap equals the 8-bit maximum, 1 << 8. It sizes both the byte buffer in readPalette
// and the palette array in loadPixels.
constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kMaxPaletteEntries = 256;

// These read little-endian values, so bytes 0x34 0x12 give 0x1234.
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

// The file and information headers; empty, or the refusal with its reason.
ErrorChain readHeaders(FILE* file, BmpHeader* h) {
  // The buffer holds both headers: the file header fills b[0..13] and the information header
  // follows it, so the information fields are read at offsets from i.
  unsigned char b[kFileHeaderBytes + kInfoHeaderBytes];
  if (std::fread(b, 1, kFileHeaderBytes, file) != static_cast<size_t>(kFileHeaderBytes))
    return makeImgErrorReason(ZUtils::kImgReadError, "the file ends inside the 14-byte BMP file header");
  if (b[0] != 0x42 || b[1] != 0x4D)
    return makeImgErrorReason(ZUtils::kImgFormatError, "the file does not begin with the BMP signature \"BM\"");
  if (std::fread(b + kFileHeaderBytes, 1, kInfoHeaderBytes, file) != static_cast<size_t>(kInfoHeaderBytes))
    return makeImgErrorReason(ZUtils::kImgReadError, "the file ends inside the 40-byte BMP information header");
  // Width and height are read as signed values. A negative height marks top-down rows, which
  // loadPixels handles.
  const unsigned char* i = b + kFileHeaderBytes;
  h->dataOffset = le32(b + 10);
  h->headerSize = le32(i);
  h->width = static_cast<int32_t>(le32(i + 4));
  h->height = static_cast<int32_t>(le32(i + 8));
  h->bits = le16(i + 14);
  h->compression = le32(i + 16);
  h->coloursUsed = le32(i + 32);
  return ErrorChain();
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
  // The bytes are reordered from blue, green, red, reserved into the packed form, with the
  // reserved byte in the alpha bits. Bytes 10 20 30 FF give 0xFF302010.
  return uint32_t(e[3]) << 24 | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
}

ErrorChain readPalette(FILE* file, const BmpHeader& h, uint32_t* palette) {
  // With coloursUsed 0 the palette has the depth's full count, so 4 bits give 16 entries. The cap
  // at 256 keeps a large coloursUsed inside the 1024-byte buffer.
  uint32_t entries = h.coloursUsed ? h.coloursUsed : 1u << h.bits;
  if (entries > kMaxPaletteEntries) entries = kMaxPaletteEntries;
  // The palette follows the information header, whatever size that has
  // (writers use 40, 108 and 124 bytes).
  if (h.headerSize >= static_cast<uint32_t>(kInfoHeaderBytes) &&
      std::fseek(file, static_cast<long>(kFileHeaderBytes + static_cast<long>(h.headerSize)), SEEK_SET) != 0)
    return makeImgErrorReason(ZUtils::kImgReadError, "the palette's place, byte %u, cannot be reached",
                              unsigned(kFileHeaderBytes + h.headerSize));
  unsigned char bytes[4 * kMaxPaletteEntries];
  // fread counts whole 4-byte entries, so a palette cut off inside an entry counts as short.
  if (std::fread(bytes, 4, entries, file) != entries)
    return makeImgErrorReason(ZUtils::kImgReadError, "the file ends inside the palette of %u entries", entries);
  for (uint32_t k = 0; k < entries; ++k) palette[k] = paletteColour(bytes + 4 * k);
  return ErrorChain();
}

void deliverRow(const unsigned char* row, int bits, int width, const uint32_t* palette, int y,
                BitmapReceiver* receiver) {
  switch (bits) {
    case 1:
      // In 1-bit rows the leftmost pixel sits in the most significant bit: x = 0 reads bit 7 of
      // byte 0, and x = 9 reads bit 6 of byte 1.
      for (int x = 0; x < width; ++x) receiver->setPixel(x, y, palette[(row[x / 8] >> (7 - x % 8)) & 1]);
      break;
    case 4:
      // An even x takes the high nibble of its byte and an odd x the low one.
      for (int x = 0; x < width; ++x) receiver->setPixel(x, y, palette[x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4]);
      break;
    case 8:
      for (int x = 0; x < width; ++x) receiver->setPixel(x, y, palette[row[x]]);
      break;
    case 24:
      // 24-bit pixels are stored blue, green, red and are given an opaque alpha of 0xFF.
      for (int x = 0; x < width; ++x, row += 3)
        receiver->setPixel(x, y, 0xFF000000u | uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0]);
      break;
    // Only 32 bits reaches this case, since checkSupported admits no other depth here; the fourth
    // byte becomes the alpha.
    default:
      for (int x = 0; x < width; ++x, row += 4)
        receiver->setPixel(x, y, uint32_t(row[3]) << 24 | uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0]);
      break;
  }
}

// Compression and depth the reader takes: empty, or code 5 with both.
ErrorChain checkSupported(const BmpHeader& h, bool palettes) {
  // The palettes flag decides whether 1, 4 and 8 bits count as supported.
  const bool depth = h.bits == 24 || h.bits == 32 || (palettes && (h.bits == 1 || h.bits == 4 || h.bits == 8));
  // Compression is checked before depth, so a compressed file of any depth is reported for its
  // compression.
  if (h.compression != 0)
    return makeImgErrorReason(ZUtils::kImgNotSupported, "BMP compression %u is not read, only uncompressed (0)",
                              h.compression);
  if (!depth)
    return makeImgErrorReason(ZUtils::kImgNotSupported, "BMP pixels of %u bits are not read, only %s", unsigned(h.bits),
                              palettes ? "1, 4, 8, 24 and 32" : "24 and 32");
  return ErrorChain();
}

ErrorChain loadPixels(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info) {
  BmpHeader h{};
  ErrorChain refused = readHeaders(file, &h);
  // Each step runs only while refused is still empty, so the first failure is the one returned.
  if (refused.isEmpty()) refused = checkSupported(h, true);
  uint32_t palette[kMaxPaletteEntries] = {};
  // For 24 and 32 bits the zero-filled array is still passed to deliverRow, but those cases never
  // read it.
  if (refused.isEmpty() && h.bits <= 8) refused = readPalette(file, h, palette);
  if (!refused.isEmpty()) return refused;
  // info is filled before the size check, so a refused size still reports what the header says.
  if (info) fillInfo(h, info);
  // A negative height stores the top row first; the bitmap gets the
  // picture's true height either way.
  if (h.width <= 0 || h.height == INT32_MIN)
    return makeImgErrorReason(ZUtils::kImgFormatError, "a BMP of %d x %d pixels holds no bitmap", h.width, h.height);
  // INT32_MIN was refused above because negating it would overflow. A height of -100 gives 100
  // rows with topDown set.
  const bool topDown = h.height < 0;
  const int width = h.width, height = topDown ? -h.height : h.height;
  receiver->setSize(width, height);
  if (!receiver->allocate())
    return makeImgErrorReason(ZUtils::kImgNoMemory, "the bitmap of %d x %d pixels could not be made", width, height);
  // dataOffset comes from the file header and is followed as given, whatever bytes lie between the
  // palette and the pixels.
  if (std::fseek(file, static_cast<long>(h.dataOffset), SEEK_SET) != 0)
    return makeImgErrorReason(ZUtils::kImgReadError, "the pixel data's place, byte %u, cannot be reached",
                              h.dataOffset);
  // Each stored row is padded to a multiple of 4 bytes: 24 bits at width 5 is 120 bits, and (120 +
  // 31) / 32 * 4 gives 16 bytes. The 64-bit product keeps a wide row from overflowing.
  const int64_t rowBytes = (int64_t(h.bits) * width + 31) / 32 * 4;
  RefArray<unsigned char> row;
  // A failed allocation leaves row null and is reported as out of memory below. This covers both a
  // thrown bad_alloc and a row longer than INT_MAX, which is never allocated.
  try {
    if (rowBytes <= INT_MAX) row.allocate(static_cast<int>(rowBytes));
  } catch (const std::bad_alloc&) {
  }
  if (row.isNull())
    return makeImgErrorReason(ZUtils::kImgNoMemory, "a row buffer of %lld bytes could not be made",
                              static_cast<long long>(rowBytes));
  for (int i = 0; i < height; ++i) {
    if (std::fread(row.data, 1, size_t(rowBytes), file) != size_t(rowBytes))
      return makeImgErrorReason(ZUtils::kImgReadError, "the file ends in row %d of %d", i, height);
    // Bottom-up files store the bottom row first, so with 10 rows stored row i goes to y = 9 - i.
    // Top-down files send it to y = i.
    deliverRow(row.data, h.bits, width, palette, topDown ? i : height - 1 - i, receiver);
  }
  return ErrorChain();
}

}  // namespace

// Unlike the loader, this accepts only 24 and 32 bits and reads nothing past the headers.
ErrorChain readBMPHeader(FILE* file, ImageFileInfo* info) {
  BmpHeader h{};
  ErrorChain refused = readHeaders(file, &h);
  if (refused.isEmpty()) refused = checkSupported(h, false);
  if (!refused.isEmpty()) return refused;
  if (info) fillInfo(h, info);
  return ErrorChain();
}

ErrorChain loadBMPPixels(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info) {
  return loadPixels(file, receiver, info);
}

ErrorChain getBMPInfo(const char* path, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) { return readBMPHeader(file, info); });
}

ErrorChain loadBMP(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) { return loadBMPPixels(file, receiver, info); });
}
