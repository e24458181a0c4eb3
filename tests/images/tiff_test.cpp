// The TIFF reader on files written here, where the fixtures made by other
// tools cannot show a case: missing sample tags, wide integer samples, short
// strips, files that are no TIFF; and the bit reader under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <tiffio.h>

#include "images/image_errors.h"
#include "images/tiff_bit_reader.h"
#include "images/tiff_reader.h"
#include "platform/ticks.h"
#include "tests/common/child_peak.h"
#include "tests/images/image_test_support.h"
#include "tests/images/jpeg_bytes.h"

namespace {

// A little-endian TIFF of one strip: the pixel data follows the 8-byte
// header, the directory follows the data, and values wider than four bytes
// follow the directory.
class TiffWriter {
 public:
  void tag(uint16_t id, uint16_t type, std::vector<uint32_t> values) { entries_.push_back({id, type, values}); }
  void shortTag(uint16_t id, std::vector<uint32_t> values) { tag(id, 3, values); }
  void longTag(uint16_t id, std::vector<uint32_t> values) { tag(id, 4, values); }
  // Where the blocks of pixel data are: square tiles of `tile` pixels, or
  // (tile 0) strips of rowsPerStrip rows.
  void blocks(uint32_t tile, uint32_t rowsPerStrip, std::vector<uint32_t> offsets, std::vector<uint32_t> counts) {
    if (tile) {
      longTag(322, {tile});
      longTag(323, {tile});
      longTag(324, offsets);
      longTag(325, counts);
    } else {
      longTag(273, offsets);
      longTag(278, {rowsPerStrip});
      longTag(279, counts);
    }
  }

  std::string build(const std::string& pixels) const {
    std::string out = "II*";
    out += '\0';
    const uint32_t ifd = 8 + static_cast<uint32_t>(pixels.size());
    put32(out, ifd);
    out += pixels;
    std::vector<Entry> sorted = entries_;
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    std::string extra;
    uint32_t extraAt = ifd + 2 + 12 * static_cast<uint32_t>(sorted.size()) + 4;
    put16(out, static_cast<uint16_t>(sorted.size()));
    for (const Entry& e : sorted) {
      put16(out, e.id);
      put16(out, e.type);
      put32(out, static_cast<uint32_t>(e.values.size()));
      const size_t width = e.type == 3 ? 2 : 4;
      std::string data;
      for (uint32_t v : e.values) width == 2 ? put16(data, static_cast<uint16_t>(v)) : put32(data, v);
      if (data.size() <= 4) {
        data.resize(4, '\0');
        out += data;
      } else {
        put32(out, extraAt + static_cast<uint32_t>(extra.size()));
        extra += data;
      }
    }
    put32(out, 0);
    return out + extra;
  }

 private:
  struct Entry {
    uint16_t id, type;
    std::vector<uint32_t> values;
  };
  static void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  static void put32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  std::vector<Entry> entries_;
};

// The common tags of an uncompressed one-strip image.
TiffWriter stripImage(uint32_t width, uint32_t height, uint32_t stripBytes, uint16_t photometric) {
  TiffWriter w;
  w.longTag(256, {width});
  w.longTag(257, {height});
  w.shortTag(259, {1});
  w.shortTag(262, {photometric});
  w.longTag(273, {8});
  w.longTag(278, {height});
  w.longTag(279, {stripBytes});
  return w;
}

class TickReadCounter {
 public:
  TickReadCounter() {
    previous_ = zplat::setTickSource([this] {
      ++reads;
      return 999u;
    });
  }
  ~TickReadCounter() { zplat::setTickSource(previous_); }
  int reads = 0;

 private:
  zplat::TickSource previous_;
};

TEST(TiffBitReader, SubByteSamplesMostSignificantFirstAndRowsAligned) {
  const uint8_t bytes[] = {0xA5, 0x3C, 0xF0};
  TiffBitReader r;
  resetBitReader(r, bytes, sizeof bytes);
  EXPECT_EQ(readBits(r, 1), 1u);
  EXPECT_EQ(readBits(r, 2), 1u);    // 01
  EXPECT_EQ(readBits(r, 3), 1u);    // 001
  EXPECT_EQ(readBits(r, 4), 0x4u);  // 01 from 0xA5, 00 from 0x3C
  alignToByte(r);                   // the rest of 0x3C is skipped
  EXPECT_EQ(readBits(r, 4), 0xFu);
  EXPECT_EQ(readBits(r, 4), 0x0u);
  // Past the end the last byte is read again.
  resetBitReader(r, bytes, sizeof bytes);
  EXPECT_EQ(readBits(r, 12), 0xA53u);
  EXPECT_EQ(readBits(r, 12), 0xCF0u);
  EXPECT_EQ(readBits(r, 8), 0xF0u);
}

TEST(TiffBitReader, WholeByteSamplesFirstByteLowest) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  TiffBitReader r;
  resetBitReader(r, bytes, sizeof bytes);
  EXPECT_EQ(readBits(r, 16), 0x0201u);
  EXPECT_EQ(readBits(r, 32), 0x06050403u);
  // Reads beyond the buffer see its last byte and never leave it.
  EXPECT_EQ(readBits(r, 16), 0x0606u);
  EXPECT_EQ(r.cur, bytes + 5);
  TiffBitReader empty;
  resetBitReader(empty, nullptr, 0);
  EXPECT_EQ(readBits(empty, 8), 0u);
  EXPECT_EQ(readBits(empty, 3), 0u);
}

// Pillow writes bilevel TIFFs without BitsPerSample and SamplesPerPixel:
// the information reports the stated defaults (8 bits, 4 samples), the
// load decodes with the library's (1 bit, 1 sample).
// Bytes taken in place leave the reader where whole-byte reads would, the
// buffer's last byte included, and are refused when the buffer ends first
// or the reader stands inside a byte.
TEST(TiffBitReader, WholeBytesTakenInPlaceMoveLikeReads) {
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  for (uint32_t first = 0; first <= 6; ++first)
    for (uint32_t second = 1; second <= 6; ++second) {
      TiffBitReader inPlace, read;
      resetBitReader(inPlace, data, sizeof data);
      resetBitReader(read, data, sizeof data);
      for (uint32_t i = 0; i < first; ++i) readBits(read, 8);
      if (first) {
        ASSERT_TRUE(hasWholeBytes(inPlace, first));
        EXPECT_EQ(takeWholeBytes(inPlace, first), data);
      }
      const bool fits = first + second <= 6 || (first == 6 && second == 1);
      ASSERT_EQ(hasWholeBytes(inPlace, second), fits) << first << " then " << second;
      if (!fits) continue;
      const uint8_t* p = takeWholeBytes(inPlace, second);
      for (uint32_t i = 0; i < second; ++i) EXPECT_EQ(p[i], readBits(read, 8)) << first << " then " << second;
      EXPECT_EQ(inPlace.cur, read.cur) << first << " then " << second;
      EXPECT_EQ(inPlace.curByte, read.curByte) << first << " then " << second;
      EXPECT_EQ(readBits(inPlace, 8), readBits(read, 8)) << first << " then " << second;
    }
  TiffBitReader r;
  resetBitReader(r, data, sizeof data);
  readBits(r, 4);
  EXPECT_FALSE(hasWholeBytes(r, 1)) << "inside a byte";
  resetBitReader(r, nullptr, 0);
  EXPECT_FALSE(hasWholeBytes(r, 1)) << "empty buffer";
}

// Skipping samples in one step leaves the reader where reading them one by
// one does, at every width and offset within a byte, up to the buffer's
// end: the next reads see the same values.
TEST(TiffBitReader, SkippedSamplesLeaveTheReaderWhereReadsWould) {
  const uint8_t data[7] = {0x9d, 0x3c, 0xe1, 0x57, 0x0f, 0xa2, 0x6b};
  for (int bits : {1, 3, 4, 5, 8, 12, 16, 32})
    for (int lead : {0, 1, 3})
      for (uint32_t skipped = 0; skipped <= 20; ++skipped) {
        if (lead * 3 + (int(skipped) + 3) * bits > int(8 * sizeof data)) continue;
        TiffBitReader read, skip;
        resetBitReader(read, data, sizeof data);
        resetBitReader(skip, data, sizeof data);
        for (int i = 0; i < lead; ++i) EXPECT_EQ(readBits(read, 3), readBits(skip, 3));
        for (uint32_t i = 0; i < skipped; ++i) readBits(read, bits);
        skipBits(skip, uint64_t(skipped) * uint32_t(bits));
        for (int i = 0; i < 3; ++i)
          EXPECT_EQ(readBits(skip, bits), readBits(read, bits))
              << bits << " bits, " << lead << " led, " << skipped << " skipped, read " << i;
      }
}

TEST(TiffReader, MissingSampleTagsDecodeWithTheLibraryDefaults) {
  TiffWriter w = stripImage(8, 2, 2, 1);
  imgtest::TempFile f("bilevel.tif", w.build(std::string("\xA5\x0F", 2)));
  ImageFileInfo info;
  ASSERT_EQ(getTIFFInfo(f.path(), &info).getCode(), 0);
  EXPECT_EQ(info.channels, 4u);
  EXPECT_EQ(info.bitsPerPixel, 32u);
  EXPECT_EQ(info.bytesPerPixel, 4u);
  imgtest::RecordingReceiver rec;
  ImageFileInfo loadInfo;
  ASSERT_EQ(loadTIFF(f.path(), &rec, &loadInfo).getCode(), 0);
  EXPECT_EQ(loadInfo.channels, 4u);
  const int row0[8] = {1, 0, 1, 0, 0, 1, 0, 1}, row1[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(rec.rgbaAt(x, 0)[0], float(row0[x])) << x;
    EXPECT_EQ(rec.rgbaAt(x, 1)[1], float(row1[x])) << x;
    EXPECT_EQ(rec.rgbaAt(x, 1)[3], 1.0f) << x;
  }
}

// 32-bit integer samples scale by 1 / (2^32 - 1), taken in double.
TEST(TiffReader, ThirtyTwoBitIntegerSamplesScaleToOne) {
  TiffWriter w = stripImage(3, 1, 12, 1);
  w.shortTag(258, {32});
  w.shortTag(277, {1});
  std::string pixels("\xFF\xFF\xFF\xFF\x00\x00\x00\x80\x00\x00\x00\x00", 12);
  imgtest::TempFile f("gray32.tif", w.build(pixels));
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadTIFF(f.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.rgbaAt(0, 0)[0], 1.0f);
  EXPECT_EQ(rec.rgbaAt(1, 0)[0], static_cast<float>(2147483648.0 / 4294967295.0));
  EXPECT_EQ(rec.rgbaAt(2, 0)[0], 0.0f);
}

// Integer samples wider than 32 bits have no native reading; the library's
// RGBA reader refuses them too.
TEST(TiffReader, SixtyFourBitIntegerSamplesAreNotSupported) {
  TiffWriter w = stripImage(1, 1, 8, 1);
  w.shortTag(258, {64});
  w.shortTag(277, {1});
  imgtest::TempFile f("gray64.tif", w.build(std::string(8, '\x7F')));
  imgtest::RecordingReceiver rec;
  EXPECT_EQ(loadTIFF(f.path(), &rec, nullptr).getCode(), ZUtils::kImgNotSupported);
  EXPECT_EQ(rec.pixelCalls, 0);
}

// A strip with fewer bytes than its rows need ends the load with code 2,
// after the bitmap is released.
TEST(TiffReader, ShortStripFailsAfterRelease) {
  TiffWriter w;
  w.longTag(256, {4});
  w.longTag(257, {2});
  w.shortTag(258, {8, 8, 8});
  w.shortTag(259, {1});
  w.shortTag(262, {2});
  w.longTag(273, {8, 20});
  w.shortTag(277, {3});
  w.longTag(278, {1});
  w.longTag(279, {12, 6});
  imgtest::TempFile f("short.tif", w.build(std::string(18, '\x40')));
  imgtest::RecordingReceiver rec;
  const int fds = imgtest::openDescriptorCount();
  EXPECT_EQ(loadTIFF(f.path(), &rec, nullptr).getCode(), ZUtils::kImgReadError);
  EXPECT_EQ(rec.releaseCalls, 1);
  EXPECT_EQ(imgtest::openDescriptorCount(), fds);
}

TEST(TiffReader, TiledImageWithoutTileSizeFails) {
  TiffWriter w = stripImage(4, 4, 16, 1);
  w.shortTag(258, {8});
  w.longTag(322, {0});
  w.longTag(323, {16});
  w.longTag(324, {8});
  w.longTag(325, {16});
  imgtest::TempFile f("tiles.tif", w.build(std::string(16, '\x10')));
  imgtest::RecordingReceiver rec;
  EXPECT_NE(loadTIFF(f.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.outOfBounds, 0);
}

// The library ends a failed read of a file that is not a TIFF with errno 22,
// and an earlier call may have left 22 behind: neither may make the open
// wait and try again.
TEST(TiffReader, FileThatIsNoTiffIsNotRetried) {
  imgtest::TempFile f("text.tif", "this is not a tiff image at all");
  TickReadCounter ticks;
  errno = EINVAL;
  ImageFileInfo info;
  EXPECT_EQ(getTIFFInfo(f.path(), &info).getCode(), ZUtils::kImgCannotOpen);
  errno = EINVAL;
  imgtest::RecordingReceiver rec;
  EXPECT_EQ(loadTIFF(f.path(), &rec, nullptr).getCode(), ZUtils::kImgCannotOpen);
  char digest[41];
  errno = EINVAL;
  EXPECT_EQ(readTiffSha1Tag(f.path(), digest, sizeof digest), 0);
  EXPECT_EQ(ticks.reads, 0);
}

TEST(TiffReader, OrientationThreePutsTheFirstStoredPixelLast) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  imgtest::RecordingReceiver plain, turned;
  ASSERT_EQ(loadTIFF(imgtest::fixture("tiff_rgb8_none_rps4.tif").c_str(), &plain, nullptr).getCode(), 0);
  ASSERT_EQ(loadTIFF(imgtest::fixture("tiff_rgb8_orientation3.tif").c_str(), &turned, nullptr).getCode(), 0);
  for (int y = 0; y < plain.height; ++y)
    for (int x = 0; x < plain.width; ++x)
      ASSERT_EQ(
          std::memcmp(plain.rgbaAt(x, y), turned.rgbaAt(plain.width - 1 - x, plain.height - 1 - y), 4 * sizeof(float)),
          0)
          << x << "," << y;
}

// Gray and RGB images of 8 and 16 bits, in strips or tiles, contiguous or in
// planes, arrive as each sample / (2^bits - 1) in float, and those of 32- and
// 64-bit floating-point samples as the samples narrowed to float;
// white-is-zero gray inverted, placed by the orientation; edge tiles deliver
// nothing outside.
struct TiffLayoutCase {
  const char* what;
  uint32_t width, height, bits, samples;
  uint16_t photometric, planar, orientation;
  uint32_t tile;              // 0: one strip per plane
  uint16_t sampleFormat = 1;  // 3: floating point
};

uint32_t layoutSample(uint32_t x, uint32_t y, uint32_t k, uint32_t bits) {
  const uint32_t v = x * 37u + y * 101u + k * 59u + (x * y) % 7u;
  return bits == 8 ? (v * 5u) & 0xFFu : (v * 977u + k * 12345u) & 0xFFFFu;
}

// A floating-point sample: negative, above one, and for doubles not held
// exactly by a float.
double layoutFloat(const TiffLayoutCase& c, uint32_t x, uint32_t y, uint32_t k) {
  const double v = layoutSample(x, y, k, 16);
  return c.bits == 32 ? v / 4096.0 - 3.0 : v / 3.0 - 5.0;
}

// The bits a sample is stored with.
uint64_t layoutBits(const TiffLayoutCase& c, uint32_t x, uint32_t y, uint32_t k) {
  if (c.sampleFormat != 3) return layoutSample(x, y, k, c.bits);
  const double v = layoutFloat(c, x, y, k);
  if (c.bits == 32) {
    const float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

std::string layoutFile(const TiffLayoutCase& c) {
  const uint32_t bytes = c.bits / 8, planes = c.planar == 2 ? c.samples : 1, perPixel = c.samples / planes;
  const uint32_t blockWidth = c.tile ? c.tile : c.width, blockHeight = c.tile ? c.tile : c.height;
  const uint32_t across = (c.width + blockWidth - 1) / blockWidth, down = (c.height + blockHeight - 1) / blockHeight;
  std::string pixels;
  std::vector<uint32_t> offsets, counts;
  // Blocks in the library's order: plane by plane, then row by row.
  for (uint32_t plane = 0; plane < planes; ++plane)
    for (uint32_t by = 0; by < down; ++by)
      for (uint32_t bx = 0; bx < across; ++bx) {
        offsets.push_back(8 + static_cast<uint32_t>(pixels.size()));
        for (uint32_t y = by * blockHeight; y < (by + 1) * blockHeight; ++y)
          for (uint32_t x = bx * blockWidth; x < (bx + 1) * blockWidth; ++x)
            for (uint32_t k = 0; k < perPixel; ++k) {
              const uint64_t v = layoutBits(c, x, y, plane + k);
              for (uint32_t b = 0; b < bytes; ++b) pixels += static_cast<char>((v >> (8 * b)) & 0xFF);
            }
        counts.push_back(8 + static_cast<uint32_t>(pixels.size()) - offsets.back());
      }
  TiffWriter w;
  w.longTag(256, {c.width});
  w.longTag(257, {c.height});
  w.shortTag(258, std::vector<uint32_t>(c.samples, c.bits));
  w.shortTag(259, {1});
  w.shortTag(262, {c.photometric});
  w.shortTag(274, {c.orientation});
  w.shortTag(277, {c.samples});
  w.shortTag(284, {c.planar});
  if (c.samples == 4) w.shortTag(338, {2});
  if (c.sampleFormat != 1) w.shortTag(339, std::vector<uint32_t>(c.samples, c.sampleFormat));
  w.blocks(c.tile, c.height, offsets, counts);
  return w.build(pixels);
}

TEST(TiffReader, WholeByteLayoutsArriveScaledAndPlaced) {
  const TiffLayoutCase cases[] = {
      {"gray 8, black is zero", 5, 3, 8, 1, 1, 1, 1, 0},
      {"gray 8, white is zero", 5, 3, 8, 1, 0, 1, 1, 0},
      {"gray 16, orientation 4", 5, 3, 16, 1, 1, 1, 4, 0},
      {"RGB 8", 5, 3, 8, 3, 2, 1, 1, 0},
      {"RGBA 8, orientation 2", 5, 3, 8, 4, 2, 1, 2, 0},
      {"RGB 16, orientation 3", 5, 3, 16, 3, 2, 1, 3, 0},
      {"RGBA 16 in planes", 5, 3, 16, 4, 2, 2, 1, 0},
      {"RGB 8 in planes", 5, 3, 8, 3, 2, 2, 1, 0},
      {"RGBA 8 in edge tiles", 20, 18, 8, 4, 2, 1, 1, 16},
      {"RGB 16 in planar edge tiles, orientation 3", 20, 18, 16, 3, 2, 2, 3, 16},
      {"gray 16 in edge tiles, white is zero", 20, 18, 16, 1, 0, 1, 1, 16},
      // Rows of 16-bit samples are made in blocks of 64 pixels: rows and
      // edge tiles across several blocks, ending inside one.
      {"RGB 16 across blocks, orientation 2", 150, 3, 16, 3, 2, 1, 2, 0},
      {"RGBA 16 across blocks, orientation 3", 130, 4, 16, 4, 2, 1, 3, 0},
      {"gray 16 across blocks, white is zero", 129, 2, 16, 1, 0, 1, 1, 0},
      {"RGB 16 in planes across blocks", 200, 2, 16, 3, 2, 2, 1, 0},
      {"RGBA 16 in edge tiles across blocks", 100, 90, 16, 4, 2, 1, 1, 80},
      {"RGB 8 across blocks' length, orientation 4", 150, 3, 8, 3, 2, 1, 4, 0},
      {"RGBA float 32, orientation 2", 5, 3, 32, 4, 2, 1, 2, 0, 3},
      {"RGB float 32 in planes", 5, 3, 32, 3, 2, 2, 1, 0, 3},
      {"gray float 32, white is zero, in edge tiles", 20, 18, 32, 1, 0, 1, 1, 16, 3},
      {"RGB float 64, orientation 3", 5, 3, 64, 3, 2, 1, 3, 0, 3},
      {"gray float 64", 5, 3, 64, 1, 1, 1, 1, 0, 3},
  };
  for (const TiffLayoutCase& c : cases) {
    imgtest::TempFile f("layout.tif", layoutFile(c));
    imgtest::RecordingReceiver rec;
    ASSERT_EQ(loadTIFF(f.path(), &rec, nullptr).getCode(), 0) << c.what;
    EXPECT_EQ(rec.outOfBounds, 0) << c.what;
    EXPECT_EQ(rec.rewrites, 0) << c.what;
    ASSERT_EQ(rec.writtenCount(), size_t(c.width) * c.height) << c.what;
    const double scale = 1.0 / (std::ldexp(1.0, static_cast<int>(c.bits)) - 1.0);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        float want[4];
        for (uint32_t k = 0; k < 4; ++k)
          want[k] = k >= c.samples        ? 1.0f
                    : c.sampleFormat == 3 ? static_cast<float>(layoutFloat(c, x, y, k))
                                          : static_cast<float>(layoutSample(x, y, k, c.bits) * scale);
        if (c.samples == 1) {
          want[0] = c.photometric == 0 ? 1.0f - want[0] : want[0];
          want[1] = want[2] = want[0];
          want[3] = 1.0f;
        }
        const bool flipX = c.orientation == 2 || c.orientation == 3, flipY = c.orientation == 3 || c.orientation == 4;
        const float* got =
            rec.rgbaAt(static_cast<int>(flipX ? c.width - 1 - x : x), static_cast<int>(flipY ? c.height - 1 - y : y));
        ASSERT_EQ(std::memcmp(got, want, sizeof want), 0)
            << c.what << " at " << x << "," << y << ": " << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
      }
  }
}

// An image written by libtiff itself: samples of `bits` (8, 16 or 32) from
// sample(x, y, s) (a 32-bit float's bit pattern for floats), in strips of
// rowsPerStrip rows or in square tiles of `tile` pixels, with the
// compression, photometric, alpha kind (0: none) or the kinds of every
// extra sample, orientation, planar configuration and sample format given.
struct LibtiffImage {
  uint32_t width, height;
  uint16_t samples, bits, compression, photometric;
  uint32_t rowsPerStrip, tile;
  uint16_t alpha = 0, orientation = 1, planar = PLANARCONFIG_CONTIG;
  std::vector<uint16_t> extras = {};
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
};

template <class Sample>
void writeWithLibtiff(const char* path, const LibtiffImage& c, Sample sample) {
  TIFF* tif = TIFFOpen(path, "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planar);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, c.orientation);
  if (c.compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 9);
  // YCbCr from RGB samples, converted and subsampled by the JPEG codec.
  if (c.compression == COMPRESSION_JPEG && c.photometric == PHOTOMETRIC_YCBCR)
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  if (c.alpha) {
    const uint16_t kinds[1] = {c.alpha};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  if (!c.extras.empty())
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(c.extras.size()), c.extras.data());
  if (c.sampleFormat != SAMPLEFORMAT_UINT) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, c.sampleFormat);
  const uint32_t blockWidth = c.tile ? c.tile : c.width, blockHeight = c.tile ? c.tile : c.rowsPerStrip;
  if (c.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, c.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, c.tile);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
  }
  const uint32_t bytes = c.bits / 8;
  // Every sample of a pixel together, or one plane a sample.
  const bool separate = c.planar == PLANARCONFIG_SEPARATE;
  const uint16_t perBlock = separate ? 1 : c.samples;
  std::vector<uint8_t> block(size_t(blockWidth) * blockHeight * perBlock * bytes);
  for (uint16_t plane = 0; plane < (separate ? c.samples : 1); ++plane)
    for (uint32_t by = 0; by < c.height; by += blockHeight)
      for (uint32_t bx = 0; bx < c.width; bx += blockWidth) {
        uint8_t* p = block.data();
        for (uint32_t y = by; y < by + blockHeight; ++y)
          for (uint32_t x = bx; x < bx + blockWidth; ++x)
            for (uint16_t k = 0; k < perBlock; ++k, p += bytes) {
              const uint16_t s = separate ? plane : k;
              const uint32_t v = x < c.width && y < c.height ? sample(x, y, s) : 0;
              for (uint32_t b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
            }
        if (c.tile) {
          ASSERT_GE(TIFFWriteTile(tif, block.data(), bx, by, 0, plane), 0);
        } else {
          const uint32_t rows = std::min(blockHeight, c.height - by);
          ASSERT_GE(TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, by, plane), block.data(),
                                          static_cast<tmsize_t>(size_t(c.width) * rows * perBlock * bytes)),
                    0);
        }
      }
  TIFFClose(tif);
}

// Loads path into a bitmap that keeps no pixels, in a child whose memory
// may not pass limitMb: whether the load gave code (and, on success,
// delivered every pixel once). *growthKb is the child's peak growth, -1
// when it passed the limit.
bool tiffLoadsInChildAs(const char* path, long limitMb, int code, long* growthKb) {
  bool matched = false;
  *growthKb = ztest::childPeakGrowthKb(
      [&] {
        imgtest::CountingReceiver rec;
        const int got = loadTIFF(path, &rec, nullptr).getCode();
        if (got != code) std::fprintf(stderr, "code %d, expected %d\n", got, code);
        const bool whole = code || rec.pixelCalls == int64_t(rec.width) * rec.height;
        return got == code && whole && rec.outOfBounds == 0;
      },
      &matched, limitMb * 1024);
  return matched;
}

struct PackingCase {
  const char* what;
  uint16_t compression, samples;
  uint32_t rowsPerStrip, tile;
  uint16_t photometric = 0;  // 0: gray, RGB or CMYK by the samples
  uint32_t side = 4096;      // the image's width and height
};

// Flat images, which libtiff's codecs pack at their densest (deflate at
// its best level about 1030 to one, PackBits 64 to one), load: the bounds
// refuse no strip or tile a real writer makes.
void expectFlatImagesFromLibtiffLoad() {
  const PackingCase cases[] = {
      {"gray, deflate, one strip", COMPRESSION_ADOBE_DEFLATE, 1, 4096, 0},
      {"gray, deflate, 256-pixel tiles", COMPRESSION_ADOBE_DEFLATE, 1, 0, 256},
      {"gray, LZW, one strip", COMPRESSION_LZW, 1, 4096, 0},
      {"RGB, LZW, 512-pixel tiles", COMPRESSION_LZW, 3, 0, 512},
      {"gray, PackBits, one strip", COMPRESSION_PACKBITS, 1, 4096, 0},
      {"gray and alpha, deflate, strips of 1000 rows", COMPRESSION_ADOBE_DEFLATE, 2, 1000, 0},
      {"gray and alpha, PackBits, 256-pixel tiles", COMPRESSION_PACKBITS, 2, 0, 256},
      {"CMYK (RGBA reader), deflate, strips of 1000 rows", COMPRESSION_ADOBE_DEFLATE, 4, 1000, 0, 0, 2048},
      // JPEG's bound is a bit a block whatever the sides.
      {"gray, JPEG, strips of 512 rows", COMPRESSION_JPEG, 1, 512, 0, 0, 1024},
      {"RGB, JPEG, 512-pixel tiles", COMPRESSION_JPEG, 3, 0, 512, 0, 1024},
      {"YCbCr (RGBA reader), JPEG, strips of 512 rows", COMPRESSION_JPEG, 3, 512, 0, PHOTOMETRIC_YCBCR, 1024},
      {"RGB, uncompressed, strips of 7 rows", COMPRESSION_NONE, 3, 7, 0},
  };
  for (const PackingCase& c : cases) {
    const uint32_t side = c.compression == COMPRESSION_NONE ? 300 : c.side;
    imgtest::TempFile f("flat.tif", "");
    const uint16_t photometric = c.photometric    ? c.photometric
                                 : c.samples == 4 ? PHOTOMETRIC_SEPARATED
                                 : c.samples == 3 ? PHOTOMETRIC_RGB
                                                  : PHOTOMETRIC_MINISBLACK;
    writeWithLibtiff(f.path(),
                     {side, side, c.samples, 8, c.compression, photometric, c.rowsPerStrip, c.tile,
                      uint16_t(c.samples == 2 ? EXTRASAMPLE_UNASSALPHA : 0)},
                     [](uint32_t, uint32_t, uint16_t s) { return s == 1 ? 255u : 0u; });
    long growthKb = 0;
    EXPECT_TRUE(tiffLoadsInChildAs(f.path(), 512, 0, &growthKb)) << c.what;
    EXPECT_GE(growthKb, 0) << c.what << ": the load passed 512 MB";
  }
}

struct RgbaPlacementCase {
  const char* what;
  uint16_t orientation;
  uint32_t rowsPerStrip, tile;
};

// The RGBA reader reads a strip or a tile at a time and places each where
// libtiff's read of the whole image puts it, for every orientation, with
// edge tiles.
void expectRgbaBlocksPlacedAsTheWholeImage() {
  const RgbaPlacementCase cases[] = {
      {"strips of 3 rows", 1, 3, 0},
      {"strips of 3 rows, orientation 2", 2, 3, 0},
      {"strips of 3 rows, orientation 3", 3, 3, 0},
      {"strips of 3 rows, orientation 4", 4, 3, 0},
      {"16-pixel edge tiles", 1, 0, 16},
      {"16-pixel edge tiles, orientation 2", 2, 0, 16},
      {"16-pixel edge tiles, orientation 3", 3, 0, 16},
      {"16-pixel edge tiles, orientation 4", 4, 0, 16},
  };
  const uint32_t width = 21, height = 19;
  for (const RgbaPlacementCase& c : cases) {
    imgtest::TempFile f("placed.tif", "");
    writeWithLibtiff(
        f.path(),
        {width, height, 4, 8, COMPRESSION_NONE, PHOTOMETRIC_SEPARATED, c.rowsPerStrip, c.tile, 0, c.orientation},
        [&](uint32_t x, uint32_t y, uint16_t s) { return s == 3 ? y
                                                         : s    ? 255 - y
                                                                : (x * 11 + y * 7) & 0xFF; });
    std::vector<uint32_t> whole(size_t(width) * height);
    TIFF* tif = TIFFOpen(f.path(), "r");
    ASSERT_NE(tif, nullptr);
    ASSERT_EQ(TIFFReadRGBAImage(tif, width, height, whole.data(), 0), 1);
    TIFFClose(tif);
    imgtest::RecordingReceiver rec;
    ASSERT_EQ(loadTIFF(f.path(), &rec, nullptr).getCode(), 0) << c.what;
    EXPECT_EQ(rec.rewrites, 0) << c.what;
    ASSERT_EQ(rec.writtenCount(), size_t(width) * height) << c.what;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        // The whole image's raster holds its rows from the bottom up.
        const uint32_t v = whole[size_t(height - 1 - y) * width + x];
        const float want[4] = {TIFFGetR(v) / 255.0f, TIFFGetG(v) / 255.0f, TIFFGetB(v) / 255.0f, TIFFGetA(v) / 255.0f};
        const float* got = rec.rgbaAt(static_cast<int>(x), static_cast<int>(y));
        ASSERT_EQ(std::memcmp(got, want, sizeof want), 0) << c.what << " at " << x << "," << y;
      }
  }
}

struct ClaimCase {
  const char* what;
  uint16_t compression, samples, bits, sampleFormat, extra;
  uint32_t tile;  // 0: one strip
  int code;
  uint32_t byteCount = 12;
  uint16_t photometric = 0;  // 0: gray or RGB by the samples
};

// A strip or tile whose few bytes could never decode to what its tags
// claim is refused before a buffer is made by the claim (16384 x 16384
// pixels from 12 bytes): the native path's strips and tiles (code 2, as a
// strip short of its rows is) and the RGBA reader's (code 3: nothing
// decoded); whereas the densest strips and tiles libtiff writes load.
TEST(TiffReader, BlocksClaimingMoreThanTheirBytesDecodeToAreRefusedBeforeAllocating) {
  const ClaimCase cases[] = {
      {"RGB float, deflate, one 3 GiB strip", 8, 3, 32, 3, 0, 0, ZUtils::kImgReadError},
      {"RGB float, LZW, one 3 GiB strip", 5, 3, 32, 3, 0, 0, ZUtils::kImgReadError},
      {"RGB float, PackBits, one 3 GiB strip", 32773, 3, 32, 3, 0, 0, ZUtils::kImgReadError},
      {"RGB float, uncompressed, one 3 GiB strip", 1, 3, 32, 3, 0, 0, ZUtils::kImgReadError},
      {"RGB float, uncompressed, one 3 GiB strip of no bytes", 1, 3, 32, 3, 0, 0, ZUtils::kImgReadError, 0},
      // Zstandard has no densest packing to bound it by: its strips are
      // held to 1 GiB, and one within that is read (and fails) without
      // making its buffer present.
      {"RGB float, Zstandard, one 3 GiB strip", 50000, 3, 32, 3, 0, 0, ZUtils::kImgNoMemory},
      {"gray 8, Zstandard, one 256 MiB strip", 50000, 1, 8, 1, 0, 0, ZUtils::kImgReadError},
      {"RGB float, deflate, 8192-pixel tiles", 8, 3, 32, 3, 0, 8192, ZUtils::kImgReadError},
      {"gray 16, deflate, one 512 MiB strip", 8, 1, 16, 1, 0, 0, ZUtils::kImgReadError},
      {"gray and alpha 8, deflate, one strip", 8, 2, 8, 1, 2, 0, ZUtils::kImgReadError},
      {"CMYK 8 (RGBA reader), deflate, one strip", 8, 4, 8, 1, 0, 0, ZUtils::kImgFormatError, 12, 5},
      {"CMYK 8 (RGBA reader), deflate, 8192-pixel tiles", 8, 4, 8, 1, 0, 8192, ZUtils::kImgFormatError, 12, 5},
  };
  for (const ClaimCase& c : cases) {
    TiffWriter w;
    w.longTag(256, {16384});
    w.longTag(257, {16384});
    w.shortTag(258, std::vector<uint32_t>(c.samples, c.bits));
    w.shortTag(259, {c.compression});
    w.shortTag(262, {c.photometric ? c.photometric : c.samples >= 3 ? 2u : 1u});
    w.shortTag(277, {c.samples});
    w.shortTag(284, {1});
    if (c.extra) w.shortTag(338, {c.extra});
    w.shortTag(339, std::vector<uint32_t>(c.samples, c.sampleFormat));
    const uint32_t blocks = c.tile ? (16384 / c.tile) * (16384 / c.tile) : 1;
    w.blocks(c.tile, 16384, std::vector<uint32_t>(blocks, 8), std::vector<uint32_t>(blocks, c.byteCount));
    imgtest::TempFile f("claims.tif", w.build("\x78\x9c\x63\x60\x18\x05\x00\x00\x00\x00\x00\x00"));
    long growthKb = 0;
    EXPECT_TRUE(tiffLoadsInChildAs(f.path(), 200, c.code, &growthKb)) << c.what;
    EXPECT_GE(growthKb, 0) << c.what << ": the load passed 200 MB";
  }
  for (const char* name : {"tiff_strip_buffer_3GiB.tif", "tiff_rgba_path_170B_success.tif"}) {
    const std::string hostile = std::string(ZARN_FIXTURES_DIR) + "/hostile/" + name;
    if (!imgtest::fileExists(hostile)) continue;
    long growthKb = 0;
    // The second is gray and alpha, now read here.
    EXPECT_TRUE(tiffLoadsInChildAs(hostile.c_str(), 200, ZUtils::kImgReadError, &growthKb)) << name;
    EXPECT_GE(growthKb, 0) << name << ": the load passed 200 MB";
  }
  expectFlatImagesFromLibtiffLoad();
}

// The RGBA reader, which reads a block at a time, goes on past a strip
// that does not decode and delivers the others; a file in which no strip
// decodes fails instead of passing for a picture of zeros. The blocks it
// reads land where a read of the whole image puts them.
// Sets the byte count of the first strip of a little-endian classic TIFF's
// first directory, where libtiff wrote it (in the entry or in its array).
void setFirstStripByteCount(std::string& file, uint32_t count) {
  const auto at = [&](size_t o, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | uint8_t(file.at(o + k));
    return v;
  };
  ASSERT_EQ(file.compare(0, 4, std::string("II*\0", 4)), 0);
  const size_t ifd = at(4, 4);
  for (uint32_t i = 0, n = at(ifd, 2); i < n; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (at(entry, 2) != TIFFTAG_STRIPBYTECOUNTS) continue;
    const int size = at(entry + 2, 2) == TIFF_SHORT ? 2 : 4;
    const size_t value = size * at(entry + 4, 4) <= 4 ? entry + 8 : at(entry + 8, 4);
    for (int k = 0; k < size; ++k) file.at(value + k) = char(count >> (8 * k));
    return;
  }
  FAIL() << "no StripByteCounts entry";
}

TEST(TiffReader, RgbaReaderDeliversWhatDecodesAndFailsWhenNothingDoes) {
  imgtest::TempFile f("parts.tif", "");
  // CMYK of cyan alone: red is 255 less the cyan, and every pixel opaque.
  const LibtiffImage image = {6, 4, 4, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_SEPARATED, 2, 0};
  writeWithLibtiff(f.path(), image, [](uint32_t x, uint32_t y, uint16_t s) { return s ? 0u : x * 40 + y; });
  const std::string good = imgtest::readFileBytes(f.path());
  // The strips' data follow the 8-byte header: damage the first strip's
  // zlib header, then both.
  std::string firstBad = good, bothBad = good;
  firstBad[8] = bothBad[8] = '\x01';
  TIFF* tif = TIFFOpen(f.path(), "r");
  ASSERT_NE(tif, nullptr);
  const uint64_t second = TIFFGetStrileOffset(tif, 1);
  TIFFClose(tif);
  ASSERT_LT(second, good.size());
  bothBad[second] = '\x01';
  imgtest::RecordingReceiver rec;
  f.rewrite(firstBad);
  ASSERT_EQ(loadTIFF(f.path(), &rec, nullptr).getCode(), 0);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(rec.rgbaAt(x, 3)[0], float((255 - (x * 40 + 3)) / 255.0f)) << x;
    EXPECT_EQ(rec.rgbaAt(x, 3)[3], 1.0f) << x;
  }
  // Every pixel is set once, the damaged strip's too: none keeps what the
  // bitmap's storage held before the load.
  EXPECT_EQ(rec.writtenCount(), size_t(6 * 4));
  EXPECT_EQ(rec.rewrites, 0);
  EXPECT_FALSE(rec.callOrderBroken);
  // A strip whose byte count cannot hold its rows is not read at all; its
  // pixels still end transparent black, once each.
  std::string firstShort = good;
  setFirstStripByteCount(firstShort, 0);
  imgtest::RecordingReceiver partial;
  f.rewrite(firstShort);
  ASSERT_EQ(loadTIFF(f.path(), &partial, nullptr).getCode(), 0);
  EXPECT_EQ(partial.writtenCount(), size_t(6 * 4));
  EXPECT_EQ(partial.rewrites, 0);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(partial.rgbaAt(x, 0)[3], 0.0f) << x;
    EXPECT_EQ(partial.rgbaAt(x, 3)[3], 1.0f) << x;
  }
  imgtest::RecordingReceiver none;
  f.rewrite(bothBad);
  EXPECT_EQ(loadTIFF(f.path(), &none, nullptr).getCode(), ZUtils::kImgFormatError);
  EXPECT_EQ(none.releaseCalls, 1);
  expectRgbaBlocksPlacedAsTheWholeImage();
}

// Gray with alpha keeps its alpha at 16 bits as at 8 (where the library's
// RGBA reader delivers it); the gray of 16 bits arrives at full precision.
TEST(TiffReader, GrayWithAlphaKeepsItsAlphaAtBothDepths) {
  for (uint16_t bits : {8, 16}) {
    for (uint16_t kind : {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, alpha kind " + std::to_string(kind));
      const uint32_t top = bits == 8 ? 255 : 65535;
      imgtest::TempFile f("graya.tif", "");
      writeWithLibtiff(f.path(), {4, 3, 2, bits, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 3, 0, kind},
                       [&](uint32_t x, uint32_t y, uint16_t s) { return s ? (x == 0 ? 0 : top / (x + y)) : top / 2; });
      imgtest::RecordingReceiver rec;
      ASSERT_EQ(loadTIFF(f.path(), &rec, nullptr).getCode(), 0);
      for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
          const float* got = rec.rgbaAt(static_cast<int>(x), static_cast<int>(y));
          const float alpha = x == 0 ? 0.0f : float(double(top / (x + y)) / top);
          EXPECT_NEAR(got[3], alpha, 1e-6) << x << "," << y;
          EXPECT_NEAR(got[0], bits == 8 ? 127 / 255.0f : 32767 / 65535.0f, 1e-6) << x << "," << y;
        }
    }
  }
  const std::string real = std::string(ZARN_FIXTURES_DIR) + "/realfiles/tiff_graya16_imagemagick.tif";
  if (!imgtest::fileExists(real)) GTEST_SKIP() << "real file absent: " << real;
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadTIFF(real.c_str(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.rgbaAt(0, 0)[3], 0.0f) << "its transparent corner";
}

// A file that is a TIFF by its signature but whose first directory libtiff
// refuses is a damaged file, reported with the library's reason; a file
// that is no TIFF at all still cannot be opened as one.
TEST(TiffReader, RefusedFirstDirectoryIsAFormatErrorWithTheLibrarysReason) {
  // No ImageLength, which libtiff requires.
  TiffWriter w;
  w.longTag(256, {4});
  w.shortTag(259, {1});
  w.shortTag(262, {1});
  w.blocks(0, 2, {8}, {8});
  imgtest::TempFile f("directory.tif", w.build(std::string(8, '\x10')));
  imgtest::RecordingReceiver rec;
  ImageFileInfo info;
  for (const ErrorChain& result : {loadTIFF(f.path(), &rec, nullptr), getTIFFInfo(f.path(), &info)}) {
    EXPECT_EQ(result.getCode(), ZUtils::kImgFormatError);
    ASSERT_NE(result.head(), nullptr);
    const std::string message = result.head()->message;
    EXPECT_EQ(message.rfind(std::string("TIFF file \"") + f.path() + "\" has no readable first directory: ", 0), 0u)
        << message;
    EXPECT_NE(message.find("TIFFReadDirectory: "), std::string::npos) << "the library's reason: " << message;
  }
  EXPECT_EQ(rec.setSizeCalls, 0);
  const std::string hostile =
      std::string(ZARN_FIXTURES_DIR) + "/hostile/tiff_bad_directory_reported_as_open_failure.tif";
  if (!imgtest::fileExists(hostile)) GTEST_SKIP() << "hostile fixture absent: " << hostile;
  EXPECT_EQ(loadTIFF(hostile.c_str(), &rec, nullptr).getCode(), ZUtils::kImgFormatError);
}

// Every pixel's gray and alpha as the file stores them (the first sample
// and sample alphaSample, 1 when 0 names none, of 8, 16 or 32 bits or
// 32-bit floats, among the pixel's samples or in planes, in strips or
// tiles), decoded by libtiff without its RGBA reader, integers scaled to 0
// to 1.
std::vector<float> storedGrayAndAlpha(const char* path, uint32_t* width, uint32_t* height, uint16_t alphaSample = 1) {
  std::vector<float> out;
  TIFF* tif = TIFFOpen(path, "r");
  if (!tif) {
    ADD_FAILURE() << "libtiff cannot open " << path;
    return out;
  }
  uint16_t bits = 0, planar = PLANARCONFIG_CONTIG, samples = 1, format = SAMPLEFORMAT_UINT;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  const bool tiled = TIFFIsTiled(tif) != 0, separate = planar == PLANARCONFIG_SEPARATE;
  uint32_t blockWidth = *width, blockHeight = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockHeight);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockHeight);
  }
  const uint32_t bytes = bits / 8;
  const double top = std::ldexp(1.0, bits) - 1.0;
  const auto value = [&](const uint8_t* b) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes; ++k) v |= uint32_t(b[k]) << (8 * k);
    if (format == SAMPLEFORMAT_IEEEFP) {
      float f;
      std::memcpy(&f, &v, sizeof f);
      return f;
    }
    return static_cast<float>(v / top);
  };
  out.assign(size_t(*width) * *height * 2, 1.0f);
  // The samples kept: gray, then the alpha where there is one.
  const uint16_t kept[2] = {0, alphaSample};
  const uint16_t keptCount = alphaSample ? 2 : 1;
  const uint32_t stride = separate ? 1 : samples;
  std::vector<uint8_t> block(tiled ? TIFFTileSize(tif) : TIFFStripSize(tif));
  for (uint16_t j = 0; j < (separate ? keptCount : 1); ++j)
    for (uint32_t by = 0; by < *height; by += blockHeight)
      for (uint32_t bx = 0; bx < *width; bx += blockWidth) {
        const uint16_t plane = separate ? kept[j] : 0;
        const tmsize_t n = tiled ? TIFFReadTile(tif, block.data(), bx, by, 0, plane)
                                 : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, by, plane), block.data(), -1);
        EXPECT_GT(n, 0) << path;
        for (uint32_t y = by; y < std::min(*height, by + blockHeight); ++y)
          for (uint32_t x = bx; x < std::min(*width, bx + blockWidth); ++x)
            for (uint16_t k = 0; k < (separate ? 1 : keptCount); ++k) {
              const uint16_t which = separate ? j : k;
              const size_t at = ((size_t(y - by) * blockWidth + (x - bx)) * stride + (separate ? 0 : kept[k])) * bytes;
              out[(size_t(y) * *width + x) * 2 + which] = value(&block[at]);
            }
      }
  TIFFClose(tif);
  return out;
}

// Whether the load of path gives every pixel the gray and alpha the file
// stores (the alpha in sample alphaSample, opaque for 0).
void expectGrayAndAlphaAsStored(const char* path, const char* what, uint16_t alphaSample = 1) {
  uint32_t width = 0, height = 0;
  const std::vector<float> stored = storedGrayAndAlpha(path, &width, &height, alphaSample);
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadTIFF(path, &rec, nullptr).getCode(), 0) << what;
  ASSERT_EQ(rec.writtenCount(), size_t(width) * height) << what;
  int wrong = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const float* got = rec.rgbaAt(static_cast<int>(x), static_cast<int>(y));
      const float* want = &stored[(size_t(y) * width + x) * 2];
      const bool same = std::fabs(got[0] - want[0]) < 1e-6f && got[1] == got[0] && got[2] == got[0] &&
                        std::fabs(got[3] - want[1]) < 1e-6f;
      if (!same && wrong++ < 3)
        ADD_FAILURE() << what << " at " << x << "," << y << ": " << got[0] << " " << got[3] << ", stored " << want[0]
                      << " " << want[1];
    }
  EXPECT_EQ(wrong, 0) << what << ": pixels not as stored";
}

// A pixel a row of the real files' README gives: 8-bit gray and alpha.
struct ReadmePixel {
  int x, y, gray, alpha;
};

// Whether the real file name loads with every pixel as stored and the
// pixels its README row gives. Skips the test where the shared file is
// absent: call it last.
void expectRealFileAsItsReadmeSays(const char* name, uint16_t alphaSample, std::initializer_list<ReadmePixel> pixels) {
  const std::string real = std::string(ZARN_FIXTURES_DIR) + "/realfiles/" + name;
  if (!imgtest::fileExists(real)) GTEST_SKIP() << "real file absent: " << real;
  expectGrayAndAlphaAsStored(real.c_str(), name, alphaSample);
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadTIFF(real.c_str(), &rec, nullptr).getCode(), 0);
  for (const ReadmePixel& p : pixels) {
    EXPECT_NEAR(rec.rgbaAt(p.x, p.y)[0], p.gray / 255.0f, 1e-6f) << name << " at " << p.x << "," << p.y;
    EXPECT_NEAR(rec.rgbaAt(p.x, p.y)[3], p.alpha / 255.0f, 1e-6f) << name << " at " << p.x << "," << p.y;
  }
}

struct GrayAlphaCase {
  const char* what;
  uint16_t bits, planar;
  uint32_t rowsPerStrip, tile;
};

// Gray and alpha are read as stored at every depth and in every layout:
// libtiff's RGBA reader misplaces partial edge tiles at 8 bits and
// misreads separate planes, which real writers (tiffcp) make.
TEST(TiffReader, GrayWithAlphaReadsAsStoredInEveryLayout) {
  const GrayAlphaCase cases[] = {
      {"8 bits, strips of 5 rows", 8, PLANARCONFIG_CONTIG, 5, 0},
      {"8 bits, 16-pixel edge tiles", 8, PLANARCONFIG_CONTIG, 0, 16},
      {"8 bits, separate planes in strips", 8, PLANARCONFIG_SEPARATE, 5, 0},
      {"8 bits, separate planes in edge tiles", 8, PLANARCONFIG_SEPARATE, 0, 16},
      {"16 bits, 16-pixel edge tiles", 16, PLANARCONFIG_CONTIG, 0, 16},
      {"16 bits, separate planes in strips", 16, PLANARCONFIG_SEPARATE, 5, 0},
  };
  for (const GrayAlphaCase& c : cases) {
    imgtest::TempFile f("graya.tif", "");
    const uint32_t top = c.bits == 8 ? 255 : 65535;
    LibtiffImage image = {67,
                          45,
                          2,
                          c.bits,
                          COMPRESSION_ADOBE_DEFLATE,
                          PHOTOMETRIC_MINISBLACK,
                          c.rowsPerStrip,
                          c.tile,
                          EXTRASAMPLE_UNASSALPHA};
    image.planar = c.planar;
    writeWithLibtiff(f.path(), image, [&](uint32_t x, uint32_t y, uint16_t s) {
      return (s ? x * 131 + y * 7 : x * 3 + y * 1009) % top;
    });
    expectGrayAndAlphaAsStored(f.path(), c.what);
  }
  for (const char* name : {"tiff_graya8_tiled16_libtiff.tif", "tiff_graya8_planar_libtiff.tif"}) {
    const std::string real = std::string(ZARN_FIXTURES_DIR) + "/realfiles/" + name;
    if (!imgtest::fileExists(real)) {
      std::printf("real file absent: %s\n", real.c_str());
      continue;
    }
    expectGrayAndAlphaAsStored(real.c_str(), name);
  }
}

struct GrayExtrasCase {
  const char* what;
  uint16_t bits, sampleFormat, planar;
  uint32_t rowsPerStrip, tile;
  std::vector<uint16_t> extras;
  uint16_t alphaSample;  // 0: none of the extras is an alpha
};

// Gray with two or more extra samples reads its gray and its alpha (the
// first extra marked as one, wherever it stands) as stored, and passes the
// other extras over, at every depth, in every layout.
TEST(TiffReader, GrayWithExtraSamplesReadsGrayAndAlphaAsStored) {
  constexpr uint16_t kUnspecified = EXTRASAMPLE_UNSPECIFIED, kAssociated = EXTRASAMPLE_ASSOCALPHA,
                     kUnassociated = EXTRASAMPLE_UNASSALPHA;
  const GrayExtrasCase cases[] = {
      {"8 bits, alpha then another, strips",
       8,
       SAMPLEFORMAT_UINT,
       PLANARCONFIG_CONTIG,
       5,
       0,
       {kUnassociated, kUnspecified},
       1},
      {"8 bits, another then associated alpha, edge tiles",
       8,
       SAMPLEFORMAT_UINT,
       PLANARCONFIG_CONTIG,
       0,
       16,
       {kUnspecified, kAssociated},
       2},
      {"8 bits, two others and no alpha, strips",
       8,
       SAMPLEFORMAT_UINT,
       PLANARCONFIG_CONTIG,
       7,
       0,
       {kUnspecified, kUnspecified},
       0},
      {"16 bits, planes, alpha between others, strips",
       16,
       SAMPLEFORMAT_UINT,
       PLANARCONFIG_SEPARATE,
       5,
       0,
       {kUnspecified, kUnassociated, kUnspecified},
       2},
      {"16 bits, alpha then another, edge tiles",
       16,
       SAMPLEFORMAT_UINT,
       PLANARCONFIG_CONTIG,
       0,
       16,
       {kAssociated, kUnspecified},
       1},
      {"32-bit integers, alpha then another, strips",
       32,
       SAMPLEFORMAT_UINT,
       PLANARCONFIG_CONTIG,
       5,
       0,
       {kUnassociated, kUnspecified},
       1},
      {"32-bit floats, planes, another then alpha, edge tiles",
       32,
       SAMPLEFORMAT_IEEEFP,
       PLANARCONFIG_SEPARATE,
       0,
       16,
       {kUnspecified, kUnassociated},
       2},
      {"32-bit floats, alpha then another, strips",
       32,
       SAMPLEFORMAT_IEEEFP,
       PLANARCONFIG_CONTIG,
       5,
       0,
       {kAssociated, kUnspecified},
       1},
  };
  for (const GrayExtrasCase& c : cases) {
    imgtest::TempFile f("grayextras.tif", "");
    LibtiffImage image = {67,
                          45,
                          static_cast<uint16_t>(1 + c.extras.size()),
                          c.bits,
                          COMPRESSION_ADOBE_DEFLATE,
                          PHOTOMETRIC_MINISBLACK,
                          c.rowsPerStrip,
                          c.tile};
    image.planar = c.planar;
    image.extras = c.extras;
    image.sampleFormat = c.sampleFormat;
    const bool isFloat = c.sampleFormat == SAMPLEFORMAT_IEEEFP;
    writeWithLibtiff(f.path(), image, [&](uint32_t x, uint32_t y, uint16_t s) -> uint32_t {
      const uint32_t v = (x * (131 + 17 * s) + y * (7 + 1000 * s) + 40 * s) % 251;
      if (!isFloat) return c.bits == 8 ? v : v * 0x01010101u >> (32 - c.bits);
      const float f = float(v) / 250.0f;
      uint32_t pattern;
      std::memcpy(&pattern, &f, sizeof pattern);
      return pattern;
    });
    expectGrayAndAlphaAsStored(f.path(), c.what, c.alphaSample);
  }
  expectRealFileAsItsReadmeSays("tiff_gray_alpha_extra_3samples_tifffile.tif", 1,
                                {{1, 0, 207, 147}, {66, 44, 160, 221}});
}

// A one-strip TIFF of 16384 x 16384 pixels whose strip is a JPEG stream
// of a 16 x 16 image given those sides and cut 4 bytes into its scan: a
// header and almost nothing to decode.
std::string jpegStripOver16384(uint16_t samples) {
  const std::string stream =
      imgtest::cutInFirstScan(imgtest::withSides(imgtest::jpegBytes(16, 16, samples, {}), 16384, 16384), 4);
  TiffWriter w;
  w.longTag(256, {16384});
  w.longTag(257, {16384});
  w.shortTag(258, std::vector<uint32_t>(samples, 8));
  w.shortTag(259, {COMPRESSION_JPEG});
  w.shortTag(262, {samples == 3 ? uint32_t{PHOTOMETRIC_YCBCR} : uint32_t{PHOTOMETRIC_MINISBLACK}});
  w.shortTag(277, {samples});
  w.shortTag(284, {1});
  w.blocks(0, 16384, {8}, {static_cast<uint32_t>(stream.size())});
  return w.build(stream);
}

// A TIFF of 16384 x 16384 pixels of the photometric given in one strip a
// plane (planes: 1 for contiguous samples) of 12 bytes of no Zstandard
// stream.
std::string zstdStripsOver16384(uint16_t photometric, uint16_t samples, uint16_t planes) {
  TiffWriter w;
  w.longTag(256, {16384});
  w.longTag(257, {16384});
  w.shortTag(258, std::vector<uint32_t>(samples, 8));
  w.shortTag(259, {COMPRESSION_ZSTD});
  w.shortTag(262, {photometric});
  w.shortTag(277, {samples});
  w.shortTag(284, {planes == 1 ? 1u : 2u});
  w.blocks(0, 16384, std::vector<uint32_t>(planes, 8), std::vector<uint32_t>(planes, 12));
  return w.build(std::string(12, '\x5a'));
}

// A tile larger than its image is no damage (tiffcp writes one tile over a
// small image when asked for large tiles): it is weighed by its bytes, as
// a strip is, on both paths, and loads as stored; a tile whose bytes cannot
// decode to it is still refused before libtiff sizes a buffer by it.
TEST(TiffReader, TilesLargerThanTheImageAreWeighedByTheirBytes) {
  imgtest::TempFile gray("tile.tif", "");
  LibtiffImage image = {
      67, 45, 2, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, 0, 2048, EXTRASAMPLE_UNASSALPHA};
  writeWithLibtiff(gray.path(), image,
                   [](uint32_t x, uint32_t y, uint16_t s) { return (x * 5 + y * (s ? 3 : 11)) & 0xFF; });
  expectGrayAndAlphaAsStored(gray.path(), "gray and alpha, 67 x 45 in one 2048 x 2048 tile");
  imgtest::TempFile cmyk("cmyk.tif", "");
  writeWithLibtiff(cmyk.path(), {1000, 700, 4, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_SEPARATED, 0, 2048},
                   [](uint32_t x, uint32_t y, uint16_t s) { return s == 3 ? 0u : (x * 7 + y * 13 + s * 85) & 0xFF; });
  {
    imgtest::RecordingReceiver rec;
    ASSERT_EQ(loadTIFF(cmyk.path(), &rec, nullptr).getCode(), 0);
    ASSERT_EQ(rec.writtenCount(), size_t(1000) * 700);
    // Cyan alone at (999, 699): red is 255 less it.
    EXPECT_EQ(rec.rgbaAt(999, 699)[0], (255 - ((999 * 7 + 699 * 13) & 0xFF)) / 255.0f);
  }
  // The same gray tile with 12 bytes where its deflate stream belongs.
  TiffWriter w;
  w.longTag(256, {67});
  w.longTag(257, {45});
  w.shortTag(258, {8, 8});
  w.shortTag(259, {COMPRESSION_ADOBE_DEFLATE});
  w.shortTag(262, {PHOTOMETRIC_MINISBLACK});
  w.shortTag(277, {2});
  w.shortTag(284, {1});
  w.shortTag(338, {EXTRASAMPLE_UNASSALPHA});
  w.longTag(322, {8192});
  w.longTag(323, {8192});
  w.longTag(324, {8});
  w.longTag(325, {12});
  imgtest::TempFile damaged("damaged.tif", w.build(std::string(12, '\x78')));
  long growthKb = 0;
  ASSERT_TRUE(tiffLoadsInChildAs(damaged.path(), 200, ZUtils::kImgReadError, &growthKb));
  EXPECT_GE(growthKb, 0) << "the load passed 200 MB";
  EXPECT_LT(growthKb, 32 * 1024);
  // The record names the file, the tile's sizes and the codec by its name.
  imgtest::CountingReceiver counting;
  const ErrorChain refused = loadTIFF(damaged.path(), &counting, nullptr);
  ASSERT_NE(refused.head(), nullptr);
  EXPECT_EQ(std::string(refused.head()->message),
            std::string("TIFF file \"") + damaged.path() +
                "\" is damaged: tile 0's 12 bytes cannot decode to the 134217728 bytes its rows take: AdobeDeflate "
                "compression (8) packs them into at most 13416");
  expectRealFileAsItsReadmeSays("tiff_tile2048_over_67x45_graya8_tiffcp.tif", 1, {{64, 1, 73, 185}, {66, 44, 27, 137}});
}

struct SizedCase {
  const char* what;
  std::string file;
  int code;
  const char* reason;  // a part of the refusal's message
};

// What libtiff itself sizes by a block's tags is held to what the block
// can be: a JPEG strip to a bit an 8 x 8 block (Huffman coding), a fax
// tile to the budget (the fax codecs code a row of any width in a bit and
// size their run arrays by the declared tile, whatever part of it the
// image shows), and a strip of a codec
// without a densest packing is decoded first, its buffers growing with
// what it delivers, before the RGBA reader makes a raster for it; the
// first such strip that fails ends the reading. Each is refused before
// hundreds of megabytes, with a sentence naming the file and what is
// wrong; the valid files at those edges load.
TEST(TiffReader, BuffersLibtiffSizesAreHeldBeforeItSizesThem) {
  TiffWriter fax;
  fax.longTag(256, {22});
  fax.longTag(257, {17});
  fax.shortTag(259, {COMPRESSION_CCITTFAX3});
  fax.longTag(322, {1073741840});
  fax.longTag(323, {16});
  fax.longTag(324, {8, 8});
  fax.longTag(325, {12, 12});
  const SizedCase refused[] = {
      {"gray JPEG strip of a header and 4 bytes", jpegStripOver16384(1), ZUtils::kImgReadError, "cannot decode to"},
      {"YCbCr JPEG strip of a header and 4 bytes (RGBA reader)", jpegStripOver16384(3), ZUtils::kImgFormatError,
       "decodes without an error"},
      {"CMYK Zstandard strip of 12 bytes (RGBA reader)", zstdStripsOver16384(PHOTOMETRIC_SEPARATED, 4, 1),
       ZUtils::kImgFormatError, "decodes without an error"},
      {"RGB of 200 samples in planes of Zstandard strips of 12 bytes (RGBA reader)",
       zstdStripsOver16384(PHOTOMETRIC_RGB, 200, 200), ZUtils::kImgFormatError, "decodes without an error"},
      {"fax image of 22 x 17 in tiles declared 1073741840 pixels wide", fax.build(std::string(12, '\0')),
       ZUtils::kImgNoMemory, "codes a row of any width in a bit, beyond the budget of 1024 MiB a tile"},
  };
  for (const SizedCase& c : refused) {
    imgtest::TempFile f("sized.tif", c.file);
    long growthKb = 0;
    ASSERT_TRUE(tiffLoadsInChildAs(f.path(), 200, c.code, &growthKb)) << c.what;
    EXPECT_GE(growthKb, 0) << c.what << ": the load passed 200 MB";
    imgtest::CountingReceiver rec;
    const ErrorChain result = loadTIFF(f.path(), &rec, nullptr);
    ASSERT_NE(result.head(), nullptr) << c.what;
    const std::string message = result.head()->message;
    EXPECT_EQ(message.rfind(std::string("TIFF file \"") + f.path() + "\" ", 0), 0u) << c.what << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
  }
  for (const char* name :
       {"tiff_jpeg_strip_truncated_16384sq.tif", "tiff_zstd_rgba_path_282B.tif", "tiff_g3_tile_1G_wide_481B.tif"}) {
    const std::string hostile = std::string(ZARN_FIXTURES_DIR) + "/hostile/" + name;
    if (!imgtest::fileExists(hostile)) continue;
    bool refused = false;
    const long growthKb = ztest::childPeakGrowthKb(
        [&] {
          imgtest::CountingReceiver rec;
          return loadTIFF(hostile.c_str(), &rec, nullptr).getCode() != 0;
        },
        &refused, 200 * 1024);
    EXPECT_TRUE(refused) << name;
    EXPECT_GE(growthKb, 0) << name << ": the load passed 200 MB";
  }
  // A Zstandard strip of 8 MiB, its first half decoded here in a trial
  // before the RGBA reader reads it, and a tile far larger than its image.
  imgtest::TempFile zstd("zstd.tif", "");
  writeWithLibtiff(zstd.path(), {1024, 2048, 4, 8, COMPRESSION_ZSTD, PHOTOMETRIC_SEPARATED, 2048, 0},
                   [](uint32_t x, uint32_t y, uint16_t s) { return s == 3 ? 0u : (x * 7 + y * 13 + s * 85) & 0xFF; });
  imgtest::TempFile tiles("tiles.tif", "");
  writeWithLibtiff(tiles.path(), {67, 45, 4, 8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_SEPARATED, 0, 1024},
                   [](uint32_t x, uint32_t y, uint16_t s) { return s == 3 ? 0u : (x * 7 + y * 13 + s * 85) & 0xFF; });
  for (const char* path : {zstd.path(), tiles.path()}) {
    imgtest::RecordingReceiver rec;
    ASSERT_EQ(loadTIFF(path, &rec, nullptr).getCode(), 0) << path;
    ASSERT_EQ(rec.writtenCount(), size_t(rec.width) * rec.height) << path;
    // Cyan alone at (5, 9): red is 255 less it.
    const float* got = rec.rgbaAt(5, 9);
    EXPECT_EQ(got[0], (255 - ((5 * 7 + 9 * 13) & 0xFF)) / 255.0f) << path;
  }
}

}  // namespace
