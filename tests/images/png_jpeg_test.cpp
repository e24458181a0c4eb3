// PNG and JPEG cases beyond the manifest's: files too short for a signature,
// what the information functions and the loaders' copies report.

#include <gtest/gtest.h>

#include <string>

#include "images/image_errors.h"
#include "images/jpeg_reader.h"
#include "images/png_reader.h"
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
