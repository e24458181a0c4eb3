/*
 * Reads Targa files into a BitmapReceiver as packed 32-bit pixels. loadPixels reads the 18-byte
 * little-endian header, skips the identification field and accepts image types 1 to 3 and 9 to 11.
 * It then sizes the bitmap, reads any colour map and hands the pixel data to the uncompressed or
 * run-length reader, chosen by type. Both readers place pixels through Placement and turn each
 * stored value into a pixel with tgaPixel. Image information is filled only after a successful
 * load; getTGAInfo reads the header alone.
 */
#include "images/tga_reader.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "images/image_errors.h"
#include "images/open_with_retry.h"

namespace {

constexpr int kHeaderBytes = 18;
// A pixel depth or entry size is one byte: at most 255 bits, 32 bytes.
constexpr int kMaxValueBytes = 32;

// Little-endian: bytes 34 12 give 0x1234.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Fields from header offsets 0, 1, 2, 3, 5, 7, 12, 14, 16 and 17; width and height are signed, so
// stored values from 32768 up become negative.
struct TgaHeader {
  uint8_t idLength;
  uint8_t mapType;
  uint8_t imageType;
  uint16_t mapFirst;
  uint16_t mapLength;
  uint8_t mapEntryBits;
  int16_t width;
  int16_t height;
  uint8_t depth;
  uint8_t descriptor;
};

bool readHeader(FILE* file, TgaHeader* h) {
  unsigned char b[kHeaderBytes];
  if (std::fread(b, 1, kHeaderBytes, file) != static_cast<size_t>(kHeaderBytes)) return false;
  h->idLength = b[0];
  h->mapType = b[1];
  h->imageType = b[2];
  h->mapFirst = le16(b + 3);
  h->mapLength = le16(b + 5);
  h->mapEntryBits = b[7];
  h->width = static_cast<int16_t>(le16(b + 12));
  h->height = static_cast<int16_t>(le16(b + 14));
  h->depth = b[16];
  h->descriptor = b[17];
  return true;
}

// Channels and bytes per pixel are whole bytes of bits: 24 bits give 3, 15 bits give 1.
void fillInfo(int width, int height, uint32_t bits, ImageFileInfo* info) {
  info->width = static_cast<uint32_t>(width);
  info->height = static_cast<uint32_t>(height);
  info->bitsPerPixel = bits;
  info->channels = bits / 8;
  info->bytesPerPixel = bits / 8;
}

// Where the stored pixels go: x runs left to right (or right to left with
// descriptor bit 4), rows from the bottom up (or top down with bit 5).
struct Placement {
  int width, height;
  bool rightToLeft, topDown;
  // Example with width 4 and height 3: right to left sends stored x 0 to column 3; bottom-up
  // starts at row 2 and steps by -1.
  int column(int x) const { return rightToLeft ? width - 1 - x : x; }
  int firstRow() const { return topDown ? 0 : height - 1; }
  int step() const { return topDown ? 1 : -1; }
};

// Entries are turned into pixels by tgaPixel without a map, so entries of 1, 3 or 4 bytes become
// gray, RGB or ARGB and other sizes give 0; entries under 8 bits read no bytes.
ErrorChain readColourMap(FILE* file, const TgaHeader& h, std::vector<uint32_t>& map) {
  const int entryBytes = h.mapEntryBits / 8;
  // The stream first moves forward by mapFirst entries' worth of bytes, so map[0] holds the entry
  // read after that skip.
  if (h.mapFirst != 0 && std::fseek(file, long(h.mapFirst) * h.mapEntryBits / 8, SEEK_CUR) != 0)
    return makeImgErrorReason(ZUtils::kImgReadError, "the colour map's first entry, %u, cannot be reached",
                              unsigned(h.mapFirst));
  try {
    map.assign(h.mapLength, 0);
  } catch (const std::bad_alloc&) {
    return makeImgErrorReason(ZUtils::kImgNoMemory, "a colour map of %u entries could not be made",
                              unsigned(h.mapLength));
  }
  unsigned char entry[kMaxValueBytes];
  for (int k = 0; k < h.mapLength; ++k) {
    if (entryBytes && std::fread(entry, 1, size_t(entryBytes), file) != size_t(entryBytes))
      return makeImgErrorReason(ZUtils::kImgReadError, "the file ends in the colour map, at entry %d of %u", k,
                                unsigned(h.mapLength));
    map[k] = tgaPixel(entry, entryBytes, nullptr);
  }
  return ErrorChain();
}

// pixel is the count already delivered; the total is computed in 64 bits so width times height
// cannot overflow an int.
ErrorChain endsEarly(int64_t pixel, const Placement& place) {
  return makeImgErrorReason(ZUtils::kImgReadError, "the file ends at pixel %lld of %lld", static_cast<long long>(pixel),
                            static_cast<long long>(place.width) * place.height);
}

ErrorChain readUncompressed(FILE* file, const Placement& place, int n, const uint32_t* map, uint32_t mapLength,
                            BitmapReceiver* receiver) {
  if (place.width <= 0 || place.height <= 0) return ErrorChain();
  std::vector<unsigned char> row;
  try {
    // With a depth under 8 bits n is 0; the buffer still gets one byte per pixel, and no pixel
    // bytes are read.
    row.resize(size_t(place.width) * size_t(n ? n : 1));
  } catch (const std::bad_alloc&) {
    return makeImgErrorReason(ZUtils::kImgNoMemory, "a row buffer of %d pixels could not be made", place.width);
  }
  int y = place.firstRow();
  for (int r = 0; r < place.height; ++r, y += place.step()) {
    // A row at a time; a row cut short still delivers its whole pixels.
    const size_t got = n ? std::fread(row.data(), size_t(n), size_t(place.width), file) : size_t(place.width);
    for (size_t x = 0; x < got; ++x)
      receiver->setPixel(place.column(int(x)), y, tgaPixel(row.data() + x * size_t(n), n, map, mapLength));
    // Example: width 100, and the file ends after 40 pixels of row index 2: the reported pixel is
    // 240.
    if (got != size_t(place.width)) return endsEarly(int64_t(r) * place.width + int64_t(got), place);
  }
  return ErrorChain();
}

ErrorChain readRunLength(FILE* file, const Placement& place, int n, const uint32_t* map, uint32_t mapLength,
                         BitmapReceiver* receiver) {
  // Nothing of an empty or negative size lies inside the bitmap.
  if (place.width <= 0 || place.height <= 0) return ErrorChain();
  const int64_t total = int64_t(place.width) * place.height;
  // remaining is the pixels still to place minus one, so the loop runs while it is 0 or more and
  // reaches -1 exactly when the last pixel is placed.
  int64_t remaining = total - 1;
  int x = 0, y = place.firstRow();
  // Places one pixel and advances, wrapping to the next row in Placement's direction; callers stop
  // at remaining -1, so y never steps past the last row while placing.
  auto put = [&](uint32_t pixel) {
    receiver->setPixel(place.column(x), y, pixel);
    --remaining;
    if (++x == place.width) {
      x = 0;
      y += place.step();
    }
  };
  // A raw packet's values are read at once: at most 128 of at most 32 bytes.
  unsigned char values[128 * kMaxValueBytes];
  const size_t bytes = size_t(n);
  while (remaining >= 0) {
    const int h = std::getc(file);
    // total - 1 - remaining is the number of pixels already placed.
    if (h == EOF) return endsEarly(total - 1 - remaining, place);
    // A header byte of 128 or more is a run of one value repeated h - 127 times (1 to 128); below
    // 128 it is a raw packet of h + 1 values. Either is cut at the image's end.
    if (h >= 128) {
      if (bytes && std::fread(values, 1, bytes, file) != bytes) return endsEarly(total - 1 - remaining, place);
      const uint32_t pixel = tgaPixel(values, n, map, mapLength);
      for (int i = 0; i < h - 127 && remaining >= 0; ++i) put(pixel);
    } else {
      // Values past the image's end need not be there.
      const int64_t needed = std::min<int64_t>(h + 1, remaining + 1);
      // All h + 1 raw values are requested, but a short read fails only when fewer than needed
      // arrived: with 2 pixels left and header 5, 2 values suffice.
      const size_t got = bytes ? std::fread(values, bytes, size_t(h + 1), file) : size_t(h + 1);
      for (int64_t i = 0; i < needed && i < int64_t(got); ++i) put(tgaPixel(values + i * n, n, map, mapLength));
      if (int64_t(got) < needed) return endsEarly(total - 1 - remaining, place);
    }
  }
  return ErrorChain();
}

ErrorChain shortHeader() {
  return makeImgErrorReason(ZUtils::kImgFormatError, "the file is shorter than the 18-byte Targa header");
}

ErrorChain loadPixels(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info) {
  TgaHeader h;
  if (!readHeader(file, &h)) return shortHeader();
  // The identification field follows the header directly; passing it puts the stream at the colour
  // map or, without one, at the pixel data.
  if (std::fseek(file, h.idLength, SEEK_CUR) != 0)
    return makeImgErrorReason(ZUtils::kImgReadError, "the image identification of %u bytes cannot be passed",
                              unsigned(h.idLength));
  const int type = h.imageType;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
    return makeImgErrorReason(ZUtils::kImgFormatError,
                              "Targa image type %d is none of 1, 2, 3 (uncompressed) and 9, 10, 11 (run-length)", type);
  receiver->setSize(h.width, h.height);
  if (!receiver->allocate())
    return makeImgErrorReason(ZUtils::kImgNoMemory, "the bitmap of %d x %d pixels could not be made", h.width,
                              h.height);
  // With a map the reported bits follow the entry size, since the pixels then take the entries'
  // format.
  const uint32_t reportedBits = h.mapType ? h.mapEntryBits : h.depth;
  std::vector<uint32_t> map;
  if (h.mapType) {
    ErrorChain refused = readColourMap(file, h, map);
    if (!refused.isEmpty()) return refused;
  }
  const Placement place{h.width, h.height, (h.descriptor & 0x10) != 0, (h.descriptor & 0x20) != 0};
  // The value size in whole bytes: 8, 24 and 32 bits give 1, 3 and 4; under 8 bits gives 0.
  const int n = h.depth / 8;
  // With a colour map every value is an index, whatever the image type.
  const uint32_t* colourMap = h.mapType ? map.data() : nullptr;
  const uint32_t mapLength = static_cast<uint32_t>(map.size());
  static const uint32_t kNoEntries[1] = {0};
  // An empty vector's data() may be null, which tgaPixel would take as no map; kNoEntries keeps
  // the index path with mapLength 0, so every pixel is 0.
  if (h.mapType && !colourMap) colourMap = kNoEntries;
  // Types 1 to 3 are uncompressed; 9 to 11 are run-length.
  ErrorChain read = type < 9 ? readUncompressed(file, place, n, colourMap, mapLength, receiver)
                             : readRunLength(file, place, n, colourMap, mapLength, receiver);
  if (!read.isEmpty()) return read;
  if (info) fillInfo(h.width, h.height, reportedBits, info);
  return ErrorChain();
}

}  // namespace

// With a map, the n bytes form a little-endian index (01 02 gives 513), and an index at or past
// mapLength gives 0. Without a map, 1 byte is gray copied to R, G and B (0x80 gives 0xFF808080), 3
// bytes are stored B, G, R and 4 bytes B, G, R, A. The result is 0xAARRGGBB, with alpha 0xFF when
// none is stored.
uint32_t tgaPixel(const unsigned char* bytes, int n, const uint32_t* colourMap, uint32_t mapLength) {
  if (colourMap) {
    if (n < 1 || n > 4) return 0;
    uint32_t index = 0;
    for (int k = n - 1; k >= 0; --k) index = index << 8 | bytes[k];
    return index < mapLength ? colourMap[index] : 0;
  }
  switch (n) {
    case 1: return 0xFF000000u | bytes[0] * 0x010101u;
    case 3: return 0xFF000000u | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
    case 4: return uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
    default: return 0;
  }
}

// Reads only the header and reports its size and pixel depth; the image type is not checked here.
ErrorChain getTGAInfo(const char* path, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) {
    TgaHeader h;
    if (!readHeader(file, &h)) return shortHeader();
    if (info) fillInfo(h.width, h.height, h.depth, info);
    return ErrorChain();
  });
}

ErrorChain loadTGA(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) { return loadPixels(file, receiver, info); });
}
