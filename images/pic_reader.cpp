/*
 * Reads Softimage PIC files in two steps. readPICHeader checks the fixed header and collects the
 * chain of channel packets into a table. loadPixels then decodes the picture row by row: each
 * packet ORs its channels, via readPICPacketRow, into a zeroed row of packed 0xAARRGGBB values,
 * and the row then goes to the receiver. The byte readers throw a PICError at the end of the file;
 * readPICHeader and loadPixels catch it and turn it into an error record. The header must
 * therefore be read first, leaving the file just past the packet chain for the pixel pass.
 */
#include "images/pic_reader.h"

#include <algorithm>
#include <new>
#include <vector>

#include "images/image_errors.h"
#include "images/open_with_retry.h"

// Inside this reader every problem is thrown as a PICError (its code and
// reason) and turned into the result at the public functions' edge.

namespace {

constexpr uint32_t kMagic = 0x5380F634u;
constexpr long kIdOffset = 88;
// Mask bits of red, green, blue and alpha, in the order loadPixels builds a packet's shifts; that
// is also the order a packet's bytes are read for each value.
constexpr int kChannelBits[4] = {0x80, 0x40, 0x20, 0x10};
// Packed position of red, green, blue and alpha.
constexpr int kChannelShifts[4] = {16, 8, 0, 24};

// Marked noreturn, so the code after a call is never reached; every PICError raised here is caught
// in readPICHeader or loadPixels.
[[noreturn]] void raise(ZUtils::ImgErrorCode code, const char* reason) { throw PICError{code, reason}; }

constexpr const char* kEnded = "the file ends inside the picture";

// One value: a byte per channel, each at its shift.
inline uint32_t readValue(FILE* file, const int* shifts, int n) {
  uint32_t v = 0;
  // Bytes go to the shifts in order: with shifts {16, 8, 0}, the bytes 0x12, 0x34, 0x56 give
  // 0x00123456.
  for (int k = 0; k < n; ++k) v |= uint32_t(readPICByte(file)) << shifts[k];
  return v;
}

inline void needRoom(int x, int count, int width) {
  // The sum is taken in 64 bits so it cannot overflow; at x 10 of width 12, a run of 5 reaches 15
  // and is refused.
  if (int64_t(x) + count > width) raise(ZUtils::kImgReadError, "a run passes the end of its row");
}

ErrorChain loadPixels(FILE* file, BitmapReceiver* receiver, const ImageFileInfo& header,
                      const Table<PICChannelPacket>& packets) {
  const int width = static_cast<int>(header.width), height = static_cast<int>(header.height);
  // Stays -1 until the row loop starts, so a failure in setSize, allocate or the row buffer
  // reports the picture's size instead of a row.
  int y = -1;
  try {
    receiver->setSize(width, height);
    if (!receiver->allocate()) raise(ZUtils::kImgNoMemory, "the bitmap could not be made");
    std::vector<uint32_t> row;
    try {
      row.resize(size_t(width));
    } catch (const std::bad_alloc&) {
      raise(ZUtils::kImgNoMemory, "a row buffer could not be made");
    }
    for (y = 0; y < height; ++y) {
      std::fill(row.begin(), row.end(), 0u);
      for (int p = 0; p < packets.count; ++p) {
        int shifts[4];
        int n = 0;
        for (int c = 0; c < 4; ++c)
          if (packets[p].mask & kChannelBits[c]) shifts[n++] = kChannelShifts[c];
        readPICPacketRow(packets[p], row.data(), width, file, shifts, n);
      }
      for (int x = 0; x < width; ++x) receiver->setPixel(x, y, row[x]);
    }
    return ErrorChain();
  } catch (const PICError& e) {
    receiver->release();
    if (y < 0) return makeImgErrorReason(e.code, "%s (%d x %d pixels)", e.reason, width, height);
    // y counts from 0 here, so a failure in the first row reads as row 0.
    return makeImgErrorReason(e.code, "%s, in row %d of %d", e.reason, y, height);
  }
}

}  // namespace

uint8_t readPICByte(FILE* file) {
  const int c = std::getc(file);
  if (c == EOF) raise(ZUtils::kImgReadError, kEnded);
  return static_cast<uint8_t>(c);
}

uint16_t readPICShort(FILE* file) {
  // The high byte is read in its own statement, so the two reads cannot be reordered within one
  // expression.
  const uint16_t high = readPICByte(file);
  return static_cast<uint16_t>(high << 8 | readPICByte(file));
}

uint32_t readPICLong(FILE* file) {
  const uint32_t high = readPICShort(file);
  return high << 16 | readPICShort(file);
}

ErrorChain readPICHeader(FILE* file, ImageFileInfo* info, Table<PICChannelPacket>& packets) {
  try {
    if (readPICLong(file) != kMagic)
      raise(ZUtils::kImgFormatError, "the file does not begin with the PIC magic number");
    // A seek past the end need not fail; the read that follows then meets the end and raises
    // kEnded.
    if (std::fseek(file, kIdOffset, SEEK_SET) != 0) raise(ZUtils::kImgReadError, kEnded);
    if (readPICLong(file) != 0x50494354u) raise(ZUtils::kImgFormatError, "the header's id is not \"PICT\"");
    const uint16_t width = readPICShort(file);
    const uint16_t height = readPICShort(file);
    // The size is stored before the packet chain is checked, so info keeps it even when a later
    // check fails.
    if (info) {
      info->width = width;
      info->height = height;
    }
    for (int i = 0; i < 8; ++i) readPICByte(file);
    int mask = 0;
    for (;;) {
      // Each packet is four bytes: a flag that is nonzero while another packet follows, then size,
      // type and mask.
      const uint8_t chained = readPICByte(file);
      PICChannelPacket packet;
      packet.size = readPICByte(file);
      packet.type = readPICByte(file);
      packet.mask = readPICByte(file);
      mask |= packet.mask;
      // Only the low four bits choose the compression in readPICPacketRow; any high bit set is
      // refused here.
      if ((packet.type & 0xF0) != 0) raise(ZUtils::kImgNotSupported, "a channel packet's type has its high bits set");
      if (packet.size != 8) raise(ZUtils::kImgNotSupported, "a channel packet has other than 8 bits a channel");
      packets.append(packet);
      if (!chained) break;
    }
    if (mask & ~0xF0)
      raise(ZUtils::kImgNotSupported, "a channel packet names a channel other than red, green, blue and alpha");
    int count = 0;
    // Counts distinct channels over all packets: masks 0xE0 and 0x10 together give 4 channels, 32
    // bits a pixel.
    for (int bit : kChannelBits) count += (mask & bit) != 0;
    if (info) {
      info->bitsPerPixel = static_cast<uint32_t>(count * 8);
      info->channels = static_cast<uint32_t>(count);
      info->bytesPerPixel = static_cast<uint32_t>(count);
    }
    return ErrorChain();
  } catch (const PICError& e) {
    return makeImgErrorReason(e.code, "%s", e.reason);
  }
}

void readPICPacketRow(const PICChannelPacket& packet, uint32_t* row, int width, FILE* file, const int* shifts,
                      int shiftCount) {
  int x = 0;
  switch (packet.type & 0x0F) {
    case 0:
      for (; x < width; ++x) row[x] |= readValue(file, shifts, shiftCount);
      return;
    case 1:
      while (x < width) {
        // Type 1: a count byte, then one value repeated count times.
        const int count = readPICByte(file);
        needRoom(x, count, width);
        const uint32_t v = readValue(file, shifts, shiftCount);
        for (int i = 0; i < count; ++i) row[x + i] |= v;
        x += count;
      }
      return;
    case 2:
      while (x < width) {
        const int c = readPICByte(file);
        if (c >= 128) {
          // 128 takes the count from the next big-endian short; 129 to 255 mean runs of 2 to 128.
          const int count = c == 128 ? readPICShort(file) : c - 127;
          needRoom(x, count, width);
          const uint32_t v = readValue(file, shifts, shiftCount);
          for (int i = 0; i < count; ++i) row[x + i] |= v;
          x += count;
        } else {
          // Below 128 a literal run follows: 0 to 127 mean 1 to 128 values, each read in turn.
          const int count = c + 1;
          needRoom(x, count, width);
          for (int i = 0; i < count; ++i) row[x + i] |= readValue(file, shifts, shiftCount);
          x += count;
        }
      }
      return;
    default: raise(ZUtils::kImgNotSupported, "a channel packet's compression type is none of 0, 1 and 2");
  }
}

ErrorChain getPICInfo(const char* path, ImageFileInfo* info) {
  Table<PICChannelPacket> packets(100);
  return readImageFile(path, [&](FILE* file) { return readPICHeader(file, info, packets); });
}

ErrorChain loadPIC(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  Table<PICChannelPacket> packets(100);
  return readImageFile(path, [&](FILE* file) {
    ImageFileInfo header;
    ErrorChain result = readPICHeader(file, &header, packets);
    // The header goes to info even when readPICHeader failed; pixels are read only after a header
    // without error, from where the header reading stopped.
    if (info) *info = header;
    if (result.isEmpty()) result = loadPixels(file, receiver, header, packets);
    return result;
  });
}
