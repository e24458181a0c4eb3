// PNG and JPEG cases beyond the manifest's: files too short for a signature,
// what the information functions and the loaders' copies report.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

TEST(JpegReader, BrokenHeaderIsCode3WithItsText) {
  imgtest::TempFile f("text.jpg", "not a jpeg at all, just text");
  const ErrorChain e = getJPEGInfo(f.path(), nullptr);
  EXPECT_EQ(e.getCode(), ZUtils::kImgFormatError);
  EXPECT_STREQ(e.head()->message, "error in file format");
  imgtest::TempFile empty("empty.jpg", "");
  imgtest::RecordingReceiver rec;
  EXPECT_EQ(loadJPEG(empty.path(), &rec, nullptr).getCode(), ZUtils::kImgFormatError);
}

}  // namespace
