#include "images/exr_chunks.h"

#include <Iex.h>
#include <ImfCompression.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace exr_detail {

uint32_t littleEndian32(const unsigned char* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

int32_t readInt32(Imf::IStream& is) {
  unsigned char b[4];
  is.read(reinterpret_cast<char*>(b), sizeof b);
  return static_cast<int32_t>(littleEndian32(b));
}

double deepPacking(int compression) {
  switch (compression) {
    case Imf::NO_COMPRESSION: return 1.0;
    case Imf::RLE_COMPRESSION: return 64.0;
    default: return 1032.0;
  }
}

namespace {

// The most bytes one stored byte of a flat chunk decodes to under each
// codec: run-length repeats a byte at most 128 times for two bytes; zlib
// (ZIP, ZIPS) emits a 258-byte match for two bits; PIZ's Huffman coder
// repeats a 16-bit value at most 255 times for a code of at least one bit
// and an 8-bit count; PXR24 inflates 24-bit floats to 32; B44 packs a 4 x 4
// block of halves, 32 bytes, into no fewer than 3; DWA, as kMostPacking
// says, reaches about 66,000.
double flatPacking(int compression) {
  switch (compression) {
    case 0: return 1.0;
    case 1: return 64.0;
    case 2:
    case 3: return 1032.0;
    case 4: return 454.0;
    case 5: return 1376.0;
    case 6:
    case 7: return 11.0;
    default: return kMostPacking;
  }
}

// Floor division, for sample positions left of zero.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The bytes a flat tile over [x0, x1] x [y0, y1] decodes to: each channel
// holds the pixels its samplings fall on.
double tileDataBytes(const TileGeometry& g, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  double bytes = 0;
  for (const ChannelLayout& c : g.channels) {
    if (c.xSampling < 1 || c.ySampling < 1 || c.xSampling > INT32_MAX || c.ySampling > INT32_MAX) continue;
    const int64_t xs = c.xSampling, ys = c.ySampling;
    const int64_t columns = floorDiv(x1, xs) - floorDiv(x0 - 1, xs);
    const int64_t rows = floorDiv(y1, ys) - floorDiv(y0 - 1, ys);
    bytes += double(columns) * double(rows) * c.bytes;
  }
  return bytes;
}

uint64_t readUint64(Imf::IStream& is) {
  unsigned char b[8];
  is.read(reinterpret_cast<char*>(b), sizeof b);
  return littleEndian32(b) | uint64_t(littleEndian32(b + 4)) << 32;
}

// The head of one chunk, read as far as the file holds it: whether it holds
// the coordinates (placed) and the sizes (whole), the coordinates (a tile's
// x, y, x level and y level; a block's first line) and the sizes (a flat
// chunk's stored bytes, or a deep chunk's three).
struct ChunkHead {
  uint64_t at = 0;
  ChunkLayout layout;  // the layout it was read by
  bool placed = false, whole = false;
  int32_t coordinates[4] = {};
  int32_t stored = 0;
  uint64_t table = 0, packed = 0, unpacked = 0;
};

// The head of the chunk at `at`, laid out as a chunk of `part`. A
// multi-part file's part number is passed over: the caller has chosen the
// part (the library's walk by that number, see chunkPart; its reads through
// an offset table by the table's part).
ChunkHead readChunkHead(Imf::StdIFStream_PStream& is, uint64_t at, const TileGeometry& part, bool multiPart) {
  ChunkHead head;
  head.at = at;
  head.layout.multiPart = multiPart;
  head.layout.tiled = part.tiled;
  head.layout.deep = part.deepScanLine || part.deepTile;
  const uint64_t fileBytes = is.size();
  const uint64_t held = at > fileBytes ? 0 : fileBytes - at;
  head.placed = held >= head.layout.sizesAt();
  head.whole = held >= head.layout.headBytes();
  if (!head.placed) return head;
  is.seekg(at + head.layout.coordinatesAt());
  for (int k = 0; k < head.layout.coordinates(); ++k) head.coordinates[k] = readInt32(is);
  if (!head.whole) return head;
  if (head.layout.deep) {
    head.table = readUint64(is);
    head.packed = readUint64(is);
    head.unpacked = readUint64(is);
  } else {
    head.stored = readInt32(is);
  }
  return head;
}

// The part the chunk at `at` of a multi-part file names (what the file
// says, negative or not); -1 where the file ends before it.
int32_t chunkPart(Imf::StdIFStream_PStream& is, uint64_t at) {
  const uint64_t fileBytes = is.size();
  if (at > fileBytes || fileBytes - at < 4) return -1;
  is.seekg(at);
  return readInt32(is);
}

// Where a chunk ends; 0 where its sizes do not say (the library's walk
// stops there).
uint64_t chunkEnd(const ChunkHead& head, uint64_t fileBytes) {
  if (!head.whole) return 0;
  uint64_t data;
  if (head.layout.deep) {
    if (head.table > fileBytes || head.packed > fileBytes) return 0;
    data = head.table + head.packed;
  } else {
    if (head.stored < 0) return 0;
    data = uint64_t(head.stored);
  }
  const uint64_t headBytes = head.layout.headBytes();
  if (data > fileBytes - head.at - headBytes) return 0;
  return head.at + headBytes + data;
}

// The levels of a tiled part as the library lays them out: one, or each
// level half the one before (rounded down or up, at least a pixel) to a
// pixel's side, in both directions at once (mipmaps) or in each on its own
// (ripmaps); how many tiles each has across and down, and the entries of
// the offset table, every level's tiles.
struct TileLevels {
  bool known = false;  // a level mode the library takes, over a readable window
  int mode = 0;
  std::vector<int64_t> across, down;  // by x level, by y level
  uint64_t entries = 0;

  // Whether the library's walk takes a chunk naming these coordinates.
  bool holds(int64_t dx, int64_t dy, int64_t lx, int64_t ly) const {
    if (!known || dx < 0 || dy < 0 || lx < 0 || ly < 0 || lx >= int64_t(across.size()) || ly >= int64_t(down.size()))
      return false;
    if (mode == 0 && (lx != 0 || ly != 0)) return false;
    // A mipmap level is named by its x level.
    return dx < across[size_t(lx)] && dy < down[size_t(mode == 1 ? lx : ly)];
  }
};

int64_t levelTiles(int64_t extent, int level, int rounding, uint32_t tileSize) {
  int64_t size = extent >> level;
  if (rounding == 1 && (size << level) < extent) ++size;
  return (std::max<int64_t>(size, 1) + tileSize - 1) / tileSize;
}

// One more than the extent's logarithm, rounded down or up.
int levelCount(int64_t extent, int rounding) {
  int log = 0;
  while (log < 40 && (int64_t(2) << log) <= extent) ++log;
  if (rounding == 1 && (int64_t(1) << log) < extent) ++log;
  return log + 1;
}

TileLevels tileLevels(const TileGeometry& g) {
  TileLevels levels;
  const int64_t width = windowSpan(g.window[0], g.window[2]);
  const int64_t height = windowSpan(g.window[1], g.window[3]);
  if (!g.tiled || g.unreadable || g.tileWidth == 0 || g.tileHeight == 0 || g.tileWidth > INT32_MAX ||
      g.tileHeight > INT32_MAX || width < 1 || height < 1 || g.levelMode > 2 || g.levelRounding > 1)
    return levels;
  levels.known = true;
  levels.mode = g.levelMode;
  const int xLevels = g.levelMode == 0   ? 1
                      : g.levelMode == 1 ? levelCount(std::max(width, height), g.levelRounding)
                                         : levelCount(width, g.levelRounding);
  const int yLevels = g.levelMode == 0 ? 1 : g.levelMode == 1 ? xLevels : levelCount(height, g.levelRounding);
  for (int l = 0; l < xLevels; ++l) levels.across.push_back(levelTiles(width, l, g.levelRounding, g.tileWidth));
  for (int l = 0; l < yLevels; ++l) levels.down.push_back(levelTiles(height, l, g.levelRounding, g.tileHeight));
  if (g.levelMode == 2) {
    uint64_t across = 0, down = 0;
    for (int64_t n : levels.across) across += uint64_t(n);
    for (int64_t n : levels.down) down += uint64_t(n);
    levels.entries = across * down;
  } else {
    for (int l = 0; l < xLevels; ++l)
      levels.entries += uint64_t(levels.across[size_t(l)]) * uint64_t(levels.down[size_t(l)]);
  }
  return levels;
}

// The first `entries` entries of the first part's offset table, and
// whether one of them is a hole (0).
std::vector<uint64_t> readFirstTable(Imf::StdIFStream_PStream& is, const HeaderWalk& walk, uint64_t entries,
                                     bool* hole) {
  std::vector<uint64_t> offsets(entries);
  is.seekg(walk.tablesAt);
  *hole = false;
  for (uint64_t& o : offsets) {
    o = readUint64(is);
    *hole = *hole || o == 0;
  }
  return offsets;
}

// Where the library reads the first part's full-resolution tiles: at its
// offset table's entries, or, where a table has a hole (0: a writer stopped
// before it wrote the table), where the library's own walk from chunk to
// chunk after the tables finds them, each chunk passed over by its own
// sizes. In a single-part file every chunk the walk takes replaces its
// tile's entry; in a multi-part file a tiled part's table is the walk's
// alone, each chunk taken for the part it names. The walk stops at the
// first chunk it cannot take. A tile no entry or chunk places stays at 0.
std::vector<uint64_t> tileOffsetsAsRead(Imf::StdIFStream_PStream& is, const HeaderWalk& walk, uint64_t tiles) {
  const uint64_t fileBytes = is.size();
  bool hole = false;
  std::vector<uint64_t> offsets = readFirstTable(is, walk, tiles, &hole);
  // The tables' entries: every level's tiles, or every part's chunks.
  std::vector<TileLevels> levels;
  uint64_t entries = 0;
  if (walk.multiPart) {
    for (const TileGeometry& part : walk.parts) {
      // The library refuses a part that does not say its chunks.
      if (part.chunkCount < 0) return offsets;
      entries += uint64_t(part.chunkCount);
      levels.push_back(tileLevels(part));
    }
  } else {
    levels.push_back(tileLevels(walk.first));
    entries = levels[0].entries;
  }
  if (!levels[0].known || entries < tiles || entries > (fileBytes - walk.tablesAt) / 8) return offsets;
  for (uint64_t i = tiles; i < entries && !hole; ++i) hole = readUint64(is) == 0;
  if (!hole) return offsets;
  if (walk.multiPart) std::fill(offsets.begin(), offsets.end(), 0);
  const uint64_t across = uint64_t(levels[0].across[0]);
  for (uint64_t i = 0, at = walk.tablesAt + 8 * entries; i < entries; ++i) {
    const int32_t part = walk.multiPart ? chunkPart(is, at) : 0;
    if (part < 0 || (walk.multiPart && size_t(part) >= walk.parts.size())) break;
    const TileGeometry& layout = walk.multiPart ? walk.parts[size_t(part)] : walk.first;
    const ChunkHead head = readChunkHead(is, at, layout, walk.multiPart);
    const uint64_t next = chunkEnd(head, fileBytes);
    if (layout.tiled) {
      const int32_t* c = head.coordinates;
      // A multi-part walk places a chunk before it reads its sizes; a
      // single-part one after it has passed over its data.
      if (!head.placed || (!walk.multiPart && !next) || !levels[size_t(part)].holds(c[0], c[1], c[2], c[3])) break;
      if (part == 0 && c[2] == 0 && c[3] == 0) offsets[uint64_t(c[1]) * across + uint64_t(c[0])] = at;
    }
    if (!next) break;
    at = next;
  }
  return offsets;
}

}  // namespace

void checkTileChunks(Imf::StdIFStream_PStream& is, const HeaderWalk& walk) {
  const TileGeometry& g = walk.first;
  if (!g.tiled || g.unreadable || g.tileWidth == 0 || g.tileHeight == 0 || g.tileWidth > INT32_MAX ||
      g.tileHeight > INT32_MAX)
    return;
  const uint64_t fileBytes = is.size();
  const int64_t width = windowSpan(g.window[0], g.window[2]);
  const int64_t height = windowSpan(g.window[1], g.window[3]);
  if (width < 1 || height < 1) return;
  const int64_t across = (width + g.tileWidth - 1) / g.tileWidth;
  const int64_t down = (height + g.tileHeight - 1) / g.tileHeight;
  const uint64_t tiles = uint64_t(across) * uint64_t(down);
  if (walk.tablesAt > fileBytes || tiles > (fileBytes - walk.tablesAt) / 8)
    throw Iex::InputExc("The offset table of " + std::to_string(tiles) + " tiles runs past the end of the file's " +
                        std::to_string(fileBytes) + " bytes.");
  const std::vector<uint64_t> offsets = tileOffsetsAsRead(is, walk, tiles);
  // Forward through the file: each chunk's head is read at most once.
  std::vector<uint64_t> order(tiles);
  for (uint64_t i = 0; i < tiles; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return offsets[a] < offsets[b]; });
  const bool deep = g.deepTile;
  const double packing = deep ? deepPacking(g.compression) : flatPacking(g.compression);
  uint64_t claimed = 0;
  for (uint64_t i : order) {
    const int64_t dx = int64_t(i % uint64_t(across)), dy = int64_t(i / uint64_t(across));
    const std::string tile = "Tile (" + std::to_string(dx) + ", " + std::to_string(dy) + ")";
    const uint64_t at = offsets[i];
    if (at == 0)
      throw Iex::InputExc(tile + " is missing: the offset table gives 0, and no chunk after the tables holds it.");
    const ChunkHead chunk = readChunkHead(is, at, g, walk.multiPart);
    const uint64_t head = chunk.layout.headBytes();
    if (at < walk.tablesAt || !chunk.whole)
      throw Iex::InputExc(tile + " has no place in the file: the offset table gives " + std::to_string(int64_t(at)) +
                          " in a file of " + std::to_string(fileBytes) + " bytes.");
    const int32_t* coordinates = chunk.coordinates;
    if (coordinates[0] != dx || coordinates[1] != dy || coordinates[2] != 0 || coordinates[3] != 0)
      throw Iex::InputExc("The chunk at byte " + std::to_string(at) + " holds tile (" + std::to_string(coordinates[0]) +
                          ", " + std::to_string(coordinates[1]) + ") of level (" + std::to_string(coordinates[2]) +
                          ", " + std::to_string(coordinates[3]) + "), where the offset table puts " + tile + ".");
    const int64_t x0 = g.window[0] + dx * int64_t(g.tileWidth), y0 = g.window[1] + dy * int64_t(g.tileHeight);
    const int64_t x1 = std::min<int64_t>(x0 + g.tileWidth - 1, g.window[2]);
    const int64_t y1 = std::min<int64_t>(y0 + g.tileHeight - 1, g.window[3]);
    const std::string pixels = std::to_string(x1 - x0 + 1) + " x " + std::to_string(y1 - y0 + 1) + " pixels";
    uint64_t body;
    if (deep) {
      if (chunk.table > fileBytes || chunk.packed > fileBytes)
        throw Iex::InputExc(tile + " claims more bytes than the file's " + std::to_string(fileBytes) + ".");
      body = chunk.table + chunk.packed;
      const double counts = double(x1 - x0 + 1) * double(y1 - y0 + 1) * sizeof(unsigned int);
      if (counts > double(chunk.table) * packing + kChunkSlack ||
          double(chunk.unpacked) > double(chunk.packed) * packing + kChunkSlack)
        throw Iex::InputExc(tile + " stores a sample-count table of " + std::to_string(chunk.table) + " bytes and " +
                            std::to_string(chunk.packed) +
                            " bytes of samples, which cannot decode to the counts of its " + pixels + " and the " +
                            std::to_string(chunk.unpacked) + " bytes of samples it claims.");
    } else {
      const int32_t stored = chunk.stored;
      if (stored < 0) throw Iex::InputExc(tile + " claims a negative size.");
      body = uint64_t(stored);
      const double unpacked = tileDataBytes(g, x0, x1, y0, y1);
      if (unpacked > double(stored) * packing + kChunkSlack)
        throw Iex::InputExc(tile + " stores " + std::to_string(stored) + " bytes, which cannot decode to its " +
                            pixels + " (" + std::to_string(uint64_t(unpacked)) +
                            " bytes) at its codec's best packing of " + std::to_string(int64_t(packing)) + " to one.");
    }
    if (body > fileBytes - at - head)
      throw Iex::InputExc(tile + " runs past the end of the file's " + std::to_string(fileBytes) + " bytes.");
    claimed += head + body;
    if (claimed > fileBytes)
      throw Iex::InputExc("The tiles' chunks together claim more than the file's " + std::to_string(fileBytes) +
                          " bytes: they share or overlap their bytes.");
  }
}

void checkLineChunks(Imf::StdIFStream_PStream& is, const HeaderWalk& walk) {
  const TileGeometry& g = walk.first;
  if (g.tiled || g.deepScanLine || g.deepTile || g.unreadable || g.compression != 0) return;
  const uint64_t fileBytes = is.size();
  const int64_t width = windowSpan(g.window[0], g.window[2]);
  const int64_t height = windowSpan(g.window[1], g.window[3]);
  if (width < 1 || height < 1) return;
  // Uncompressed chunks hold one line each.
  const uint64_t lines = uint64_t(height);
  if (walk.tablesAt > fileBytes || lines > (fileBytes - walk.tablesAt) / 8)
    throw Iex::InputExc("The offset table of " + std::to_string(lines) +
                        " scan lines runs past the end of the file's " + std::to_string(fileBytes) + " bytes.");
  // The chunks start after every part's table, the first part's first.
  uint64_t tableEnd = walk.tablesAt + 8 * lines;
  if (walk.multiPart) {
    uint64_t entries = 0;
    for (const TileGeometry& part : walk.parts) {
      // The library refuses a part that does not say its chunks.
      if (part.chunkCount < 0) return;
      entries += uint64_t(part.chunkCount);
    }
    if (entries > (fileBytes - walk.tablesAt) / 8)
      throw Iex::InputExc("The offset tables of " + std::to_string(entries) +
                          " chunks run past the end of the file's " + std::to_string(fileBytes) + " bytes.");
    tableEnd = walk.tablesAt + 8 * entries;
  }
  bool missing = false;
  const std::vector<uint64_t> offsets = readFirstTable(is, walk, lines, &missing);
  // The chunk at `at`, which the table gives line `expected` (or, walking,
  // any line of the window); returns where the next chunk starts.
  const auto check = [&](uint64_t at, int64_t expected) {
    const ChunkHead chunk = readChunkHead(is, at, g, walk.multiPart);
    const uint64_t head = chunk.layout.headBytes();
    if (at < tableEnd || !chunk.whole)
      throw Iex::InputExc("Scan line " + std::to_string(expected) +
                          " has no place in the file: the offset table gives " + std::to_string(int64_t(at)) +
                          " in a file of " + std::to_string(fileBytes) + " bytes.");
    const int64_t y = chunk.coordinates[0];
    const int32_t stored = chunk.stored;
    if (expected != INT64_MIN && y != expected)
      throw Iex::InputExc("The chunk at byte " + std::to_string(at) + " holds scan line " + std::to_string(y) +
                          ", where the offset table puts scan line " + std::to_string(expected) + ".");
    if (y < g.window[1] || y > g.window[3])
      throw Iex::InputExc("The chunk at byte " + std::to_string(at) + " holds scan line " + std::to_string(y) +
                          ", outside the data window's lines " + std::to_string(g.window[1]) + " to " +
                          std::to_string(g.window[3]) + ".");
    const uint64_t needed = uint64_t(tileDataBytes(g, g.window[0], g.window[2], y, y));
    if (stored < 0 || uint64_t(stored) != needed)
      throw Iex::InputExc("Scan line " + std::to_string(y) + " is stored uncompressed in " + std::to_string(stored) +
                          " bytes, where its " + std::to_string(width) + " pixels take exactly " +
                          std::to_string(needed) + ".");
    if (needed > fileBytes - at - head)
      throw Iex::InputExc("Scan line " + std::to_string(y) + " runs past the end of the file's " +
                          std::to_string(fileBytes) + " bytes.");
    return at + head + needed;
  };
  if (!missing) {
    for (uint64_t i = 0; i < lines; ++i) check(offsets[i], g.window[1] + int64_t(i));
    return;
  }
  // The library's walk goes from chunk to chunk after the tables; in a
  // multi-part file it takes each chunk as its part number says, and passes
  // over the other parts' chunks by their own layout.
  for (uint64_t i = 0, at = tableEnd; i < lines && at < fileBytes;) {
    const int32_t part = walk.multiPart ? chunkPart(is, at) : 0;
    if (part == 0) {
      at = check(at, INT64_MIN);
      ++i;
    } else if (part < 0 || size_t(part) >= walk.parts.size() ||
               !(at = chunkEnd(readChunkHead(is, at, walk.parts[size_t(part)], true), fileBytes))) {
      return;  // where the library's walk stops too
    }
  }
}

}  // namespace exr_detail
