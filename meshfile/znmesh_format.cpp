/*
 * Reads and writes the fixed-size pieces of a znmesh file: the header, arrays of 36-byte voxel
 * table entries, and the chain of per-frame tables. Each function works on a PStream at its
 * current position through the znmesh_io helpers, so the caller seeks first. readFrameTables is
 * the one function that positions the stream itself. It wraps the stream in a buffered reader and
 * passes each table it decodes with readVoxelTableEntries to a callback.
 */
#include "meshfile/znmesh_format.h"

#include <cstring>
#include <vector>

#include "base/streams/pbuffered_stream.h"
#include "base/streams/pstream.h"
#include "meshfile/znmesh_io.h"

int checkZnmeshHeader(PStream* stream) {
  unsigned char magic[7];
  // Only 4 bytes are read first, so an old-style file is accepted after consuming just its four
  // magic bytes.
  if (!znmesh_io::readFully(stream, magic, 4)) return 0;
  if (std::memcmp(magic, kZnmeshOldMagic, 4) == 0) return 1;
  if (!znmesh_io::readFully(stream, magic + 4, 3)) return 0;
  if (std::memcmp(magic, kZnmeshMagic, 7) != 0) return 0;
  uint32_t version = 0;
  if (!znmesh_io::readU32(stream, version)) return 0;
  // A version above kZnmeshVersion is rejected; the u64 table offset that follows the version is
  // not read here.
  return version <= kZnmeshVersion ? 1 : 0;
}

int writeZnmeshHeader(PStream* stream) {
  return znmesh_io::writeFully(stream, kZnmeshMagic, 7) && znmesh_io::writeU32(stream, kZnmeshVersion) ? 1 : 0;
}

#include <cstdlib>

#include "meshfile/mesh_interface.h"

int readVoxelTableEntries(PStream* stream, uint32_t n, VoxelTableEntry* out) {
  // A count of 0 succeeds without allocating; otherwise the whole array is read with one call into
  // a temporary buffer.
  if (n == 0) return 1;
  const uint64_t bytes = static_cast<uint64_t>(n) * kTableEntrySize;
  unsigned char* buf = static_cast<unsigned char*>(std::malloc(bytes));
  if (!buf) return 0;
  if (!znmesh_io::readFully(stream, buf, bytes)) {
    std::free(buf);
    return 0;
  }
  const unsigned char* p = buf;
  // Entry layout: u64 block offset at byte 0, six floats at 8, u32 flags at 32. For n = 3 the
  // third entry starts at byte 72 and its flags sit at 104.
  for (uint32_t i = 0; i < n; ++i, p += kTableEntrySize) {
    out[i].offset = znmesh_io::getU64(p);
    float f[6];
    std::memcpy(f, p + 8, 24);
    out[i].box = ZUtils::Box(ZUtils::Vector(f[0], f[1], f[2]), ZUtils::Vector(f[3], f[4], f[5]));
    out[i].flags = znmesh_io::getU32(p + 32);
  }
  std::free(buf);
  return 1;
}

int writeVoxelTableEntries(PStream* stream, uint32_t n, const VoxelTableEntry* entries) {
  // Written in small batches: one call per entry would be slow on an
  // unbuffered stream, one buffer for all of them could be large.
  const uint32_t kBatch = 1024;
  unsigned char buf[kBatch * kTableEntrySize];
  uint32_t i = 0;
  while (i < n) {
    // For n = 2500 the batches hold 1024, 1024 and 452 entries; n of 0 writes nothing and returns
    // 1.
    const uint32_t m = (n - i) < kBatch ? (n - i) : kBatch;
    unsigned char* p = buf;
    for (uint32_t j = 0; j < m; ++j, p += kTableEntrySize) {
      const VoxelTableEntry& e = entries[i + j];
      znmesh_io::putU64(p, e.offset);
      const float f[6] = {e.box.pmin.x, e.box.pmin.y, e.box.pmin.z, e.box.pmax.x, e.box.pmax.y, e.box.pmax.z};
      std::memcpy(p + 8, f, 24);
      znmesh_io::putU32(p + 32, e.flags);
    }
    if (!znmesh_io::writeFully(stream, buf, static_cast<uint64_t>(m) * kTableEntrySize)) return 0;
    i += m;
  }
  return 1;
}

namespace {

// Enough for some thousand small tables a read; a larger table goes through
// it a block at a time.
const uint32_t kTableReadBuffer = 64 * 1024;

}  // namespace

FrameTablesEnd readFrameTables(PStream* stream, uint64_t offset, int64_t size,
                               const std::function<bool(uint32_t n, const VoxelTableEntry* entries)>& add) {
  // An offset past the stated size fails at once, before the stream is touched.
  if (size < 0 || offset > static_cast<uint64_t>(size)) return FrameTablesEnd::kFailed;
  PBufferedStream in(PBufferedStream::kRead, stream, kTableReadBuffer);
  if (in.seekSet(static_cast<int64_t>(offset)) != 0) return FrameTablesEnd::kFailed;
  std::vector<VoxelTableEntry> entries;
  uint64_t at = offset;
  for (;;) {
    uint32_t n = 0;
    // A count that cannot be read in full ends the list as kEndOfFile rather than kFailed, because
    // a list may stop at the end of the file.
    if (!znmesh_io::readU32(&in, n)) return FrameTablesEnd::kEndOfFile;
    if (n == 0) return FrameTablesEnd::kZeroCount;
    at += 4;
    // The entries are bounded by what the file still holds before anything
    // is allocated for them.
    const uint64_t bytes = static_cast<uint64_t>(n) * kTableEntrySize;
    // at <= size is checked first, so size - at cannot wrap. Example: size 1000 with a count read
    // at 900 gives at = 904, and n = 3 needs 108 bytes against 96 left, so the list fails.
    if (at > static_cast<uint64_t>(size) || bytes > static_cast<uint64_t>(size) - at || n > INT32_MAX)
      return FrameTablesEnd::kFailed;
    // One vector serves every table, so it reallocates only when a table is larger than any
    // earlier one.
    entries.resize(n);
    if (!readVoxelTableEntries(&in, n, entries.data()) || !add(n, entries.data())) return FrameTablesEnd::kFailed;
    at += bytes;
  }
}
