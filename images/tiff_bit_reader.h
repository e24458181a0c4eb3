#pragma once
// Reads samples of any bit count from one decoded TIFF strip or tile.
// Sub-byte samples are taken most significant bit first; samples of whole
// bytes (8, 16, 32 bits) are combined first byte lowest, the order in which
// the library hands decoded multi-byte samples to a little-endian host. The
// reader never moves past the buffer's last byte: reads beyond it see that
// byte again.

#include <cstdint>

struct TiffBitReader {
  const uint8_t* cur;    // the byte being read
  const uint8_t* start;  // first byte of the buffer
  uint32_t curByte;      // value of the byte at cur
  uint32_t bitsLeft;     // bits of curByte not yet read
  uint32_t size;         // bytes in the buffer
};

// Starts reading buffer from its first byte. An empty buffer reads as zeros.
inline void resetBitReader(TiffBitReader& r, const uint8_t* buffer, uint32_t size) {
  r.cur = r.start = buffer;
  r.size = size;
  r.curByte = size ? buffer[0] : 0u;
  r.bitsLeft = 8;
}

namespace tiff_detail {
inline void nextByte(TiffBitReader& r) {
  if (r.size && r.cur + 1 < r.start + r.size) ++r.cur;
  r.curByte = r.size ? *r.cur : 0u;
  r.bitsLeft = 8;
}
}  // namespace tiff_detail

// One sample of 1 to 32 bits.
inline uint32_t readBits(TiffBitReader& r, int bits) {
  if ((bits & 7) == 0) {
    uint32_t value = 0;
    for (int k = 0; k < bits; k += 8) {
      value |= r.curByte << k;
      tiff_detail::nextByte(r);
    }
    return value;
  }
  uint32_t value = 0;
  uint32_t want = static_cast<uint32_t>(bits);
  while (r.bitsLeft < want) {
    value = (value << r.bitsLeft) | (r.curByte & ((1u << r.bitsLeft) - 1u));
    want -= r.bitsLeft;
    tiff_detail::nextByte(r);
  }
  value = (value << want) | ((r.curByte >> (r.bitsLeft - want)) & ((1u << want) - 1u));
  r.bitsLeft -= want;
  return value;
}

// Moves past the next bits bits without reading them, in one step: where
// the following reads then stand, and what they see, is what it would be
// after reading them. A skip past the buffer's end leaves the reader on its
// last byte, whose bits the reads past the end see either way.
inline void skipBits(TiffBitReader& r, uint64_t bits) {
  if (!r.size || !bits) return;
  const uint64_t total = uint64_t(8 - r.bitsLeft) + bits;
  const uint64_t next = uint64_t(r.cur - r.start) + total / 8;
  if (next >= r.size) {
    r.cur = r.start + (r.size - 1u);
    r.curByte = *r.cur;
    r.bitsLeft = 8;
    return;
  }
  r.cur = r.start + next;
  r.curByte = *r.cur;
  r.bitsLeft = 8 - uint32_t(total % 8);
}

// Moves to the next byte unless the current one is untouched or used up:
// rows of sub-byte samples start on a byte boundary.
inline void alignToByte(TiffBitReader& r) {
  if (r.bitsLeft != 0 && r.bitsLeft != 8) tiff_detail::nextByte(r);
}

// Whether the next bytes bytes of the buffer can be read in place: the
// reader stands on a byte boundary and the buffer holds them all.
inline bool hasWholeBytes(const TiffBitReader& r, uint64_t bytes) {
  return r.bitsLeft == 8 && r.size && bytes && bytes <= r.size - uint32_t(r.cur - r.start);
}

// The bytes that hasWholeBytes vouched for, to be read in place; the reader
// moves past them and then stands exactly where reading them one whole-byte
// sample at a time would have left it (on the last byte at the buffer's end).
inline const uint8_t* takeWholeBytes(TiffBitReader& r, uint64_t bytes) {
  const uint8_t* p = r.cur;
  const uint64_t next = uint64_t(r.cur - r.start) + bytes;
  r.cur = r.start + (next < r.size ? next : r.size - 1u);
  r.curByte = *r.cur;
  return p;
}
