// PNG and JPEG cases beyond the manifest's: files too short for a signature,
// what the information functions and the loaders' copies report.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "images/image_errors.h"
#include "images/jpeg_reader.h"
#include "images/png_reader.h"
#include "tests/common/child_peak.h"
#include "tests/images/image_test_support.h"

namespace {

// Fewer than 8 bytes cannot hold the signature, whatever the bytes are.
TEST(PngReader, FileShorterThanTheSignatureIsNoPng) {
  imgtest::TempFile f("short.png", std::string("\x89PNG\r", 5));
  imgtest::RecordingReceiver rec;
  EXPECT_EQ(loadPNG(f.path(), &rec, nullptr).getCode(), ZUtils::kImgFormatError);
  EXPECT_EQ(getPNGInfo(f.path(), nullptr).getCode(), ZUtils::kImgFormatError);
  imgtest::TempFile empty("empty.png", "");
  EXPECT_EQ(getPNGInfo(empty.path(), nullptr).getCode(), ZUtils::kImgFormatError);
}

// A fatal error inside libpng ends the call with code 3 (without a jump
// point the library would abort the process).
TEST(PngReader, FatalLibraryErrorIsAnErrorCode) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  const std::string good = imgtest::readFileBytes(imgtest::fixture("png_rgb8.png"));
  imgtest::TempFile f("cut.png", good.substr(0, 40));
  const int fds = imgtest::openDescriptorCount();
  imgtest::RecordingReceiver rec;
  EXPECT_EQ(loadPNG(f.path(), &rec, nullptr).getCode(), ZUtils::kImgFormatError);
  EXPECT_EQ(imgtest::openDescriptorCount(), fds);
  EXPECT_EQ(rec.setSizeCalls, 0);
}

// The bytes of a PNG chunk that declares `declared` data bytes but holds
// only `held` of them (its CRC is not checked before the length is).
std::string chunkClaiming(const char* type, uint32_t declared, const std::string& held) {
  std::string c;
  for (int shift = 24; shift >= 0; shift -= 8) c += static_cast<char>(declared >> shift & 0xFF);
  return c + type + held;
}

// A few hundred bytes must not make the reader allocate what a chunk
// claims: the metadata chunks the library would read whole are refused or
// skipped, before the image data (information and load) and after it (the
// load reads on to the end), and the file fails as a damaged PNG does.
TEST(PngReader, ChunksClaimingHugeLengthsCostNoMemory) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  const std::string good = imgtest::readFileBytes(imgtest::fixture("png_rgb8.png"));
  const size_t idat = good.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  const size_t beforeImage = idat - 4;  // the IDAT chunk's length field
  const uint32_t claim = 512u << 20;
  const char* types[] = {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "pCAL", "sCAL"};
  for (const char* type : types) {
    for (bool afterImage : {false, true}) {
      SCOPED_TRACE(std::string(type) + (afterImage ? " after the image data" : " before the image data"));
      const std::string held("key\0value", 9);
      const std::string bytes = afterImage ? good.substr(0, good.size() - 12) + chunkClaiming(type, claim, held)
                                           : good.substr(0, beforeImage) + chunkClaiming(type, claim, held);
      imgtest::TempFile f("claims.png", bytes);
      bool failedAsDamaged = false;
      const long growthKb = ztest::childPeakGrowthKb(
          [&] {
            imgtest::RecordingReceiver rec;
            const bool info = afterImage || getPNGInfo(f.path(), nullptr).getCode() == ZUtils::kImgFormatError;
            return info && loadPNG(f.path(), &rec, nullptr).getCode() == ZUtils::kImgFormatError;
          },
          &failedAsDamaged, 2L * 1024 * 1024);
      ASSERT_GE(growthKb, 0) << "the reading process did not end normally";
      EXPECT_TRUE(failedAsDamaged);
      EXPECT_LT(growthKb, 64 * 1024) << "peak memory grew by " << growthKb << " kB";
    }
  }
  // The file that once took a reader 1.8 GB and a minute.
  const std::string hostile = std::string(ZARN_FIXTURES_DIR) + "/hostile/png_fuzz_slow_chunk.png";
  if (!imgtest::fileExists(hostile)) GTEST_SKIP() << "hostile fixture absent: " << hostile;
  bool failedAsDamaged = false;
  const long growthKb = ztest::childPeakGrowthKb(
      [&] {
        imgtest::RecordingReceiver rec;
        return loadPNG(hostile.c_str(), &rec, nullptr).getCode() == ZUtils::kImgFormatError;
      },
      &failedAsDamaged, 2L * 1024 * 1024);
  ASSERT_GE(growthKb, 0);
  EXPECT_TRUE(failedAsDamaged);
  EXPECT_LT(growthKb, 64 * 1024);
}

// One PNG of a single colour, every sample `value`, written by libpng at its
// best compression (rows one at a time: the writer holds no image). row
// holds one row of samples. false when the library failed.
bool writeFlatPng(const char* path, png_uint_32 width, png_uint_32 height, int colorType, int depth, bool interlaced,
                  const std::vector<png_byte>& row) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_compression_level(png, Z_BEST_COMPRESSION);
    png_set_IHDR(png, info, width, height, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

uint32_t bigEndian32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

void putBigEndian32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// The IDAT bytes of a PNG file.
uint64_t imageDataBytes(const std::string& png) {
  uint64_t total = 0;
  for (size_t at = 8; at + 8 <= png.size(); at += 12 + bigEndian32At(png, at))
    if (png.compare(at + 4, 4, "IDAT") == 0) total += bigEndian32At(png, at);
  return total;
}

// Gives the header new sides, with the CRC that makes the library take them.
std::string withSides(std::string png, uint32_t width, uint32_t height) {
  putBigEndian32(png, 16, width);
  putBigEndian32(png, 20, height);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  putBigEndian32(png, 29, static_cast<uint32_t>(crc));
  return png;
}

struct FlatPngCase {
  const char* what;
  png_uint_32 width, height;
  int colorType, depth;
  bool interlaced;
  size_t rowBytes;
  double leastPacking;  // the file's inflated bytes over its IDAT bytes at least this
};

// Images of one colour pack close to deflate's best, 1,032 to one (libpng
// at its best compression reaches 911 to one on the first): the bound on
// what the image data can inflate to must let the real writer's files of any
// size and layout through.
TEST(PngReader, ImagesAtDeflatesBestPackingLoad) {
  const FlatPngCase cases[] = {
      {"gray 8 bits, 20000 x 20000", 20000, 20000, PNG_COLOR_TYPE_GRAY, 8, false, 20000, 900},
      {"gray 1 bit, 16000 x 4000", 16000, 4000, PNG_COLOR_TYPE_GRAY, 1, false, 2000, 600},
      {"RGB 16 bits, Adam7, 1500 x 1500", 1500, 1500, PNG_COLOR_TYPE_RGB, 16, true, 9000, 500},
  };
  for (const FlatPngCase& c : cases) {
    imgtest::TempFile f("flat.png", "");
    ASSERT_TRUE(writeFlatPng(f.path(), c.width, c.height, c.colorType, c.depth, c.interlaced,
                             std::vector<png_byte>(c.rowBytes, 0x5A)))
        << c.what;
    const std::string bytes = imgtest::readFileBytes(f.path());
    const double inflated = double(c.height) * double(c.rowBytes + 1);
    EXPECT_GT(inflated / double(imageDataBytes(bytes)), c.leastPacking) << c.what << ": not at the packing's edge";
    bool loaded = false;
    const long growthKb = ztest::childPeakGrowthKb(
        [&] {
          imgtest::CountingReceiver rec;
          const bool ok = loadPNG(f.path(), &rec, nullptr).getCode() == 0;
          return ok && rec.pixelCalls == int64_t(c.width) * c.height && rec.outOfBounds == 0;
        },
        &loaded, 3L * 1024 * 1024);
    ASSERT_GE(growthKb, 0) << c.what << ": the reading process did not end normally";
    EXPECT_TRUE(loaded) << c.what;
  }
}

// An image that its data could not fill at deflate's best packing is
// refused as damaged before the library allocates its rows, whatever the
// sides: a few bytes must not cost gigabytes.
TEST(PngReader, ImageItsDataCannotFillIsRefusedBeforeTheRows) {
  imgtest::TempFile f("flat.png", "");
  ASSERT_TRUE(writeFlatPng(f.path(), 4000, 4000, PNG_COLOR_TYPE_GRAY, 8, false, std::vector<png_byte>(4000, 7)));
  const std::string good = imgtest::readFileBytes(f.path());
  imgtest::TempFile a7("adam7.png", "");
  ASSERT_TRUE(writeFlatPng(a7.path(), 1000, 1000, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, std::vector<png_byte>(4000, 7)));
  const std::string adam7 = imgtest::readFileBytes(a7.path());
  // Just past what the data can hold: 1,032 bytes for each IDAT byte.
  const uint32_t pastThePacking = static_cast<uint32_t>(imageDataBytes(good) * 1032 / 4001 + 2);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"4000 x 1000000 rows", withSides(good, 4000, 1000000)},
      {"1000000 x 4000 columns", withSides(good, 1000000, 4000)},
      {"rows just past the data's packing", withSides(good, 4000, pastThePacking)},
      {"Adam7, 1000000 x 1000", withSides(adam7, 1000000, 1000)},
      {"Adam7, 1000 x 1000000", withSides(adam7, 1000, 1000000)},
  };
  for (const Case& c : cases) {
    imgtest::TempFile damaged("damaged.png", c.bytes);
    imgtest::expectRefusedInLittleMemory(loadPNG, damaged.path(), ZUtils::kImgFormatError, c.what);
    // Refused before anything is allocated: the reason, in the record.
    imgtest::CountingReceiver rec;
    const ErrorChain refused = loadPNG(damaged.path(), &rec, nullptr);
    ASSERT_NE(refused.head(), nullptr) << c.what;
    EXPECT_EQ(std::string(refused.head()->message)
                  .find(imgtest::namedText(damaged.path(), "error in file format: PNG image data of ")),
              0u)
        << c.what << ": " << refused.head()->message;
  }
  const std::string hostile = std::string(ZARN_FIXTURES_DIR) + "/hostile/png_rows_4000x1e6.png";
  if (!imgtest::fileExists(hostile)) GTEST_SKIP() << "hostile fixture absent: " << hostile;
  imgtest::expectRefusedInLittleMemory(loadPNG, hostile, ZUtils::kImgFormatError, hostile);
}

// Every refusal names the file and says in its record what is wrong, after
// the code's text.
TEST(PngReader, RefusalsSayWhatIsWrong) {
  imgtest::TempFile gray("gray.png", "");
  ASSERT_TRUE(writeFlatPng(gray.path(), 40, 30, PNG_COLOR_TYPE_GRAY, 8, false, std::vector<png_byte>(40, 9)));
  imgtest::TempFile grayAlpha("graya.png", "");
  ASSERT_TRUE(writeFlatPng(grayAlpha.path(), 4, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, std::vector<png_byte>(8, 9)));
  std::string badCrc = imgtest::readFileBytes(gray.path());
  badCrc[29] = static_cast<char>(badCrc[29] ^ 1);
  imgtest::TempFile damaged("crc.png", badCrc);
  imgtest::TempFile noPng("no.png", "GIF89a and more bytes");
  const struct {
    const char* what;
    const char* path;
    bool load;
    int code;
    const char* message;
  } cases[] = {
      {"no signature", noPng.path(), true, ZUtils::kImgFormatError,
       "error in file format: the file does not begin with the PNG signature"},
      {"header CRC", damaged.path(), true, ZUtils::kImgFormatError, "error in file format: libpng: IHDR: CRC error"},
      {"gray with alpha", grayAlpha.path(), true, ZUtils::kImgNotSupported,
       "format is not supported: PNG colour type 4 (gray with alpha) is not read"},
      {"gray with alpha, information", grayAlpha.path(), false, ZUtils::kImgNotSupported,
       "format is not supported: PNG colour type 4 (gray with alpha) is not read"},
      {"a bitmap refused", gray.path(), true, ZUtils::kImgNoMemory,
       "cannot allocate memory: the bitmap of 40 x 30 pixels could not be made"},
  };
  for (const auto& c : cases) {
    imgtest::FailingReceiver refusing;
    const ErrorChain r = c.load ? loadPNG(c.path, &refusing, nullptr) : getPNGInfo(c.path, nullptr);
    EXPECT_EQ(r.getCode(), c.code) << c.what;
    ASSERT_NE(r.head(), nullptr) << c.what;
    EXPECT_EQ(std::string(r.head()->message), imgtest::namedText(c.path, c.message)) << c.what;
  }
}

TEST(PngReader, InformationOfSixteenBitRgba) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  ImageFileInfo info, loadInfo;
  info.dataX = 77;  // fields the reader does not write stay as they were
  ASSERT_EQ(getPNGInfo(imgtest::fixture("png_rgba16.png").c_str(), &info).getCode(), 0);
  EXPECT_EQ(info.bitsPerPixel, 64u);
  EXPECT_EQ(info.channels, 4u);
  EXPECT_EQ(info.bytesPerPixel, 8u);
  EXPECT_EQ(info.dataX, 77u);
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadPNG(imgtest::fixture("png_pal_trns.png").c_str(), &rec, &loadInfo).getCode(), 0);
  EXPECT_EQ(loadInfo.channels, 4u) << "a palette with transparency loads as RGB with alpha";
  EXPECT_EQ(loadInfo.bitsPerPixel, 32u);
}

TEST(JpegReader, InformationIsAlwaysFourFloatChannelsWhileTheLoadSaysWhatItRead) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  for (const char* name : {"jpeg_gray.jpg", "jpeg_rgb_420.jpg", "jpeg_cmyk_adobe.jpg"}) {
    ImageFileInfo info, loadInfo;
    ASSERT_EQ(getJPEGInfo(imgtest::fixture(name).c_str(), &info).getCode(), 0) << name;
    EXPECT_EQ(info.channels, 4u) << name;
    EXPECT_EQ(info.bitsPerPixel, 128u) << name;
    EXPECT_EQ(info.bytesPerPixel, 16u) << name;
    imgtest::RecordingReceiver rec;
    ASSERT_EQ(loadJPEG(imgtest::fixture(name).c_str(), &rec, &loadInfo).getCode(), 0) << name;
    EXPECT_EQ(loadInfo.bitsPerPixel, 8 * loadInfo.channels) << name;
    EXPECT_EQ(loadInfo.bytesPerPixel, 4 * loadInfo.channels) << name;
  }
  ImageFileInfo gray;
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadJPEG(imgtest::fixture("jpeg_gray.jpg").c_str(), &rec, &gray).getCode(), 0);
  EXPECT_EQ(gray.channels, 1u);
}

// The library's reason reaches the record, with the file's name.
TEST(JpegReader, BrokenHeaderIsCode3WithItsText) {
  imgtest::TempFile f("text.jpg", "not a jpeg at all, just text");
  const ErrorChain e = getJPEGInfo(f.path(), nullptr);
  EXPECT_EQ(e.getCode(), ZUtils::kImgFormatError);
  EXPECT_EQ(std::string(e.head()->message),
            std::string("JPEG file \"") + f.path() + "\" cannot be decoded: Not a JPEG file: starts with 0x6e 0x6f");
  imgtest::TempFile empty("empty.jpg", "");
  imgtest::RecordingReceiver rec;
  EXPECT_EQ(loadJPEG(empty.path(), &rec, nullptr).getCode(), ZUtils::kImgFormatError);
}

}  // namespace
