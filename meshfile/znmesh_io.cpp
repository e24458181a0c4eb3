/*
 * Moves buffers of any 64-bit size through a PStream, whose read and write calls take a 32-bit
 * count, by splitting them into chunks. It also encodes fixed-width little-endian integers and
 * range-checks seek targets.
 */
#include "meshfile/znmesh_io.h"

#include "base/streams/pstream.h"

namespace znmesh_io {

namespace {
// 1 GiB per call, which fits the 32-bit count of a single PStream call.
const uint32_t kChunk = 1u << 30;
}

bool readFully(PStream* s, void* buffer, uint64_t n) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    const uint32_t want = n > kChunk ? kChunk : static_cast<uint32_t>(n);
    uint32_t done = 0;
    // A nonzero status or a short read fails the whole call, and chunks already read stay in the
    // buffer. Example: 2.5 GiB is read as 1 GiB, 1 GiB, then 0.5 GiB.
    if (s->read(p, want, done) != 0 || done != want) return false;
    p += want;
    n -= want;
  }
  return true;
}

bool writeFully(PStream* s, const void* bytes, uint64_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  while (n > 0) {
    const uint32_t want = n > kChunk ? kChunk : static_cast<uint32_t>(n);
    uint32_t done = 0;
    // Same rule as readFully: any nonzero status or partial write ends the loop with false.
    if (s->write(p, want, done) != 0 || done != want) return false;
    p += want;
    n -= want;
  }
  return true;
}

bool readU32(PStream* s, uint32_t& v) {
  unsigned char b[4];
  if (!readFully(s, b, 4)) return false;
  v = getU32(b);
  return true;
}

bool readU64(PStream* s, uint64_t& v) {
  unsigned char b[8];
  if (!readFully(s, b, 8)) return false;
  v = getU64(b);
  return true;
}

bool writeU32(PStream* s, uint32_t v) {
  unsigned char b[4];
  putU32(b, v);
  return writeFully(s, b, 4);
}

bool writeU64(PStream* s, uint64_t v) {
  unsigned char b[8];
  putU64(b, v);
  return writeFully(s, b, 8);
}

bool seekTo(PStream* s, uint64_t pos) {
  // seekSet takes a signed 64-bit position, so a larger unsigned one is refused instead of turning
  // negative.
  if (pos > static_cast<uint64_t>(INT64_MAX)) return false;
  return s->seekSet(static_cast<int64_t>(pos)) == 0;
}

}  // namespace znmesh_io
