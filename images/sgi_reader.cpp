#include "images/sgi_reader.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "images/image_errors.h"
#include "images/open_with_retry.h"

namespace {

constexpr int kHeaderBytes = 512;
constexpr uint16_t kMagic = 474;

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool seekTo(FILE* file, int64_t offset) { return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0; }

// One unit of a run-length row: a byte, or a big-endian pair when samples
// take two bytes. EOF at the end.
inline int readUnit(FILE* file, bool twoBytes) {
  const int high = std::getc(file);
  if (!twoBytes || high == EOF) return high;
  const int low = std::getc(file);
  return low == EOF ? EOF : high << 8 | low;
}

// What the bitmap keeps of a sample: the byte, or the high byte of a pair.
inline uint32_t keptSample(int unit, bool twoBytes) { return static_cast<uint32_t>(twoBytes ? unit >> 8 : unit); }

uint32_t packPixel(int channels, const std::vector<uint32_t>* rows, int x) {
  switch (channels) {
    case 1: {
      const uint32_t v = rows[0][x];
      return 0xFF000000u | v << 16 | v << 8 | v;
    }
    case 3: return 0xFF000000u | rows[0][x] << 16 | rows[1][x] << 8 | rows[2][x];
    case 4: return rows[3][x] << 24 | rows[0][x] << 16 | rows[1][x] << 8 | rows[2][x];
    default: return 0;
  }
}

int checkHeader(FILE* file, SGIHeader* header) {
  if (!readSGIHeader(file, header)) return ZUtils::kImgFormatError;
  if (header->magic != kMagic) return ZUtils::kImgFormatError;
  return 0;
}

void fillInfo(const SGIHeader& h, ImageFileInfo* info) {
  *info = ImageFileInfo();
  info->width = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h.xsize)));
  info->height = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h.ysize)));
  info->bitsPerPixel = uint32_t(h.zsize) * h.bytesPerChannel * 8;
  info->channels = h.zsize;
}

int loadPixels(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info) {
  SGIHeader h;
  if (const int code = checkHeader(file, &h)) return code;
  if (info) fillInfo(h, info);
  receiver->setSize(h.xsize, h.ysize);
  if (!receiver->allocate()) return ZUtils::kImgNoMemory;
  const int width = h.xsize, height = h.ysize, channels = h.zsize;
  const bool rle = h.storage == 1;
  // Only one, three and four channels make a pixel; for any other count
  // every pixel is 0 and the samples need not be read.
  const bool samplesUsed = channels == 1 || channels == 3 || channels == 4;
  uint32_t* offsets = nullptr;
  if (rle && samplesUsed) {
    // The offsets follow the header (the row lengths after them are not
    // needed). Entries the file does not hold read as 0.
    const size_t entries = size_t(height) * size_t(channels);
    offsets = static_cast<uint32_t*>(std::calloc(entries ? entries : 1, sizeof(uint32_t)));
    if (!offsets) return ZUtils::kImgNoMemory;
    unsigned char chunk[4096];
    for (size_t at = 0; at < entries;) {
      const size_t want = std::min(sizeof chunk / 4, entries - at);
      const size_t got = std::fread(chunk, 4, want, file);
      for (size_t i = 0; i < got; ++i) offsets[at + i] = be32(chunk + 4 * i);
      at += got;
      if (got < want) break;
    }
  }
  std::vector<uint32_t> rows[4];
  if (samplesUsed) {
    try {
      for (int z = 0; z < channels; ++z) rows[z].assign(size_t(width), 0);
    } catch (const std::bad_alloc&) {
      std::free(offsets);
      return ZUtils::kImgNoMemory;
    }
  }
  const int64_t rowBytes = int64_t(width) * h.bytesPerChannel;
  for (int y = height - 1; y >= 0; --y) {
    const int r = height - 1 - y;
    if (samplesUsed) {
      for (int z = 0; z < channels; ++z) {
        const int64_t entry = int64_t(z) * height + r;
        if (rle)
          readSGIRowRLE(file, h, offsets[entry], rows[z].data());
        else
          readSGIRowVerbatim(file, h, kHeaderBytes + entry * rowBytes, rows[z].data());
      }
    }
    for (int x = 0; x < width; ++x) receiver->setPixel(x, y, samplesUsed ? packPixel(channels, rows, x) : 0);
  }
  std::free(offsets);
  return 0;
}

}  // namespace

int readSGIHeader(FILE* file, SGIHeader* header) {
  std::memset(header, 0, sizeof *header);
  if (!file) return 0;
  unsigned char b[kHeaderBytes];
  if (std::fread(b, 1, kHeaderBytes, file) != static_cast<size_t>(kHeaderBytes)) return 0;
  header->magic = be16(b);
  header->storage = b[2];
  header->bytesPerChannel = b[3];
  header->dimension = be16(b + 4);
  header->xsize = be16(b + 6);
  header->ysize = be16(b + 8);
  header->zsize = be16(b + 10);
  header->minimum = be32(b + 12);
  header->maximum = be32(b + 16);
  header->reserved = be32(b + 20);
  std::memcpy(header->name, b + 24, sizeof header->name);
  header->colourMapId = be32(b + 104);
  return 1;
}

void readSGIRowVerbatim(FILE* file, const SGIHeader& header, int64_t offset, uint32_t* row) {
  if (!seekTo(file, offset)) return;
  const bool twoBytes = header.bytesPerChannel != 1;
  unsigned char chunk[4096];
  const size_t step = twoBytes ? 2 : 1;
  int x = 0;
  while (x < header.xsize) {
    const size_t want = std::min<size_t>(sizeof chunk / step, size_t(header.xsize - x));
    const size_t got = std::fread(chunk, step, want, file);
    for (size_t i = 0; i < got; ++i) row[x++] = chunk[i * step];
    if (got < want) return;
  }
}

void readSGIRowRLE(FILE* file, const SGIHeader& header, int64_t offset, uint32_t* row) {
  if (!seekTo(file, offset)) return;
  const bool twoBytes = header.bytesPerChannel != 1;
  const int width = header.xsize;
  int x = 0;
  while (x < width) {
    // The count is as wide as a sample: with two bytes a sample it is a
    // 16-bit word whose high byte carries nothing.
    const int c = readUnit(file, twoBytes);
    if (c == EOF) return;
    const int n = c & 0x7F;
    if (n == 0) return;
    if (c & 0x80) {
      for (int i = 0; i < n; ++i) {
        const int v = readUnit(file, twoBytes);
        if (v == EOF) return;
        // A packet longer than the row is read through but not stored.
        if (x < width) row[x++] = keptSample(v, twoBytes);
      }
    } else {
      const int v = readUnit(file, twoBytes);
      if (v == EOF) return;
      for (int i = 0; i < n && x < width; ++i) row[x++] = keptSample(v, twoBytes);
    }
  }
}

ErrorChain getSGIInfo(const char* path, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) {
    SGIHeader h;
    if (const int code = checkHeader(file, &h)) return makeImgError(code);
    if (info) fillInfo(h, info);
    return ErrorChain();
  });
}

ErrorChain loadSGI(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) { return makeImgError(loadPixels(file, receiver, info)); });
}
