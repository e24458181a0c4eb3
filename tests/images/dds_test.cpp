// DDS decoding on small hand-made files: channel masks, block palettes,
// sizes a bitmap cannot take, and the result codes of the row functions.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "images/dds_reader.h"
#include "images/image_errors.h"
#include "tests/images/byte_builder.h"
#include "tests/images/image_test_support.h"

namespace {

struct Format {
  uint32_t flags;
  const char* fourCC;  // or null
  uint32_t bits, red, green, blue, alpha;
};

imgtest::Bytes header(uint32_t width, uint32_t height, const Format& f) {
  imgtest::Bytes b;
  b.text("DDS ").le32(124).le32(0x1007).le32(height).le32(width).padTo(76);
  b.le32(32).le32(f.flags);
  if (f.fourCC)
    b.text(f.fourCC);
  else
    b.le32(0);
  b.le32(f.bits).le32(f.red).le32(f.green).le32(f.blue).le32(f.alpha);
  return b.padTo(128);
}

// A mask of 0 contributes 0, never 0 times an infinite scale.
TEST(DdsReader, EmptyMasksGiveZero) {
  imgtest::Bytes b = header(1, 1, {0x41, nullptr, 32, 0x00FF0000, 0x0000FF00, 0, 0});
  b.le32(0xFFFFFFFFu);
  imgtest::TempFile f("m.dds", b.str());
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadDDS(f.path(), &rec, nullptr).getCode(), 0);
  const float* p = rec.rgbaAt(0, 0);
  EXPECT_FLOAT_EQ(p[0], 1.0f);
  EXPECT_FLOAT_EQ(p[1], 1.0f);
  EXPECT_EQ(p[2], 0.0f);
  EXPECT_EQ(p[3], 0.0f);
}

// A luminance image: grey in all three colours; alpha stays 1 without an
// alpha flag.
TEST(DdsReader, Luminance16) {
  imgtest::Bytes b = header(2, 1, {0x20000, nullptr, 16, 0xFFFF, 0, 0, 0});
  b.le16(0xFFFF).le16(0x8000);
  imgtest::TempFile f("l.dds", b.str());
  imgtest::RecordingReceiver rec;
  ImageFileInfo info;
  ASSERT_EQ(loadDDS(f.path(), &rec, &info).getCode(), 0);
  EXPECT_EQ(info.channels, 1u);
  EXPECT_EQ(info.bytesPerPixel, 16u);
  EXPECT_FLOAT_EQ(rec.rgbaAt(0, 0)[2], 1.0f);
  EXPECT_FLOAT_EQ(rec.rgbaAt(1, 0)[1], 32768.0f / 65535.0f);
  EXPECT_FLOAT_EQ(rec.rgbaAt(1, 0)[3], 1.0f);
}

// Width 5 in DXT1: two blocks a row, the second storing column 4 only;
// c0 <= c1 gives the three-colour palette with transparent black.
TEST(DdsReader, Bc1EdgesAndThreeColours) {
  imgtest::Bytes b = header(5, 1, {0x4, "DXT1", 0, 0, 0, 0, 0});
  b.le16(0xF800).le16(0x001F).le32(0x000000E4u);  // c0 > c1: indices 0, 1, 2, 3 in row 0
  b.le16(0x001F).le16(0xF800).le32(0x00000003u);  // c0 <= c1: index 3
  imgtest::TempFile f("b.dds", b.str());
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadDDS(f.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.writtenCount(), 5u);
  EXPECT_FLOAT_EQ(rec.rgbaAt(0, 0)[0], 1.0f);
  EXPECT_FLOAT_EQ(rec.rgbaAt(2, 0)[0], 2.0f * 0.33333334f);
  EXPECT_FLOAT_EQ(rec.rgbaAt(3, 0)[2], 2.0f * 0.33333334f);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rec.rgbaAt(4, 0)[k], 0.0f) << k;
}

// Premultiplied DXT2: colour divided by the alpha when it is above 1e-6.
TEST(DdsReader, PremultipliedColourIsDivided) {
  imgtest::Bytes b = header(2, 1, {0x4, "DXT2", 0, 0, 0, 0, 0});
  b.le16(0x0087).le16(0).le16(0).le16(0);  // explicit alpha: 7/15 at (0,0), 8/15 at (1,0)
  b.le16(0x7800).le16(0x7800).le32(0);     // one red, index 0 everywhere
  imgtest::TempFile f("p.dds", b.str());
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadDDS(f.path(), &rec, nullptr).getCode(), 0);
  const float red = static_cast<float>(0x7800) * (1.0f / 63488.0f);
  EXPECT_FLOAT_EQ(rec.rgbaAt(0, 0)[3], 7 * 0.06666667f);
  EXPECT_FLOAT_EQ(rec.rgbaAt(0, 0)[0], red / (7 * 0.06666667f));
  EXPECT_FLOAT_EQ(rec.rgbaAt(1, 0)[0], red / (8 * 0.06666667f));
}

// Sizes: 0 is an empty image; above INT_MAX no bitmap can be sized, but the
// information function still reports the header.
TEST(DdsReader, Sizes) {
  const Format rgba{0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
  imgtest::TempFile empty("e.dds", header(0, 7, rgba).str());
  imgtest::RecordingReceiver rec;
  EXPECT_EQ(loadDDS(empty.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.width, 0);
  EXPECT_EQ(rec.height, 7);
  // No columns: nothing is read however many rows the header declares, in
  // every decoder (the rows are not walked one by one).
  const Format noColumns[] = {
      rgba, {0x4, "DXT1", 0, 0, 0, 0, 0}, {0x4, "DXT5", 0, 0, 0, 0, 0}, {0x4, nullptr, 0, 0, 0, 0, 0}};
  for (const Format& f : noColumns) {
    std::string bytes = header(0, uint32_t(INT_MAX), f).str();
    if (!f.fourCC) bytes[84] = 116;  // 32-bit float RGBA
    imgtest::TempFile tall("t.dds", bytes);
    imgtest::RecordingReceiver r;
    EXPECT_EQ(loadDDS(tall.path(), &r, nullptr).getCode(), 0) << (f.fourCC ? f.fourCC : "masks or float");
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, INT_MAX);
  }
  imgtest::TempFile huge("h.dds", header(uint32_t(INT_MAX) + 1u, 1, rgba).str());
  imgtest::CountingReceiver any;
  EXPECT_EQ(loadDDS(huge.path(), &any, nullptr).getCode(), ZUtils::kImgNotSupported);
  EXPECT_EQ(any.width, -1) << "the bitmap was sized";
  ImageFileInfo info;
  EXPECT_EQ(getDDSInfo(huge.path(), &info).getCode(), 0);
  EXPECT_EQ(info.width, uint32_t(INT_MAX) + 1u);
}

// The reader's codes as the row reports them: a refused bitmap is an
// internal error, an unknown FourCC unsupported, a short file a format error.
TEST(DdsReader, ResultCodes) {
  imgtest::TempFile dxt("d.dds", header(4, 4, {0x4, "DXT5", 0, 0, 0, 0, 0}).fill(16).str());
  imgtest::FailingReceiver refusing;
  EXPECT_EQ(loadDDS(dxt.path(), &refusing, nullptr).getCode(), ZUtils::kImgInternalError);
  imgtest::TempFile other("o.dds", header(4, 4, {0x4, "ATI2", 0, 0, 0, 0, 0}).fill(16).str());
  imgtest::RecordingReceiver rec;
  EXPECT_EQ(loadDDS(other.path(), &rec, nullptr).getCode(), ZUtils::kImgNotSupported);
  EXPECT_EQ(rec.setSizeCalls, 0);
  imgtest::TempFile cut("c.dds", header(4, 4, {0x4, "DXT5", 0, 0, 0, 0, 0}).fill(15).str());
  imgtest::RecordingReceiver rec2;
  EXPECT_EQ(loadDDS(cut.path(), &rec2, nullptr).getCode(), ZUtils::kImgFormatError);
  EXPECT_EQ(readDdsImage(nullptr, nullptr, nullptr), kDdsNoStreamOrMemory);
}

}  // namespace
