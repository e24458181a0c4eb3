#pragma once
// The znmesh proxy mesh file (all numbers little-endian):
//
//   header      "znmesh\0", u32 version (<= 4096), u64 offset of the first voxel table
//               (old files: "zarn", then the u64 table offset)
//   blocks      per voxel: u32 channel count K; K headers of 16 bytes (u32 element
//               size, u32 count, u16 id, u16 dependent id, u32 flags); per channel
//               its data (flag 0x10: u32 size S and S bytes of zlib stream, else
//               raw); K u32 checksums
//   tables      per frame: u32 entry count N, N entries of 36 bytes (u64 block
//               offset, six float box, u32 flags); ended by a count of 0 or by
//               the end of the file

#include <cstdint>
#include <functional>

class PStream;

const char kZnmeshMagic[7] = {'z', 'n', 'm', 'e', 's', 'h', '\0'};
const char kZnmeshOldMagic[4] = {'z', 'a', 'r', 'n'};
const uint32_t kZnmeshVersion = 4096;
const uint32_t kChannelHeaderSize = 16;
const uint32_t kTableEntrySize = 36;
// No zlib stream inflates to more than this many times its own size.
const uint64_t kMaxInflateRatio = 1032;

// 1 when the header at the stream's position is valid; the stream is then
// past it (past the old magic, or past the version).
int checkZnmeshHeader(PStream* stream);

// Writes the magic and the version 4096. Returns 1, or 0 when a write failed.
int writeZnmeshHeader(PStream* stream);

struct VoxelTableEntry;

// Reads n table entries (36 bytes each) at the stream's position into out.
// The caller has checked that n x 36 bytes are left. Returns 1 or 0.
int readVoxelTableEntries(PStream* stream, uint32_t n, VoxelTableEntry* out);

// Writes n table entries. Returns 1 or 0.
int writeVoxelTableEntries(PStream* stream, uint32_t n, const VoxelTableEntry* entries);

// How a list of frame tables ended.
enum class FrameTablesEnd {
  kZeroCount,  // a count of 0
  kEndOfFile,  // a count the file does not hold in full (the list may end with the file)
  kFailed,     // a table the file cannot hold or that did not read, a buffer
               // that could not be had, or add refused the table
};

// Reads the list of frame tables that starts at offset in a stream of size
// bytes (asked once by the caller), handing each table's n entries to add,
// which answers false to stop the list as failed. The list is read through
// a buffer of its own, a block at a time: read directly, each table cost a
// read of its count, a size and a position query and a read of its entries.
// The stream's position is left anywhere.
FrameTablesEnd readFrameTables(PStream* stream, uint64_t offset, int64_t size,
                               const std::function<bool(uint32_t n, const VoxelTableEntry* entries)>& add);
