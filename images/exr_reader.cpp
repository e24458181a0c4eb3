#include "images/exr_reader.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfCompositeDeepScanLine.h>
#include <ImfDeepCompositing.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineInputFile.h>
#include <ImfDeepTiledInputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/prefault.h"
#include "images/exr_chunks.h"
#include "images/exr_streams.h"
#include "images/image_errors.h"
#include "images/open_with_retry.h"
#include "images/sha1_tag.h"

namespace {

using exr_detail::checkLineChunks;
using exr_detail::checkTileChunks;
using exr_detail::ChunkLayout;
using exr_detail::deepPacking;
using exr_detail::ExrKind;
using exr_detail::HeaderWalk;
using exr_detail::kChunkSlack;
using exr_detail::kMostPacking;
using exr_detail::littleEndian32;
using exr_detail::readInt32;
using exr_detail::TileGeometry;
using exr_detail::windowSpan;

// The float buffer of one chunk of rows stays below this many bytes.
constexpr int64_t kChunkBytes = 209715200;

bool sameLetter(const char* name, char upper) {
  return name[0] && !name[1] && (name[0] == upper || name[0] == upper - 'A' + 'a');
}

// Keeps the exact upper-case spelling when the file has it, else the first
// name that differs only in case.
void noteName(std::string& slot, const char* name) {
  if (slot.empty() || (name[0] >= 'A' && name[0] <= 'Z')) slot = name;
}

// One name of a header (attribute name or type), up to its zero byte.
std::string readHeaderName(Imf::IStream& is, size_t maxLength) {
  std::string name;
  for (char c;;) {
    is.read(&c, 1);
    if (!c) return name;
    if (name.size() == maxLength) throw Iex::InputExc("Invalid attribute name in image header.");
    name += c;
  }
}

// A load that would need more memory than the reader's budgets allow: the
// file may be sound, but it cannot be read within them.
class OverBudget : public std::runtime_error {
 public:
  explicit OverBudget(const std::string& what) : std::runtime_error(what) {}
};

// A size in a refusal's text, "N MiB" rounded up; a double, as the sizes a
// header declares may pass what 64 bits hold.
std::string mebibytesText(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / 1048576.0));
  return text;
}

// How a refusal for the chunk budget ends.
std::string pastTheChunkBudget() {
  return ", past the reader's budget of " + mebibytesText(double(kChunkBytes)) + " for one chunk";
}

// The largest single buffer the library may size by a header before it
// reads a pixel (a block of scan lines, a tile, a row of tiles), whatever
// part of it the image fills. Reading a tiled file through the scan-line
// interface, it
// makes, before any pixel, a tile buffer and its decompressor's buffers of
// one whole tile each (at the file's bytes a pixel), and a row cache of a
// row of tiles across the data window for each slice we ask for (a float a
// pixel), all at the full tile size whatever part of it the image fills.
// It only touches what the data fills: a 67 x 45 image in 4096 x 4096
// tiles of four halves has three 128 MiB buffers and reads at 5 MB. The
// writers' usual tiles stay within this: 4096 x 4096 tiles of four floats,
// or a 65536-pixel row of 1024-line tiles, are 256 MiB; so do blocks of
// scan lines, up to 65536 pixels of four floats in DWAB's 256 lines.
constexpr double kMostLibraryBuffer = 256.0 * 1024 * 1024;

// A tiled header whose tile buffers or row cache the library could not
// make within that budget, or whose row of tiles, where it covers the data
// window, the whole file could not hold at the best packing any codec
// reaches (and which is bigger than one chunk of ours), is a damaged tile
// description or window that would ask for gigabytes.
void checkTileSize(const TileGeometry& g, uint64_t fileBytes) {
  if (!g.tiled || g.unreadable || g.tileWidth == 0 || g.tileHeight == 0) return;
  const int64_t width = windowSpan(g.window[0], g.window[2]);
  const int64_t height = windowSpan(g.window[1], g.window[3]);
  if (width < 1 || height < 1) return;
  // Doubles: the products of two 32-bit sizes overflow 64-bit integers, and
  // a bound needs no exact byte count.
  const double tileBuffer = double(g.tileWidth) * double(g.tileHeight) * g.channelBytes;
  const double cacheSlice = double(width) * double(g.tileHeight) * sizeof(float);
  const double coveredRow = double(width) * double(std::min<int64_t>(g.tileHeight, height)) * g.pixelBytes;
  const std::string tiles =
      "Tiles of " + std::to_string(g.tileWidth) + " x " + std::to_string(g.tileHeight) + " pixels";
  if (coveredRow > std::max(double(fileBytes) * kMostPacking, double(kChunkBytes)))
    throw Iex::InputExc(tiles + " across a data window of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels hold more in one row than the file's " + std::to_string(fileBytes) +
                        " bytes can decode to at any codec's best packing.");
  if (tileBuffer > kMostLibraryBuffer)
    throw Iex::InputExc(tiles + " need a tile buffer of " + mebibytesText(tileBuffer) +
                        ", past the reader's budget of 256 MiB for one of the library's buffers.");
  if (cacheSlice > kMostLibraryBuffer)
    throw Iex::InputExc(tiles + " across a data window " + std::to_string(width) + " pixels wide need a row cache of " +
                        mebibytesText(cacheSlice) +
                        " a channel, past the reader's budget of 256 MiB for one of the "
                        "library's buffers.");
}

// The library keeps a deep scan-line file's sample counts for the whole
// data window, four bytes a pixel, and makes that table when it opens the
// file. The file stores them in its blocks' count tables, packed by its
// codec: a window whose table the whole file could not hold (and that is
// bigger than one chunk of ours) is a damaged window.
void checkDeepCounts(const TileGeometry& g, uint64_t fileBytes) {
  if (!g.deepScanLine || g.unreadable) return;
  const int64_t width = windowSpan(g.window[0], g.window[2]);
  const int64_t height = windowSpan(g.window[1], g.window[3]);
  if (width < 1 || height < 1) return;
  const double countBytes = double(width) * double(height) * sizeof(unsigned int);
  const double packing = deepPacking(g.compression);
  if (countBytes > std::max(double(fileBytes) * packing, double(kChunkBytes)))
    throw Iex::InputExc("A deep data window of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels has more sample counts than the file's " + std::to_string(fileBytes) +
                        " bytes can hold at its codec's best packing.");
}

// The lines one compressed block of a scan-line file holds.
int linesPerBlock(int compression) {
  switch (compression) {
    case 3:  // ZIP
    case 5:  // PXR24
      return 16;
    case 4:  // PIZ
    case 6:  // B44
    case 7:  // B44A
    case 8:  // DWAA
      return 32;
    case 9:  // DWAB
      return 256;
    default:  // none, run-length, ZIPS
      return 1;
  }
}

// The library sizes the line buffers and the decompressor of a scan-line
// file by one block of lines across the data window before it reads any
// pixel: the decompressor's buffers at the codec's full block, however few
// lines the window has. A block beyond the library's buffer budget, or one
// that the whole file, at the best packing any codec reaches, could not
// fill (and that is bigger than one chunk of ours), is a damaged window or
// channel list that would ask for gigabytes.
void checkLineBlock(const TileGeometry& g, uint64_t fileBytes) {
  if (g.tiled || g.unreadable) return;
  const int64_t width = windowSpan(g.window[0], g.window[2]);
  const int64_t height = windowSpan(g.window[1], g.window[3]);
  if (width < 1 || height < 1) return;
  const int lines = linesPerBlock(g.compression);
  const double blockBuffer = double(width) * double(lines) * g.pixelBytes;
  const double blockBytes = double(width) * double(std::min<int64_t>(height, lines)) * g.pixelBytes;
  if (blockBytes > std::max(double(fileBytes) * kMostPacking, double(kChunkBytes)))
    throw Iex::InputExc("A data window of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels holds more in one block of scan lines than the file's " + std::to_string(fileBytes) +
                        " bytes can decode to at any codec's best packing.");
  if (blockBuffer > kMostLibraryBuffer)
    throw Iex::InputExc("A block of " + std::to_string(lines) + " scan lines across a data window " +
                        std::to_string(width) + " pixels wide needs " + mebibytesText(blockBuffer) +
                        ", past the reader's budget of 256 MiB for one of the library's buffers.");
}

void skipBytes(Imf::IStream& is, uint64_t n) { is.seekg(is.tellg() + n); }

// The bytes the library's reader of a fixed-size type takes, whatever the
// attribute's size field says; -1 for the other types.
int fixedValueBytes(const std::string& type) {
  static const struct {
    const char* type;
    int bytes;
  } kFixed[] = {{"box2f", 16},      {"box2i", 16},   {"chromaticities", 32},
                {"compression", 1}, {"double", 8},   {"envmap", 1},
                {"float", 4},       {"int", 4},      {"keycode", 28},
                {"lineOrder", 1},   {"m33d", 72},    {"m33f", 36},
                {"m44d", 128},      {"m44f", 64},    {"rational", 8},
                {"tiledesc", 9},    {"timecode", 8}, {"v2d", 16},
                {"v2f", 8},         {"v2i", 8},      {"v3d", 24},
                {"v3f", 12},        {"v3i", 12},     {"deepImageState", 1}};
  for (const auto& f : kFixed)
    if (type == f.type) return f.bytes;
  return -1;
}

// Moves past one attribute value as the library's reader of its type reads
// it. Those readers trust the size field only where they need a length (a
// channel list reads up to its own end mark, a box its 16 bytes), so a walk
// that skipped by the size field alone would part ways with the library at
// the first wrong size and miss what comes after.
void skipValue(Imf::IStream& is, const std::string& type, int32_t size) {
  const int fixed = fixedValueBytes(type);
  if (fixed >= 0) {
    skipBytes(is, uint64_t(fixed));
  } else if (type == "chlist") {
    // A name, then type, linearity, three reserved bytes and two samplings.
    while (!readHeaderName(is, 255).empty()) skipBytes(is, 16);
  } else if (type == "preview") {
    const int32_t width = readInt32(is), height = readInt32(is);
    if (width < 0 || height < 0) throw Iex::InputExc("Invalid dimensions in preview image attribute.");
    skipBytes(is, uint64_t(width) * uint64_t(height) * 4);
  } else if (type == "floatvector") {
    skipBytes(is, uint64_t(size / 4) * 4);
  } else {
    skipBytes(is, uint64_t(size));
  }
}

// The library allocates every header attribute at the size the header
// claims before it reads the value, so one damaged size field asks for up to
// 2 GiB. The headers are walked first, each attribute skipped as the
// library will read it: a size that leads past the end of the file ends the
// walk with the stream's end-of-file exception, before the library allocates
// anything. On the way,
// each header's tile size is checked against its data window, and a
// scan-line header's block of lines against the file's size. Files without
// the OpenEXR magic number are left to the library's own message.
HeaderWalk checkHeaderSizes(Imf::StdIFStream_PStream& is) {
  const uint64_t fileBytes = is.size();
  HeaderWalk walk;
  unsigned char start[8];
  is.read(reinterpret_cast<char*>(start), sizeof start);
  if (start[0] == 0x76 && start[1] == 0x2f && start[2] == 0x31 && start[3] == 0x01) {
    const uint32_t version = littleEndian32(start + 4);
    const bool multiPart = version & 0x1000;
    const size_t maxName = version & 0x400 ? 255 : 31;
    for (bool firstPart = true;; firstPart = false) {
      int attributes = 0;
      TileGeometry geometry;
      // A single-part file says in its version word whether it is tiled; a
      // part of a multi-part file says it with its tile description.
      geometry.tiled = !multiPart && (version & 0x200);
      for (std::string name; !(name = readHeaderName(is, maxName)).empty();) {
        const std::string type = readHeaderName(is, maxName);
        const int32_t size = readInt32(is);
        unsigned char b[16];
        if (size < 0) throw Iex::InputExc("Invalid size field in header attribute.");
        // The library reads these two types at their fixed sizes.
        if (name == "tiles" && type == "tiledesc") {
          if (multiPart) geometry.tiled = true;
          is.read(reinterpret_cast<char*>(b), 9);
          geometry.tileWidth = littleEndian32(b);
          geometry.tileHeight = littleEndian32(b + 4);
          geometry.levelMode = b[8] & 0x0f;
          geometry.levelRounding = b[8] >> 4;
        } else if (name == "dataWindow" && type == "box2i") {
          is.read(reinterpret_cast<char*>(b), 16);
          for (int i = 0; i < 4; ++i) geometry.window[i] = static_cast<int32_t>(littleEndian32(b + 4 * i));
        } else if (name == "channels" && type == "chlist") {
          // A name, then type, linearity, three reserved bytes and two samplings.
          while (!readHeaderName(is, 255).empty()) {
            is.read(reinterpret_cast<char*>(b), 16);
            const uint32_t pixelType = littleEndian32(b);
            const uint32_t xSampling = littleEndian32(b + 8), ySampling = littleEndian32(b + 12);
            const double bytes = pixelType == 1 ? 2.0 : 4.0;
            geometry.channels.push_back({int(bytes), xSampling, ySampling});
            geometry.channelBytes += bytes;
            if (xSampling >= 1 && ySampling >= 1 && xSampling <= INT32_MAX && ySampling <= INT32_MAX)
              geometry.pixelBytes += bytes / double(xSampling) / double(ySampling);
          }
        } else if (name == "chunkCount" && type == "int" && size == 4) {
          geometry.chunkCount = readInt32(is);
        } else if (name == "compression" && type == "compression") {
          is.read(reinterpret_cast<char*>(b), 1);
          geometry.compression = b[0];
        } else if (name == "type" && type == "string" && (size == 12 || size == 8)) {
          is.read(reinterpret_cast<char*>(b), size);
          geometry.deepScanLine = size == 12 && std::memcmp(b, "deepscanline", 12) == 0;
          geometry.deepTile = size == 8 && std::memcmp(b, "deeptile", 8) == 0;
          if (firstPart && geometry.deepScanLine) walk.kind = ExrKind::kDeepScanLine;
          if (firstPart && geometry.deepTile) walk.kind = ExrKind::kDeepTile;
        } else {
          if (name == "tiles" || name == "dataWindow" || name == "channels") geometry.unreadable = true;
          skipValue(is, type, size);
        }
        ++attributes;
      }
      // A deep part says by its type whether it is tiled; a single-part
      // deep file's version word never does.
      if (geometry.deepTile) geometry.tiled = true;
      if (geometry.deepScanLine) geometry.tiled = false;
      checkTileSize(geometry, fileBytes);
      checkLineBlock(geometry, fileBytes);
      checkDeepCounts(geometry, fileBytes);
      if (firstPart) {
        walk.first = geometry;
        walk.multiPart = multiPart;
      }
      if (!multiPart || attributes == 0) break;
      walk.parts.push_back(geometry);
    }
    walk.tablesAt = is.tellg();
  }
  is.seekg(0);
  return walk;
}
// The path, where it names a regular file: the streams open a folder (and
// say the system's code for access denied at the first read) and wait on a
// FIFO for a writer.
const char* aFileToOpen(const char* path) {
  if (const char* why = notAFileReason(path)) throw Iex::IoExc(why);
  return path;
}

// A file as the library opens it: deep scan lines through their own reader
// (the one the library's general reader would make for them), so that the
// loader can size its chunks of rows by their samples; deep tiles, which
// the general reader refuses, through the deep tiled reader; everything
// else through Imf::InputFile.
struct ExrFile {
  // A load (forPixels) weighs the tiles it is about to read first.
  ExrFile(const char* path, bool forPixels) : stream(aFileToOpen(path)) {
    const HeaderWalk walk = checkHeaderSizes(stream);
    if (forPixels) {
      checkTileChunks(stream, walk);
      checkLineChunks(stream, walk);
      stream.seekg(0);
    }
    if (walk.kind == ExrKind::kDeepScanLine)
      deep.reset(new Imf::DeepScanLineInputFile(stream, Imf::globalThreadCount()));
    else if (walk.kind == ExrKind::kDeepTile)
      deepTiles.reset(new Imf::DeepTiledInputFile(stream, Imf::globalThreadCount()));
    else
      flat.reset(new Imf::InputFile(stream, Imf::globalThreadCount()));
  }
  const Imf::Header& header() const { return deep ? deep->header() : deepTiles ? deepTiles->header() : flat->header(); }
  Imf::StdIFStream_PStream stream;
  std::unique_ptr<Imf::InputFile> flat;
  std::unique_ptr<Imf::DeepScanLineInputFile> deep;
  std::unique_ptr<Imf::DeepTiledInputFile> deepTiles;
};

void reportException(const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }

// A block of deep scan lines whose sample-count table claims more samples
// than its stored bytes can decode to, or which claims more bytes than the
// file holds, is damaged: the library would size its sample arrays (and
// fill them) by the claim before it found out.
void checkDeepBlock(Imf::DeepScanLineInputFile& file, Imf::IStream& stream, int y0, int y1, uint64_t samples,
                    double sampleBytes, uint64_t fileBytes) {
  // The size query reads the block's header and may leave the stream
  // there, where the library's next read of pixels, trusting its own
  // record of where the stream is, would not look for it.
  const uint64_t at = stream.tellg();
  uint64_t blockBytes = 0;
  file.rawPixelData(y0, nullptr, blockBytes);
  stream.seekg(at);
  if (blockBytes > fileBytes)
    throw Iex::InputExc("Deep scan lines " + std::to_string(y0) + " to " + std::to_string(y1) + " claim " +
                        std::to_string(blockBytes) + " bytes, more than the file's " + std::to_string(fileBytes) + ".");
  // The block's head (its first line and three sizes) holds no samples.
  const uint64_t head = ChunkLayout{false, false, true}.headBytes();
  const double held = double(blockBytes > head ? blockBytes - head : 0);
  if (double(samples) * sampleBytes > held * deepPacking(file.header().compression()) + kChunkSlack)
    throw Iex::InputExc("Deep scan lines " + std::to_string(y0) + " to " + std::to_string(y1) + " claim " +
                        std::to_string(samples) + " samples, more than their " + std::to_string(blockBytes) +
                        " bytes can hold.");
}

// The reader's bitmap rows and how they reach it: a float buffer of whole
// rows (under 200 MiB) that the library fills a chunk at a time.
class RowBuffer {
 public:
  RowBuffer(const Imf::Header& header, const ExrChannelNames& names, bool luminance, bool buffered)
      : names_(names),
        luminance_(luminance),
        components_(luminance ? 2 : 4),
        dw_(header.dataWindow()),
        width_(windowSpan(dw_.min.x, dw_.max.x)),
        height_(windowSpan(dw_.min.y, dw_.max.y)),
        rowsPerChunk_(exrRowsPerChunk(width_, int64_t(pixelBytes()), height_)),
        // Not cleared: the library writes every component of the rows it
        // reads, from the file or from the slice's fill value.
        floats_(buffered ? static_cast<size_t>(width_ * rowsPerChunk_ * components_) : 0),
        buffer_(new float[floats_]) {
    // A whole image's chunk is tens of megabytes of fresh memory that the
    // library would otherwise fault in page by page as it decodes.
    ZUtils::prefaultForWrite(buffer_.get(), floats_ * sizeof(float));
  }

  size_t pixelBytes() const { return sizeof(float) * size_t(components_); }
  int64_t width() const { return width_; }
  int64_t height() const { return height_; }
  int64_t rowsPerChunk() const { return rowsPerChunk_; }
  int firstY() const { return dw_.min.y; }

  // The channels a pixel is made of, each under the file's name for it
  // (or the usual one where the file lacks it) with its component of the
  // buffer's pixel and the value that stands in where the file lacks it.
  struct Bound {
    std::string name;
    int component;
    double fill;
  };
  std::vector<Bound> bound() const {
    const auto named = [](const std::string& name, const char* fallback) { return name.empty() ? fallback : name; };
    if (luminance_) return {{named(names_.y, "Y"), 0, 0.0}, {named(names_.a, "A"), 1, 1.0}};
    return {{named(names_.r, "R"), 0, 0.0},
            {named(names_.g, "G"), 1, 0.0},
            {named(names_.b, "B"), 2, 0.0},
            {named(names_.a, "A"), 3, 1.0}};
  }

  // The slices that land rows [row, row + rows) of the bitmap at the
  // buffer's start; a channel the file lacks takes the fill value.
  Imf::FrameBuffer frame(int64_t row, int64_t rows) const {
    const Imath::V2i origin(dw_.min.x, static_cast<int>(dw_.min.y + row));
    char* base = reinterpret_cast<char*>(buffer_.get());
    Imf::FrameBuffer frame;
    for (const Bound& b : bound())
      frame.insert(b.name, Imf::Slice::Make(Imf::FLOAT, base + 4 * b.component, origin, width_, rows, pixelBytes(),
                                            pixelBytes() * size_t(width_), 1, 1, b.fill));
    return frame;
  }

  // One pixel of the bitmap from its components, as deliver writes it.
  void deliverPixel(BitmapReceiver* receiver, int64_t x, int64_t y, const float* p) const {
    if (luminance_) {
      const float rgba[4] = {p[0], p[0], p[0], p[1]};
      receiver->setPixelFloat(static_cast<int>(x), static_cast<int>(y), rgba);
    } else {
      receiver->setPixelFloat(static_cast<int>(x), static_cast<int>(y), p);
    }
  }

  void deliver(BitmapReceiver* receiver, int64_t row, int64_t rows) const {
    const float* p = buffer_.get();
    for (int64_t r = 0; r < rows; ++r) {
      const int y = static_cast<int>(row + r);
      for (int64_t x = 0; x < width_; ++x, p += components_) deliverPixel(receiver, x, y, p);
    }
  }

 private:
  ExrChannelNames names_;
  bool luminance_;
  int components_;
  Imath::Box2i dw_;
  int64_t width_, height_, rowsPerChunk_;
  size_t floats_;
  std::unique_ptr<float[]> buffer_;
};

void readFlatRows(Imf::InputFile& file, const RowBuffer& rows, BitmapReceiver* receiver) {
  for (int64_t row = 0; row < rows.height(); row += rows.rowsPerChunk()) {
    const int64_t n = std::min<int64_t>(rows.rowsPerChunk(), rows.height() - row);
    const int y0 = static_cast<int>(rows.firstY() + row);
    file.setFrameBuffer(rows.frame(row, n));
    file.readPixels(y0, static_cast<int>(y0 + n - 1));
    rows.deliver(receiver, row, n);
  }
}

// Deep scan lines, composited by the library as its general reader does,
// in chunks of rows sized by their samples: the compositor holds every
// sample of a chunk in float arrays (depth, alpha and each colour), the
// decoder a block's unpacked samples, and both a few pointers and counts a
// pixel. Each block's sample counts are read first and checked against
// what its bytes can hold; a chunk's samples stay within the chunk budget,
// so memory follows the budget, not the image. A single row whose samples
// pass it cannot be read within it.
void readDeepRows(Imf::DeepScanLineInputFile& file, Imf::StdIFStream_PStream& stream, const RowBuffer& rows,
                  BitmapReceiver* receiver) {
  const uint64_t fileBytes = stream.size();
  const Imf::Header& header = file.header();
  double sampleBytes = 0;
  for (Imf::ChannelList::ConstIterator i = header.channels().begin(); i != header.channels().end(); ++i)
    sampleBytes += i.channel().type == Imf::HALF ? 2.0 : 4.0;
  // Depth, depth-back, alpha and our colour or luminance channels.
  const double compositeChannels = rows.pixelBytes() == 16 ? 6.0 : 4.0;
  const double sampleCost = 4.0 * compositeChannels + 2.0 * sampleBytes;
  const double pixelCost = double(rows.pixelBytes()) + 8.0 * compositeChannels + 16.0;

  Imf::CompositeDeepScanLine composite;
  composite.addSource(&file);
  const int64_t width = rows.width(), height = rows.height();
  const int minX = header.dataWindow().min.x;
  int64_t pendingRow = 0, pendingRows = 0;
  double pendingCost = 0;
  const auto flush = [&] {
    if (pendingRows == 0) return;
    const int y0 = static_cast<int>(rows.firstY() + pendingRow);
    composite.setFrameBuffer(rows.frame(pendingRow, pendingRows));
    composite.readPixels(y0, static_cast<int>(y0 + pendingRows - 1));
    rows.deliver(receiver, pendingRow, pendingRows);
    pendingRow += pendingRows;
    pendingRows = 0;
    pendingCost = 0;
  };
  std::vector<unsigned int> counts;
  for (int64_t blockRow = 0; blockRow < height;) {
    const int y0 = static_cast<int>(rows.firstY() + blockRow);
    const int y1 = file.lastScanLineInChunk(y0);
    const int64_t blockRows = int64_t(y1) - y0 + 1;
    counts.assign(static_cast<size_t>(width * blockRows), 0);
    Imf::DeepFrameBuffer countFrame;
    countFrame.insertSampleCountSlice(Imf::Slice::Make(Imf::UINT, counts.data(), Imath::V2i(minX, y0), width, blockRows,
                                                       sizeof(unsigned int), sizeof(unsigned int) * size_t(width)));
    file.setFrameBuffer(countFrame);
    file.readPixelSampleCounts(y0, y1);
    uint64_t blockSamples = 0;
    for (unsigned int c : counts) blockSamples += c;
    checkDeepBlock(file, stream, y0, y1, blockSamples, sampleBytes, fileBytes);
    for (int64_t r = 0; r < blockRows; ++r) {
      uint64_t samples = 0;
      for (int64_t x = 0; x < width; ++x) samples += counts[size_t(r * width + x)];
      const double cost = double(samples) * sampleCost + double(width) * pixelCost;
      // A row is read whole, however wide; only its samples can pass the
      // budget for want of a smaller piece to read.
      if (double(samples) * sampleCost > double(kChunkBytes))
        throw OverBudget("deep scan line " + std::to_string(y0 + r) + " holds " + std::to_string(samples) +
                         " samples, " + mebibytesText(double(samples) * sampleCost) + " in the compositor's arrays" +
                         pastTheChunkBudget());
      if (pendingRows == rows.rowsPerChunk() || pendingCost + cost > double(kChunkBytes)) flush();
      ++pendingRows;
      pendingCost += cost;
    }
    blockRow += blockRows;
  }
  flush();
}

// The compositor's channels for deep tiles: depth, depth-back (depth again
// without one), alpha, then the colour or luminance channels; each bitmap
// component reads one of them. The arrays read: channel 1 is channel 0
// without a depth-back.
struct DeepTileChannels {
  std::vector<std::string> names;
  std::vector<size_t> sourceOf;  // the channel each bitmap component reads
  bool zBack = false;
  double sampleBytes = 0;  // one sample of every channel of the file, stored
};

DeepTileChannels deepTileChannels(const Imf::Header& header, const std::vector<RowBuffer::Bound>& bound) {
  const Imf::ChannelList& inFile = header.channels();
  if (!inFile.findChannel("Z") || !inFile.findChannel("A"))
    throw Iex::ArgExc("Deep tiles without a \"Z\" and an \"A\" channel cannot be composited.");
  DeepTileChannels c;
  c.zBack = inFile.findChannel("ZBack") != nullptr;
  for (Imf::ChannelList::ConstIterator i = inFile.begin(); i != inFile.end(); ++i)
    c.sampleBytes += i.channel().type == Imf::HALF ? 2.0 : 4.0;
  c.names = {"Z", c.zBack ? "ZBack" : "Z", "A"};
  c.sourceOf.resize(bound.size());
  for (size_t k = 0; k < bound.size(); ++k) {
    const std::string& n = bound[k].name;
    if (n == "Z" || n == "ZBack" || n == "A") {
      c.sourceOf[k] = n == "Z" ? 0 : n == "ZBack" ? 1 : 2;
    } else {
      c.sourceOf[k] = c.names.size();
      c.names.push_back(n);
    }
  }
  return c;
}

// Deep tiles, composited as the library's general reader composites deep
// scan lines (it has no compositor of tiles): the same samples, read as
// floats, through the same compositor (Imf::DeepCompositing, front to back
// in file order), depth, depth-back and alpha first. A row of tiles is read
// in groups of tiles whose counts and pointers take at most half the chunk
// budget, each group in runs of tiles: each run's sample counts first (the
// library holds them to the size each chunk says its samples unpack to,
// and the walk before it opened the file held that size to the chunk's
// bytes), then its samples into arrays that, with the counts and a pointer
// a sample array a pixel, stay within the chunk budget. The least piece the
// library reads is a tile: one whose pixels or samples alone pass the
// budget cannot be read within it.
class DeepTileReader {
 public:
  DeepTileReader(Imf::DeepTiledInputFile& file, const RowBuffer& rows, BitmapReceiver* receiver)
      : file_(file),
        rows_(rows),
        receiver_(receiver),
        bound_(rows.bound()),
        channels_(deepTileChannels(file.header(), bound_)),
        arrays_(channels_.names.size()),
        sampleCost_(4.0 * double(arrays_) + 2.0 * channels_.sampleBytes),
        pixelCost_(sizeof(unsigned int) * 2.0 + sizeof(float*) * double(arrays_)),
        pointers_(arrays_),
        samples_(arrays_) {}

  void read() {
    const int across = file_.numXTiles(0), down = file_.numYTiles(0);
    const Imath::Box2i tileBox = file_.dataWindowForTile(0, 0, 0);
    const double tilePixels = double(tileBox.max.x - tileBox.min.x + 1) * double(tileBox.max.y - tileBox.min.y + 1);
    if (tilePixels * pixelCost_ > double(kChunkBytes))
      throw OverBudget("deep tiles of " + std::to_string(file_.tileXSize()) + " x " +
                       std::to_string(file_.tileYSize()) + " pixels take " + mebibytesText(tilePixels * pixelCost_) +
                       " of counts and pointers each" + pastTheChunkBudget());
    const int tilesPerGroup =
        std::max(1, int(std::min<double>(across, double(kChunkBytes) / 2 / (tilePixels * pixelCost_))));
    for (int dy = 0; dy < down; ++dy)
      for (int groupStart = 0; groupStart < across; groupStart += tilesPerGroup)
        readGroup(dy, groupStart, std::min(across, groupStart + tilesPerGroup) - 1);
  }

 private:
  bool readsArray(size_t c) const { return c != 1 || channels_.zBack; }
  size_t at(int x, int y) const { return size_t(int64_t(y - gy0_) * gw_ + (x - gx0_)); }

  // Tiles groupStart to groupEnd of tile row dy: their sample counts, then
  // their samples in runs within the budget.
  void readGroup(int dy, int groupStart, int groupEnd) {
    readCounts(dy, groupStart, groupEnd);
    const std::vector<uint64_t> tileSamples = samplesOfTiles(dy, groupStart, groupEnd);
    const double groupCost = double(counts_.size()) * pixelCost_;
    for (int runStart = groupStart; runStart <= groupEnd;) {
      int runEnd = runStart;
      uint64_t runSamples = tileSamples[size_t(runStart - groupStart)];
      while (runEnd < groupEnd &&
             double(runSamples + tileSamples[size_t(runEnd + 1 - groupStart)]) * sampleCost_ + groupCost <=
                 double(kChunkBytes))
        runSamples += tileSamples[size_t(++runEnd - groupStart)];
      compositeRun(dy, runStart, runEnd, runSamples);
      runStart = runEnd + 1;
    }
  }

  // The group's sample counts, through a frame buffer whose sample slices
  // point at the pointer arrays (filled per run below).
  void readCounts(int dy, int groupStart, int groupEnd) {
    const Imath::Box2i first = file_.dataWindowForTile(groupStart, dy, 0);
    const Imath::Box2i last = file_.dataWindowForTile(groupEnd, dy, 0);
    gx0_ = first.min.x;
    gy0_ = first.min.y;
    gw_ = int64_t(last.max.x) - gx0_ + 1;
    const int64_t gh = int64_t(first.max.y) - gy0_ + 1;
    const size_t groupPixels = size_t(gw_ * gh);
    counts_.assign(groupPixels, 0);
    Imf::DeepFrameBuffer frame;
    frame.insertSampleCountSlice(Imf::Slice::Make(Imf::UINT, counts_.data(), Imath::V2i(gx0_, gy0_), gw_, gh,
                                                  sizeof(unsigned int), sizeof(unsigned int) * size_t(gw_)));
    for (size_t c = 0; c < arrays_; ++c) {
      if (!readsArray(c)) continue;
      pointers_[c].assign(groupPixels, nullptr);
      // The slice's origin is pixel (0, 0), as the library addresses it.
      const intptr_t origin = reinterpret_cast<intptr_t>(pointers_[c].data()) -
                              (intptr_t(gx0_) + intptr_t(gy0_) * intptr_t(gw_)) * intptr_t(sizeof(float*));
      frame.insert(channels_.names[c], Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(origin), sizeof(float*),
                                                      sizeof(float*) * size_t(gw_), sizeof(float)));
    }
    file_.setFrameBuffer(frame);
    file_.readPixelSampleCounts(groupStart, groupEnd, dy, dy);
  }

  // Each tile's samples, held against what the group's pixels leave of the
  // budget.
  std::vector<uint64_t> samplesOfTiles(int dy, int groupStart, int groupEnd) const {
    const double groupCost = double(counts_.size()) * pixelCost_;
    std::vector<uint64_t> tileSamples(size_t(groupEnd - groupStart + 1), 0);
    for (int dx = groupStart; dx <= groupEnd; ++dx) {
      const Imath::Box2i box = file_.dataWindowForTile(dx, dy, 0);
      uint64_t n = 0;
      for (int y = box.min.y; y <= box.max.y; ++y)
        for (int x = box.min.x; x <= box.max.x; ++x) n += counts_[at(x, y)];
      if (double(n) * sampleCost_ > double(kChunkBytes) - groupCost)
        throw OverBudget("deep tile (" + std::to_string(dx) + ", " + std::to_string(dy) + ") holds " +
                         std::to_string(n) + " samples, " + mebibytesText(double(n) * sampleCost_) +
                         " in the compositor's arrays" + pastTheChunkBudget());
      tileSamples[size_t(dx - groupStart)] = n;
    }
    return tileSamples;
  }

  // Tiles runStart to runEnd: their samples read into arrays of runSamples
  // floats a channel, then every pixel composited into the bitmap.
  void compositeRun(int dy, int runStart, int runEnd, uint64_t runSamples) {
    const Imath::Box2i runFirst = file_.dataWindowForTile(runStart, dy, 0);
    const Imath::Box2i runLast = file_.dataWindowForTile(runEnd, dy, 0);
    for (size_t c = 0; c < arrays_; ++c) {
      if (!readsArray(c)) continue;
      samples_[c].resize(size_t(runSamples));
      size_t next = 0;
      for (int y = runFirst.min.y; y <= runFirst.max.y; ++y)
        for (int x = runFirst.min.x; x <= runLast.max.x; ++x) {
          pointers_[c][at(x, y)] = samples_[c].data() + next;
          next += counts_[at(x, y)];
        }
    }
    file_.readTiles(runStart, runEnd, dy, dy);
    const std::vector<std::string>& names = channels_.names;
    std::vector<const float*> inputs(names.size());
    std::vector<const char*> channelNames(names.size());
    for (size_t c = 0; c < names.size(); ++c) channelNames[c] = names[c].c_str();
    std::vector<float> output(names.size());
    float pixel[4];
    const Imath::Box2i& dw = file_.header().dataWindow();
    Imf::DeepCompositing compositor;
    for (int y = runFirst.min.y; y <= runFirst.max.y; ++y)
      for (int x = runFirst.min.x; x <= runLast.max.x; ++x) {
        const size_t i = at(x, y);
        for (size_t c = 0; c < names.size(); ++c) inputs[c] = pointers_[readsArray(c) ? c : 0][i];
        compositor.composite_pixel(output.data(), inputs.data(), channelNames.data(), int(names.size()),
                                   int(counts_[i]), counts_[i] ? 1 : 0);
        for (size_t k = 0; k < bound_.size(); ++k) pixel[bound_[k].component] = output[channels_.sourceOf[k]];
        rows_.deliverPixel(receiver_, int64_t(x) - dw.min.x, int64_t(y) - dw.min.y, pixel);
      }
  }

  Imf::DeepTiledInputFile& file_;
  const RowBuffer& rows_;
  BitmapReceiver* receiver_;
  const std::vector<RowBuffer::Bound> bound_;
  const DeepTileChannels channels_;
  const size_t arrays_;
  const double sampleCost_, pixelCost_;
  // The current group: its corner and width, each pixel's count, and per
  // channel each pixel's pointer into that channel's samples of the run.
  int gx0_ = 0, gy0_ = 0;
  int64_t gw_ = 0;
  std::vector<unsigned int> counts_;
  std::vector<std::vector<float*>> pointers_;
  std::vector<std::vector<float>> samples_;
};

ErrorChain loadPixels(ExrFile& exr, BitmapReceiver* receiver, ImageFileInfo* info) {
  const Imf::Header& header = exr.header();
  ImageFileInfo record;
  ExrChannelNames names;
  exrHeaderToInfo(header, &record, &names);
  if (info) *info = record;
  const Imath::Box2i& dw = header.dataWindow();
  const int64_t width = windowSpan(dw.min.x, dw.max.x);
  const int64_t height = windowSpan(dw.min.y, dw.max.y);
  if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX)
    return makeImgErrorReason(ZUtils::kImgReadError, "a data window of %lld x %lld pixels holds no bitmap",
                              static_cast<long long>(width), static_cast<long long>(height));
  receiver->setSize(static_cast<int>(width), static_cast<int>(height));
  if (!receiver->allocate())
    return makeImgErrorReason(ZUtils::kImgNoMemory, "the bitmap of %lld x %lld pixels could not be made",
                              static_cast<long long>(width), static_cast<long long>(height));
  // Deep tiles go to the bitmap as they are composited, without the rows'
  // buffer.
  const RowBuffer rows(header, names, record.channels < 3, !exr.deepTiles);
  if (exr.deepTiles)
    DeepTileReader(*exr.deepTiles, rows, receiver).read();
  else if (exr.deep)
    readDeepRows(*exr.deep, exr.stream, rows, receiver);
  else
    readFlatRows(*exr.flat, rows, receiver);
  return ErrorChain();
}

}  // namespace

int64_t exrRowsPerChunk(int64_t width, int64_t pixelBytes, int64_t height) {
  const int64_t rowBytes = width * pixelBytes;
  int64_t rows = rowBytes > 0 ? kChunkBytes / rowBytes : 1;
  if (rows < 1) rows = 1;
  if (rows > height) rows = height;
  return rows;
}

void initOpenExrOnce() {
  static std::once_flag once;
  std::call_once(once, [] { (void)Imf::globalThreadCount(); });
}

void exrHeaderToInfo(const Imf::Header& header, ImageFileInfo* info, ExrChannelNames* names) {
  bool colour = false, alpha = false, luminance = false;
  Imf::PixelType colourType = Imf::HALF, luminanceType = Imf::HALF;
  ExrChannelNames found;
  for (Imf::ChannelList::ConstIterator i = header.channels().begin(); i != header.channels().end(); ++i) {
    const char* name = i.name();
    if (sameLetter(name, 'R') || sameLetter(name, 'G') || sameLetter(name, 'B')) {
      colour = true;
      colourType = i.channel().type;
      const char upper = static_cast<char>(name[0] & ~0x20);
      noteName(upper == 'R' ? found.r : upper == 'G' ? found.g : found.b, name);
    } else if (sameLetter(name, 'A')) {
      alpha = true;
      noteName(found.a, name);
    } else if (sameLetter(name, 'Y')) {
      luminance = true;
      luminanceType = i.channel().type;
      noteName(found.y, name);
    }
  }
  uint32_t channels;
  bool half;
  if (colour) {
    channels = 3;
    half = colourType == Imf::HALF;
  } else if (luminance) {
    channels = 1;
    half = luminanceType == Imf::HALF;
  } else {
    channels = 3;
    half = true;
  }
  if (alpha) ++channels;
  if (names) *names = found;
  if (!info) return;
  const Imath::Box2i& dw = header.dataWindow();
  const Imath::Box2i& disp = header.displayWindow();
  info->width = static_cast<uint32_t>(windowSpan(dw.min.x, dw.max.x));
  info->height = static_cast<uint32_t>(windowSpan(dw.min.y, dw.max.y));
  info->channels = channels;
  info->bitsPerPixel = channels * (half ? 16 : 32);
  info->dataX = static_cast<uint32_t>(dw.min.x);
  info->dataY = static_cast<uint32_t>(dw.min.y);
  info->dataWidth = info->width;
  info->dataHeight = info->height;
  info->displayX = static_cast<uint32_t>(disp.min.x);
  info->displayY = static_cast<uint32_t>(disp.min.y);
  info->displayWidth = static_cast<uint32_t>(windowSpan(disp.min.x, disp.max.x));
  info->displayHeight = static_cast<uint32_t>(windowSpan(disp.min.y, disp.max.y));
}

namespace {

// The streams say why a file could not be opened by the system's code
// alone; the record says it in words as well.
std::string withOpenErrorInWords(const char* what) {
  static const char kOpenError[] = "StdIFStream/PStream - open error: ";
  if (std::strncmp(what, kOpenError, sizeof kOpenError - 1) != 0) return what;
  const unsigned long code = std::strtoul(what + sizeof kOpenError - 1, nullptr, 10);
  return std::string(what) + " (" + systemErrorWords(static_cast<uint32_t>(code)) + ")";
}

}  // namespace

ErrorChain getEXRInfo(const char* path, ImageFileInfo* info) {
  if (info) *info = ImageFileInfo();
  try {
    initOpenExrOnce();
    ExrFile exr(path, false);
    exrHeaderToInfo(exr.header(), info);
    return ErrorChain();
  } catch (const std::exception& e) {
    // The fixed text here is empty: the record carries the file and the
    // reason alone.
    reportException(e);
    return makeImgErrorFormat(nullptr, ZUtils::kImgReadError, "\"%s\": %s", path,
                              withOpenErrorInWords(e.what()).c_str());
  }
}

ErrorChain loadEXR(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  try {
    initOpenExrOnce();
    ExrFile exr(path, true);
    return withFileNamed(path, loadPixels(exr, receiver, info));
  } catch (const std::bad_alloc&) {
    return withFileNamed(path, makeImgErrorReason(ZUtils::kImgNoMemory, "a buffer of the load could not be made"));
  } catch (const OverBudget& e) {
    return withFileNamed(path, makeImgErrorReason(ZUtils::kImgNoMemory, "%s", e.what()));
  } catch (const std::exception& e) {
    reportException(e);
    return withFileNamed(path, makeImgErrorReason(ZUtils::kImgReadError, "%s", withOpenErrorInWords(e.what()).c_str()));
  }
}

int readExrSha1Tag(const char* path, char* digest, int digestSize) {
  if (!path || !digest || digestSize < 41) return 0;
  try {
    initOpenExrOnce();
    ExrFile exr(path, false);
    const Imf::StringAttribute* comments = exr.header().findTypedAttribute<Imf::StringAttribute>("comments");
    return comments ? extractSha1Tag(comments->value().c_str(), digest) : 0;
  } catch (...) {
    return 0;
  }
}
