#include "images/exr_reader.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfCompositeDeepScanLine.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineInputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/prefault.h"
#include "images/exr_streams.h"
#include "images/image_errors.h"
#include "images/sha1_tag.h"

namespace {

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

int64_t windowSpan(int lo, int hi) { return int64_t(hi) - int64_t(lo) + 1; }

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

uint32_t littleEndian32(const unsigned char* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

// What one header says of the tile size, the data window, the channels and
// the compression, as far as the walk below could tell.
struct TileGeometry {
  bool tiled = false;
  bool unreadable = false;  // one of these attributes was not as expected
  uint32_t tileWidth = 0, tileHeight = 0;
  // The library's default window when the header names none.
  int32_t window[4] = {0, 0, 63, 63};
  // Bytes of one pixel of every channel, each divided by its samplings.
  double pixelBytes = 0;
  // The same, undivided: what a tile buffer holds a pixel.
  double channelBytes = 0;
  int compression = 3;  // ZIP, the library's default when the header names none
  bool deepScanLine = false;
};

// No codec of the format packs a block more than about 66,000 to one (DWA:
// a value for 64 pixels, then zlib's most, about 1,032 to one): twice that
// for a margin.
constexpr double kMostPacking = 131072.0;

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
  if (tileBuffer > kMostLibraryBuffer || cacheSlice > kMostLibraryBuffer ||
      coveredRow > std::max(double(fileBytes) * kMostPacking, double(kChunkBytes)))
    throw Iex::InputExc("Tile size " + std::to_string(g.tileWidth) + " x " + std::to_string(g.tileHeight) +
                        " is out of proportion to the data window of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels and the file's " + std::to_string(fileBytes) + " bytes.");
}

// The best packing of the codecs deep data may use (none, run-length, and
// zlib's one or sixteen lines): run-length repeats a byte at most 128 times
// for two bytes, zlib a 258-byte match for two bits.
double deepPacking(Imf::Compression compression) {
  switch (compression) {
    case Imf::NO_COMPRESSION: return 1.0;
    case Imf::RLE_COMPRESSION: return 64.0;
    default: return 1032.0;
  }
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
  const double packing = deepPacking(static_cast<Imf::Compression>(g.compression));
  if (countBytes > std::max(double(fileBytes) * packing, double(kChunkBytes)))
    throw Iex::InputExc("A deep data window of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is out of proportion to the file's " + std::to_string(fileBytes) + " bytes.");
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
  if (blockBuffer > kMostLibraryBuffer || blockBytes > std::max(double(fileBytes) * kMostPacking, double(kChunkBytes)))
    throw Iex::InputExc("A data window of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is out of proportion to the file's " + std::to_string(fileBytes) + " bytes.");
}

void skipBytes(Imf::IStream& is, uint64_t n) { is.seekg(is.tellg() + n); }

int32_t readInt32(Imf::IStream& is) {
  unsigned char b[4];
  is.read(reinterpret_cast<char*>(b), sizeof b);
  return static_cast<int32_t>(littleEndian32(b));
}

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

// What the header walk tells the reader: whether the (first) part holds
// deep scan lines, which the reader reads through the library's compositor.
enum class ExrKind { kFlat, kDeepScanLine };

// The library allocates every header attribute at the size the header
// claims before it reads the value, so one damaged size field asks for up to
// 2 GiB. The headers are walked first, each attribute skipped as the
// library will read it: a size that leads past the end of the file ends the
// walk with the stream's end-of-file exception, before the library allocates
// anything. On the way,
// each header's tile size is checked against its data window, and a
// scan-line header's block of lines against the file's size. Files without
// the OpenEXR magic number are left to the library's own message.
ExrKind checkHeaderSizes(Imf::StdIFStream_PStream& is) {
  const uint64_t fileBytes = is.size();
  ExrKind kind = ExrKind::kFlat;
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
            geometry.channelBytes += bytes;
            if (xSampling >= 1 && ySampling >= 1 && xSampling <= INT32_MAX && ySampling <= INT32_MAX)
              geometry.pixelBytes += bytes / double(xSampling) / double(ySampling);
          }
        } else if (name == "compression" && type == "compression") {
          is.read(reinterpret_cast<char*>(b), 1);
          geometry.compression = b[0];
        } else if (name == "type" && type == "string" && size == 12) {
          is.read(reinterpret_cast<char*>(b), 12);
          geometry.deepScanLine = std::memcmp(b, "deepscanline", 12) == 0;
          if (firstPart && geometry.deepScanLine) kind = ExrKind::kDeepScanLine;
        } else {
          if (name == "tiles" || name == "dataWindow" || name == "channels") geometry.unreadable = true;
          skipValue(is, type, size);
        }
        ++attributes;
      }
      checkTileSize(geometry, fileBytes);
      checkLineBlock(geometry, fileBytes);
      checkDeepCounts(geometry, fileBytes);
      if (!multiPart || attributes == 0) break;
    }
  }
  is.seekg(0);
  return kind;
}

// A file as the library opens it: deep scan lines through their own reader
// (the one the library's general reader would make for them), so that the
// loader can size its chunks of rows by their samples; everything else
// through Imf::InputFile.
struct ExrFile {
  explicit ExrFile(const char* path) : stream(path) {
    if (checkHeaderSizes(stream) == ExrKind::kDeepScanLine)
      deep.reset(new Imf::DeepScanLineInputFile(stream, Imf::globalThreadCount()));
    else
      flat.reset(new Imf::InputFile(stream, Imf::globalThreadCount()));
  }
  const Imf::Header& header() const { return deep ? deep->header() : flat->header(); }
  Imf::StdIFStream_PStream stream;
  std::unique_ptr<Imf::InputFile> flat;
  std::unique_ptr<Imf::DeepScanLineInputFile> deep;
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
  // The block's header (28 bytes) holds no samples.
  const double held = double(blockBytes > 28 ? blockBytes - 28 : 0);
  if (double(samples) * sampleBytes > held * deepPacking(file.header().compression()) + 1032.0)
    throw Iex::InputExc("Deep scan lines " + std::to_string(y0) + " to " + std::to_string(y1) + " claim " +
                        std::to_string(samples) + " samples, more than their " + std::to_string(blockBytes) +
                        " bytes can hold.");
}

// The reader's bitmap rows and how they reach it: a float buffer of whole
// rows (under 200 MiB) that the library fills a chunk at a time.
class RowBuffer {
 public:
  RowBuffer(const Imf::Header& header, const ExrChannelNames& names, bool luminance)
      : names_(names),
        luminance_(luminance),
        components_(luminance ? 2 : 4),
        dw_(header.dataWindow()),
        width_(windowSpan(dw_.min.x, dw_.max.x)),
        height_(windowSpan(dw_.min.y, dw_.max.y)),
        rowsPerChunk_(exrRowsPerChunk(width_, int64_t(pixelBytes()), height_)),
        // Not cleared: the library writes every component of the rows it
        // reads, from the file or from the slice's fill value.
        floats_(static_cast<size_t>(width_ * rowsPerChunk_ * components_)),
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

  // The slices that land rows [row, row + rows) of the bitmap at the
  // buffer's start; a channel the file lacks takes the fill value.
  Imf::FrameBuffer frame(int64_t row, int64_t rows) const {
    const Imath::V2i origin(dw_.min.x, static_cast<int>(dw_.min.y + row));
    char* base = reinterpret_cast<char*>(buffer_.get());
    Imf::FrameBuffer frame;
    const auto add = [&](const std::string& name, const char* fallback, int component, double fill) {
      frame.insert(name.empty() ? fallback : name.c_str(),
                   Imf::Slice::Make(Imf::FLOAT, base + 4 * component, origin, width_, rows, pixelBytes(),
                                    pixelBytes() * size_t(width_), 1, 1, fill));
    };
    if (luminance_) {
      add(names_.y, "Y", 0, 0.0);
      add(names_.a, "A", 1, 1.0);
    } else {
      add(names_.r, "R", 0, 0.0);
      add(names_.g, "G", 1, 0.0);
      add(names_.b, "B", 2, 0.0);
      add(names_.a, "A", 3, 1.0);
    }
    return frame;
  }

  void deliver(BitmapReceiver* receiver, int64_t row, int64_t rows) const {
    const float* p = buffer_.get();
    for (int64_t r = 0; r < rows; ++r) {
      const int y = static_cast<int>(row + r);
      for (int64_t x = 0; x < width_; ++x, p += components_) {
        if (luminance_) {
          const float rgba[4] = {p[0], p[0], p[0], p[1]};
          receiver->setPixelFloat(static_cast<int>(x), y, rgba);
        } else {
          receiver->setPixelFloat(static_cast<int>(x), y, p);
        }
      }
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
int readDeepRows(Imf::DeepScanLineInputFile& file, Imf::StdIFStream_PStream& stream, const RowBuffer& rows,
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
      if (double(samples) * sampleCost > double(kChunkBytes)) {
        std::fprintf(stderr, "Deep scan line %lld holds %llu samples, more than the reader's memory budget.\n",
                     static_cast<long long>(y0 + r), static_cast<unsigned long long>(samples));
        return ZUtils::kImgNoMemory;
      }
      if (pendingRows == rows.rowsPerChunk() || pendingCost + cost > double(kChunkBytes)) flush();
      ++pendingRows;
      pendingCost += cost;
    }
    blockRow += blockRows;
  }
  flush();
  return 0;
}

int loadPixels(ExrFile& exr, BitmapReceiver* receiver, ImageFileInfo* info) {
  const Imf::Header& header = exr.header();
  ImageFileInfo record;
  ExrChannelNames names;
  exrHeaderToInfo(header, &record, &names);
  if (info) *info = record;
  const Imath::Box2i& dw = header.dataWindow();
  const int64_t width = windowSpan(dw.min.x, dw.max.x);
  const int64_t height = windowSpan(dw.min.y, dw.max.y);
  if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX) return ZUtils::kImgReadError;
  receiver->setSize(static_cast<int>(width), static_cast<int>(height));
  if (!receiver->allocate()) return ZUtils::kImgNoMemory;
  const RowBuffer rows(header, names, record.channels < 3);
  if (exr.deep) return readDeepRows(*exr.deep, exr.stream, rows, receiver);
  readFlatRows(*exr.flat, rows, receiver);
  return 0;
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

ErrorChain getEXRInfo(const char* path, ImageFileInfo* info) {
  if (info) *info = ImageFileInfo();
  try {
    initOpenExrOnce();
    ExrFile exr(path);
    exrHeaderToInfo(exr.header(), info);
    return ErrorChain();
  } catch (const std::exception& e) {
    reportException(e);
    ErrorChain result;
    result.prependCode(ZUtils::kImgReadError);
    return result;
  }
}

ErrorChain loadEXR(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  int code;
  try {
    initOpenExrOnce();
    ExrFile exr(path);
    code = loadPixels(exr, receiver, info);
  } catch (const std::bad_alloc&) {
    code = ZUtils::kImgNoMemory;
  } catch (const std::exception& e) {
    reportException(e);
    code = ZUtils::kImgReadError;
  }
  return makeImgError(code);
}

int readExrSha1Tag(const char* path, char* digest, int digestSize) {
  if (!path || !digest || digestSize < 41) return 0;
  try {
    initOpenExrOnce();
    ExrFile exr(path);
    const Imf::StringAttribute* comments = exr.header().findTypedAttribute<Imf::StringAttribute>("comments");
    return comments ? extractSha1Tag(comments->value().c_str(), digest) : 0;
  } catch (...) {
    return 0;
  }
}
