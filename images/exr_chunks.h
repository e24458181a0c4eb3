#pragma once
// The chunks of an OpenEXR file as the library finds them, weighed before it
// reads any: what the header walk (exr_reader.cpp) found of each part's
// layout, the head of a chunk laid out by it, and the checks of the first
// part's tiles and uncompressed scan lines against their chunks.

#include <cstdint>
#include <vector>

#include "images/exr_streams.h"

namespace exr_detail {

inline int64_t windowSpan(int lo, int hi) { return int64_t(hi) - int64_t(lo) + 1; }

uint32_t littleEndian32(const unsigned char* b);
int32_t readInt32(Imf::IStream& is);

// One channel of a header: bytes of a sample and its samplings.
struct ChannelLayout {
  int bytes;
  uint32_t xSampling, ySampling;
};

// What one header says of the tile size, the data window, the channels and
// the compression, as far as the header walk could tell.
struct TileGeometry {
  bool tiled = false;
  bool unreadable = false;  // one of these attributes was not as expected
  uint32_t tileWidth = 0, tileHeight = 0;
  // The tile description's levels (one, mipmaps, ripmaps) and their rounding (down, up).
  int levelMode = 0, levelRounding = 0;
  // The library's default window when the header names none.
  int32_t window[4] = {0, 0, 63, 63};
  // Bytes of one pixel of every channel, each divided by its samplings.
  double pixelBytes = 0;
  // The same, undivided: what a tile buffer holds a pixel.
  double channelBytes = 0;
  int compression = 3;  // ZIP, the library's default when the header names none
  bool deepScanLine = false;
  bool deepTile = false;
  int64_t chunkCount = -1;  // a part of a multi-part file says it; -1 where none did
  std::vector<ChannelLayout> channels;
};

// What the header walk tells the reader: whether the (first) part holds
// deep scan lines or deep tiles, which the reader composites itself through
// the library's deep readers, and where the chunks of the first part are.
enum class ExrKind { kFlat, kDeepScanLine, kDeepTile };
struct HeaderWalk {
  ExrKind kind = ExrKind::kFlat;
  TileGeometry first;  // the first part's header
  bool multiPart = false;
  uint64_t tablesAt = 0;  // where the offset tables start, after every header
  // Every part's header (a multi-part file's chunks name their part, and
  // are laid out as its header says).
  std::vector<TileGeometry> parts;
};

// How the head of a chunk is laid out: in a multi-part file the number of
// its part (4 bytes); a tile's x, y, x level and y level (16), or the first
// line of a block of lines (4); then the bytes of its data (4), or for deep
// data those of its packed sample-count table, of its packed samples and of
// its samples unpacked (8 each).
struct ChunkLayout {
  bool multiPart = false, tiled = false, deep = false;
  uint64_t coordinatesAt() const { return multiPart ? 4 : 0; }
  int coordinates() const { return tiled ? 4 : 1; }
  uint64_t sizesAt() const { return coordinatesAt() + 4 * uint64_t(coordinates()); }
  uint64_t headBytes() const { return sizesAt() + (deep ? 24 : 4); }
};

// No codec of the format packs a block more than about 66,000 to one (DWA:
// a value for 64 pixels, then zlib's most, about 1,032 to one): twice that
// for a margin.
constexpr double kMostPacking = 131072.0;

// A stream's own overhead (zlib's header, PIZ's tables) lets a tiny chunk
// hold fewer bytes than its pixels at the codec's packing, never more.
constexpr double kChunkSlack = 1032.0;

// The best packing of the codecs deep data may use (none, run-length, and
// zlib's one or sixteen lines): run-length repeats a byte at most 128 times
// for two bytes, zlib a 258-byte match for two bits. The header's own byte
// (any of 256 values), not yet the library's enumeration.
double deepPacking(int compression);

// The library reads a tile as soon as the rows asked for reach it and
// trusts the chunk: a few garbage bytes where a tile of megabytes belongs
// are decoded at the tile's full size (and pass for pixels). Every tile of
// the first part's full-resolution level, the one the loader reads, is
// weighed before the library reads any: a tile whose stored bytes cannot
// decode to its pixels at its codec's best packing (a deep tile: its count
// table to its pixels' counts, or its samples to what it claims they
// unpack to), a tile that is not where the offset table says, or tiles
// whose chunks together claim more than the file holds (chunks shared or
// overlapping, so that a walk would not be by the file's distinct data)
// make the file damaged (Iex::InputExc).
void checkTileChunks(Imf::StdIFStream_PStream& is, const HeaderWalk& walk);

// The library copies an uncompressed chunk of scan lines into the lines
// without asking whether its bytes cover them: a chunk shorter than its
// line passes what its buffer last held for pixels. Every line of the first
// part is held to the exact bytes its pixels take, the offset table's
// entries or, where one is missing (0, which the library answers by walking
// the chunks one after another), the chunks as that walk finds them
// (Iex::InputExc otherwise).
void checkLineChunks(Imf::StdIFStream_PStream& is, const HeaderWalk& walk);

}  // namespace exr_detail
