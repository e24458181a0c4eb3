// The Radiance reader on small hand-made pictures: resolution lines, flat and
// run-length scanlines, and the messages on standard error.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "images/hdr_reader.h"
#include "images/image_errors.h"
#include "tests/images/byte_builder.h"
#include "tests/images/image_test_support.h"

namespace {

std::string picture(const std::string& resolution, const std::string& pixels) {
  return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + resolution + "\n" + pixels;
}

struct ResolutionCase {
  const char* line;
  int info;  // information function's code
  int load;  // loader's code with enough flat pixels for a small picture
  int width, height;
};

class HdrResolution : public testing::TestWithParam<ResolutionCase> {};

// Both orders are read as height, then width; a size the row buffer cannot
// count, or none at all, is refused before the bitmap is asked for.
TEST_P(HdrResolution, GivesSizeOrFormatError) {
  const ResolutionCase& c = GetParam();
  imgtest::TempFile f("r.hdr", picture(c.line, std::string(4 * 6, '\x01')));
  ImageFileInfo info;
  EXPECT_EQ(getHDRInfo(f.path(), &info).getCode(), c.info);
  imgtest::CountingReceiver rec;
  testing::internal::CaptureStderr();
  const ErrorChain r = loadHDR(f.path(), &rec, nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.getCode(), c.load);
  EXPECT_EQ(rec.outOfBounds, 0);
  if (c.info == 0) {
    EXPECT_EQ(info.width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(info.height, static_cast<uint32_t>(c.height));
    EXPECT_EQ(info.bytesPerPixel, 16u);
  } else {
    EXPECT_EQ(rec.pixelCalls, 0);
    EXPECT_EQ(rec.width, -1) << "the bitmap was sized";
    EXPECT_NE(err.find("RGBE bad file format: missing image size specifier"), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HdrResolution,
    testing::Values(ResolutionCase{"-Y 2 +X 3", 0, 0, 3, 2}, ResolutionCase{"+X 3 -Y 2", 0, 0, 2, 3},
                    ResolutionCase{"+Y 1 -X 6", 0, 0, 6, 1}, ResolutionCase{"-Y 0 +X 3", 2, 3, 0, 0},
                    ResolutionCase{"-Y 2 +X 0", 2, 3, 0, 0}, ResolutionCase{"-Y 2 +X -4", 2, 3, 0, 0},
                    ResolutionCase{"-Y -1 +X 4", 2, 3, 0, 0}, ResolutionCase{"-Y 1 +X 715827883", 2, 3, 0, 0},
                    ResolutionCase{"Q 2 W 2", 2, 3, 0, 0}));

// The widest row the buffer can count is still a size: the bitmap decides.
TEST(HdrReader, WidestCountableRowIsASize) {
  imgtest::TempFile f("w.hdr", picture("-Y 1 +X " + std::to_string(INT_MAX / 3), ""));
  ImageFileInfo info;
  EXPECT_EQ(getHDRInfo(f.path(), &info).getCode(), 0);
  EXPECT_EQ(info.width, static_cast<uint32_t>(INT_MAX / 3));
  imgtest::FailingReceiver refusing;
  EXPECT_EQ(loadHDR(f.path(), &refusing, nullptr).getCode(), ZUtils::kImgNoMemory);
}

// A run-length scanline that names another width fails with its message,
// after the rows before it were delivered.
TEST(HdrReader, WrongScanlineWidthIsReported) {
  imgtest::Bytes rows;
  for (int x = 0; x < 8; ++x) rows.u8(128).u8(0).u8(0).u8(129);  // width 8 is run-length capable: 128 != 2
  rows.u8(2).u8(2).be16(1000);
  imgtest::TempFile f("s.hdr", picture("-Y 2 +X 8", rows.str()));
  imgtest::RecordingReceiver rec;
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadHDR(f.path(), &rec, nullptr).getCode(), ZUtils::kImgReadError);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("RGBE bad file format: wrong scanline width"), std::string::npos) << err;
  EXPECT_EQ(rec.writtenCount(), 8u);
  EXPECT_FLOAT_EQ(rec.rgbaAt(7, 0)[0], 1.0f);
  EXPECT_FLOAT_EQ(rec.rgbaAt(7, 0)[3], 1.0f);
}

// Runs, literals, a zero count and a run past the section, one scanline of 8.
TEST(HdrReader, RunLengthSections) {
  auto scanline = [](unsigned redCount) {
    imgtest::Bytes b;
    b.u8(2).u8(2).be16(8);
    b.u8(redCount).u8(64);                        // red: a run of 8 (or damage)
    b.u8(3).u8(1).u8(2).u8(3).u8(128 + 5).u8(9);  // green: 3 literals, a run of 5
    b.u8(128 + 8).u8(0);                          // blue
    b.u8(128 + 8).u8(130);                        // exponent: 2^-6
    return picture("-Y 1 +X 8", b.str());
  };
  imgtest::TempFile good("g.hdr", scanline(128 + 8));
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadHDR(good.path(), &rec, nullptr).getCode(), 0);
  EXPECT_FLOAT_EQ(rec.rgbaAt(0, 0)[0], 1.0f);
  EXPECT_FLOAT_EQ(rec.rgbaAt(2, 0)[1], 3.0f / 64);
  EXPECT_FLOAT_EQ(rec.rgbaAt(7, 0)[1], 9.0f / 64);
  for (unsigned damaged : {0u, 128u + 9u, 9u}) {
    imgtest::TempFile bad("b.hdr", scanline(damaged));
    imgtest::RecordingReceiver r;
    testing::internal::CaptureStderr();
    EXPECT_EQ(loadHDR(bad.path(), &r, nullptr).getCode(), ZUtils::kImgReadError) << damaged;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad scanline data"), std::string::npos) << damaged << ": " << err;
    EXPECT_EQ(r.writtenCount(), 0u);
  }
}

struct TruncationCase {
  const char* what;
  std::string bytes;
  int info, load;
};

// A picture that ends early says so, wherever it ends: the end of a file
// sets no errno, and the message must not read "Success".
TEST(HdrReader, TruncatedPictureSaysTheFileEndsEarly) {
  imgtest::Bytes runStart;
  runStart.u8(2).u8(2).be16(8).u8(128 + 8).u8(64).u8(3).u8(1);  // a literal of 3 that ends after 1
  const TruncationCase cases[] = {
      {"inside the header", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", 2, 3},
      {"before the resolution line", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n", 2, 3},
      {"inside a flat scanline", picture("-Y 2 +X 3", std::string(4 * 4, '\x01')), 0, 2},
      {"before a scanline's first pixel", picture("-Y 1 +X 8", "\x01\x01"), 0, 2},
      {"inside a run-length section", picture("-Y 1 +X 8", runStart.str()), 0, 2},
      {"between a count and its value", picture("-Y 1 +X 8", runStart.str().substr(0, 5)), 0, 2},
  };
  for (const TruncationCase& c : cases) {
    imgtest::TempFile f("t.hdr", c.bytes);
    imgtest::RecordingReceiver rec;
    errno = 0;
    testing::internal::CaptureStderr();
    const int info = getHDRInfo(f.path(), nullptr).getCode();
    const int load = loadHDR(f.path(), &rec, nullptr).getCode();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(info, c.info) << c.what;
    EXPECT_EQ(load, c.load) << c.what;
    EXPECT_NE(err.find("RGBE read error: unexpected end of file\n"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(err.find("Success"), std::string::npos) << c.what << ": " << err;
  }
}

}  // namespace
