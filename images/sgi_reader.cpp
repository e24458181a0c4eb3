#include "images/sgi_reader.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The file as the rows read it: windows of it in memory, one per channel,
// so that a row's bytes come from memory instead of one getc each and its
// seek costs nothing when it lands in a window already read. Each channel's
// rows usually follow one another in the file (channel after channel, or
// row after row with the channels interleaved): either way the windows move
// through the file in order. Reads past the end, and seeks the file refuses,
// behave as the stdio calls do.
class SgiFileWindows {
 public:
  SgiFileWindows(FILE* file, int windows, size_t windowBytes)
      : file_(file), count_(std::min(std::max(windows, 1), kMaxWindows)), bytes_(windowBytes) {}

  bool allocate() {
    for (int i = 0; i < count_; ++i) {
      windows_[i].bytes.reset(new (std::nothrow) unsigned char[bytes_]);
      if (!windows_[i].bytes) return false;
    }
    current_ = &windows_[0];
    return true;
  }

  // Moves to the file offset, reading it into the window of slot unless a
  // window holds it. False when the file cannot seek there.
  bool seek(int64_t offset, int slot) {
    for (int i = 0; i < count_; ++i) {
      Window& w = windows_[i];
      if (offset >= w.start && offset - w.start < static_cast<int64_t>(w.length)) {
        current_ = &w;
        at_ = static_cast<size_t>(offset - w.start);
        return true;
      }
    }
    current_ = &windows_[slot < count_ ? slot : 0];
    at_ = 0;
    return fill(*current_, offset);
  }

  // The next n bytes when the current window holds them all (the windows
  // move past them), else null and nothing moves.
  const unsigned char* take(size_t n) {
    if (current_->length - at_ < n) return nullptr;
    const unsigned char* p = current_->bytes.get() + at_;
    at_ += n;
    return p;
  }

  // The next byte, or EOF.
  int next() {
    if (at_ == current_->length) {
      fill(*current_, current_->start + static_cast<int64_t>(current_->length));
      at_ = 0;
      if (current_->length == 0) return EOF;
    }
    return current_->bytes[at_++];
  }

 private:
  static constexpr int kMaxWindows = 4;
  struct Window {
    int64_t start = 0;
    size_t length = 0;
    std::unique_ptr<unsigned char[]> bytes;
  };

  bool fill(Window& w, int64_t offset) {
    w.start = offset;
    w.length = 0;
    if (filePos_ != offset) {
      if (!seekTo(file_, offset)) {
        filePos_ = -1;
        return false;
      }
      filePos_ = offset;
    }
    w.length = std::fread(w.bytes.get(), 1, bytes_, file_);
    filePos_ += static_cast<int64_t>(w.length);
    return true;
  }

  FILE* file_;
  int count_;
  size_t bytes_;
  int64_t filePos_ = -1;
  Window windows_[kMaxWindows];
  Window* current_ = nullptr;
  size_t at_ = 0;
};

constexpr size_t kWindowBytes = size_t(64) << 10;
// The public one-row functions read a row alone: a window of a few rows.
constexpr size_t kOneRowWindowBytes = size_t(4) << 10;

// One unit of a row: a byte, or a big-endian pair when samples take two
// bytes. EOF at the end.
inline int readUnit(SgiFileWindows& in, bool twoBytes) {
  const int high = in.next();
  if (!twoBytes || high == EOF) return high;
  const int low = in.next();
  return low == EOF ? EOF : high << 8 | low;
}

// What the bitmap keeps of a sample: the byte, or the high byte of a pair.
inline uint32_t keptSample(int unit, bool twoBytes) { return static_cast<uint32_t>(twoBytes ? unit >> 8 : unit); }

// The row's samples from where the windows stand.
void decodeRowVerbatim(SgiFileWindows& in, const SGIHeader& header, uint32_t* row) {
  const bool twoBytes = header.bytesPerChannel != 1;
  for (int x = 0; x < header.xsize; ++x) {
    const int v = readUnit(in, twoBytes);
    if (v == EOF) return;
    row[x] = keptSample(v, twoBytes);
  }
}

void decodeRowRLE(SgiFileWindows& in, const SGIHeader& header, uint32_t* row) {
  const bool twoBytes = header.bytesPerChannel != 1;
  const int width = header.xsize;
  int x = 0;
  while (x < width) {
    // The count is as wide as a sample: with two bytes a sample it is a
    // 16-bit word whose high byte carries nothing.
    const int c = readUnit(in, twoBytes);
    if (c == EOF) return;
    const int n = c & 0x7F;
    if (n == 0) return;
    if (c & 0x80) {
      // A packet inside the row and inside the window: its samples are
      // copied straight.
      const size_t unit = twoBytes ? 2 : 1;
      if (n <= width - x) {
        if (const unsigned char* p = in.take(size_t(n) * unit)) {
          for (int i = 0; i < n; ++i) row[x + i] = p[size_t(i) * unit];
          x += n;
          continue;
        }
      }
      for (int i = 0; i < n; ++i) {
        const int v = readUnit(in, twoBytes);
        if (v == EOF) return;
        // A packet longer than the row is read through but not stored.
        if (x < width) row[x++] = keptSample(v, twoBytes);
      }
    } else {
      const int v = readUnit(in, twoBytes);
      if (v == EOF) return;
      for (int i = 0; i < n && x < width; ++i) row[x++] = keptSample(v, twoBytes);
    }
  }
}

// One packed row from the channel rows (1, 3 or 4 channels; 0 for any other
// count), the channel count decided once per row.
void deliverRow(BitmapReceiver* receiver, int y, int width, int channels, const std::vector<uint32_t>* rows) {
  switch (channels) {
    case 1:
      for (int x = 0; x < width; ++x) {
        const uint32_t v = rows[0][x];
        receiver->setPixel(x, y, 0xFF000000u | v << 16 | v << 8 | v);
      }
      break;
    case 3:
      for (int x = 0; x < width; ++x)
        receiver->setPixel(x, y, 0xFF000000u | rows[0][x] << 16 | rows[1][x] << 8 | rows[2][x]);
      break;
    case 4:
      for (int x = 0; x < width; ++x)
        receiver->setPixel(x, y, rows[3][x] << 24 | rows[0][x] << 16 | rows[1][x] << 8 | rows[2][x]);
      break;
    default:
      for (int x = 0; x < width; ++x) receiver->setPixel(x, y, 0);
      break;
  }
}

ErrorChain checkHeader(FILE* file, SGIHeader* header) {
  if (!readSGIHeader(file, header))
    return makeImgErrorReason(ZUtils::kImgFormatError, "the file is shorter than the 512-byte SGI header");
  if (header->magic != kMagic)
    return makeImgErrorReason(ZUtils::kImgFormatError, "the SGI magic number is %u, not 474", unsigned(header->magic));
  return ErrorChain();
}

ErrorChain noMemory(const char* what, size_t count) {
  return makeImgErrorReason(ZUtils::kImgNoMemory, "%s of %zu entries could not be made", what, count);
}

void fillInfo(const SGIHeader& h, ImageFileInfo* info) {
  *info = ImageFileInfo();
  info->width = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h.xsize)));
  info->height = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(h.ysize)));
  info->bitsPerPixel = uint32_t(h.zsize) * h.bytesPerChannel * 8;
  info->channels = h.zsize;
}

ErrorChain loadPixels(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info) {
  SGIHeader h;
  ErrorChain refused = checkHeader(file, &h);
  if (!refused.isEmpty()) return refused;
  if (info) fillInfo(h, info);
  receiver->setSize(h.xsize, h.ysize);
  if (!receiver->allocate())
    return makeImgErrorReason(ZUtils::kImgNoMemory, "the bitmap of %u x %u pixels could not be made", unsigned(h.xsize),
                              unsigned(h.ysize));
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
    if (!offsets) return noMemory("the run-length offset table", entries);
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
  SgiFileWindows in(file, channels, kWindowBytes);
  if (samplesUsed) {
    try {
      for (int z = 0; z < channels; ++z) rows[z].assign(size_t(width), 0);
    } catch (const std::bad_alloc&) {
      std::free(offsets);
      return noMemory("a row buffer", size_t(width));
    }
    if (!in.allocate()) {
      std::free(offsets);
      return noMemory("the file windows, bytes", size_t(kWindowBytes) * size_t(channels));
    }
  }
  const int64_t rowBytes = int64_t(width) * h.bytesPerChannel;
  for (int y = height - 1; y >= 0; --y) {
    const int r = height - 1 - y;
    if (samplesUsed) {
      for (int z = 0; z < channels; ++z) {
        const int64_t entry = int64_t(z) * height + r;
        if (!in.seek(rle ? int64_t(offsets[entry]) : kHeaderBytes + entry * rowBytes, z)) continue;
        if (rle)
          decodeRowRLE(in, h, rows[z].data());
        else
          decodeRowVerbatim(in, h, rows[z].data());
      }
    }
    deliverRow(receiver, y, width, samplesUsed ? channels : 0, rows);
  }
  std::free(offsets);
  return ErrorChain();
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
  SgiFileWindows in(file, 1, kOneRowWindowBytes);
  if (in.allocate() && in.seek(offset, 0)) decodeRowVerbatim(in, header, row);
}

void readSGIRowRLE(FILE* file, const SGIHeader& header, int64_t offset, uint32_t* row) {
  SgiFileWindows in(file, 1, kOneRowWindowBytes);
  if (in.allocate() && in.seek(offset, 0)) decodeRowRLE(in, header, row);
}

ErrorChain getSGIInfo(const char* path, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) {
    SGIHeader h;
    ErrorChain refused = checkHeader(file, &h);
    if (refused.isEmpty() && info) fillInfo(h, info);
    return refused;
  });
}

ErrorChain loadSGI(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) { return loadPixels(file, receiver, info); });
}
