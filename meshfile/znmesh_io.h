#pragma once
// Whole-buffer reads and writes over a PStream, for sizes beyond one call's
// 32-bit count. Internal to the mesh-file library.

#include <cstdint>

class PStream;

namespace znmesh_io {

// True when all n bytes were read.
bool readFully(PStream* s, void* buffer, uint64_t n);
// True when all n bytes were written.
bool writeFully(PStream* s, const void* bytes, uint64_t n);
bool readU32(PStream* s, uint32_t& v);
bool readU64(PStream* s, uint64_t& v);
bool writeU32(PStream* s, uint32_t v);
bool writeU64(PStream* s, uint64_t v);
// Seeks to an absolute position; true when the stream reports success.
bool seekTo(PStream* s, uint64_t pos);

inline uint32_t getU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t getU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint64_t getU64(const unsigned char* p) {
  return static_cast<uint64_t>(getU32(p)) | (static_cast<uint64_t>(getU32(p + 4)) << 32);
}
inline void putU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void putU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void putU64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace znmesh_io
