#pragma once
// A bit mask over voxels, triangles, strands or particles: bit i lives in
// byte i / 8 at bit position i % 8 (least significant bit first).

#include <cstdint>

struct BitArray {
  unsigned char* bytes;
  int32_t byteCount;
  int32_t bitCount;

  BitArray() : bytes(nullptr), byteCount(0), bitCount(0) {}
  BitArray(unsigned char* b, int32_t nBytes, int32_t nBits) : bytes(b), byteCount(nBytes), bitCount(nBits) {}

  // Bits that can be read: below both the bit count and the bytes held.
  int64_t usableBits() const {
    if (!bytes || bitCount <= 0 || byteCount <= 0) return 0;
    const int64_t held = static_cast<int64_t>(byteCount) * 8;
    return bitCount < held ? bitCount : held;
  }
  // Bit i; the caller keeps i below usableBits().
  bool get(int64_t i) const { return (bytes[i >> 3] >> (i & 7)) & 1; }
};
