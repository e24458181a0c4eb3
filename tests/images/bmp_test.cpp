// The BMP reader on small hand-made bitmaps: row order, palettes after
// headers of any size, and sizes the bitmap or its rows cannot hold.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "images/bmp_reader.h"
#include "images/image_errors.h"
#include "tests/images/byte_builder.h"
#include "tests/images/image_test_support.h"

namespace {

struct Layout {
  int32_t width, height;
  int bits;
  uint32_t headerSize = 40;
  uint32_t coloursUsed = 0;
};

// Headers, then paletteEntries palette entries (entry k = k, 2k, 3k,
// reserved 0x80 + k), then the pixel bytes.
std::string bitmap(const Layout& l, int paletteEntries, const std::string& pixels) {
  const uint32_t offset = 14 + l.headerSize + 4 * paletteEntries;
  imgtest::Bytes b;
  b.text("BM").le32(offset + static_cast<uint32_t>(pixels.size())).le32(0).le32(offset);
  b.le32(l.headerSize).le32(static_cast<uint32_t>(l.width)).le32(static_cast<uint32_t>(l.height)).le16(1).le16(l.bits);
  b.le32(0).le32(0).le32(0).le32(0).le32(l.coloursUsed).le32(0);
  b.padTo(14 + l.headerSize);
  for (int k = 0; k < paletteEntries; ++k) b.u8(3 * k).u8(2 * k).u8(k).u8(0x80 + k);
  return b.text(pixels).str();
}

uint32_t entry(uint32_t k) { return (0x80 + k) << 24 | k << 16 | (2 * k) << 8 | 3 * k; }

// Rows stored top first (negative height) load into a bitmap of the true
// height, the first stored row at the top.
TEST(BmpReader, TopDownRowsLoad) {
  const std::string rows = std::string("\x01\x02\x03\x00", 4) + std::string("\x04\x05\x06\x00", 4);
  imgtest::TempFile f("t.bmp", bitmap({1, -2, 24}, 0, rows));
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadBMP(f.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.height, 2);
  EXPECT_EQ(rec.argbAt(0, 0), 0xFF030201u);
  EXPECT_EQ(rec.argbAt(0, 1), 0xFF060504u);
}

// The palette follows the information header whatever its size: a 124-byte
// header (as common writers make) must not shift the colours.
TEST(BmpReader, PaletteFollowsALongHeader) {
  Layout l{2, 1, 8};
  l.headerSize = 124;
  imgtest::TempFile f("p.bmp", bitmap(l, 256, std::string("\x05\x07\x00\x00", 4)));
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadBMP(f.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.argbAt(0, 0), entry(5));
  EXPECT_EQ(rec.argbAt(1, 0), entry(7));
}

// At most 256 entries are read whatever colours-used says; entries it does
// not cover are 0.
TEST(BmpReader, PaletteCounts) {
  Layout many{2, 1, 8};
  many.coloursUsed = 1000;
  imgtest::TempFile f("m.bmp", bitmap(many, 256, std::string("\xFF\x01\x00\x00", 4)));
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadBMP(f.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.argbAt(0, 0), entry(255));
  Layout few{2, 1, 8};
  few.coloursUsed = 2;
  imgtest::TempFile g("f.bmp", bitmap(few, 2, std::string("\x01\x09\x00\x00", 4)));
  imgtest::RecordingReceiver rec2;
  ASSERT_EQ(loadBMP(g.path(), &rec2, nullptr).getCode(), 0);
  EXPECT_EQ(rec2.argbAt(0, 0), entry(1));
  EXPECT_EQ(rec2.argbAt(1, 0), 0u);
}

// 1- and 4-bit rows: the leftmost pixel in the high bits, rows padded to 4 bytes.
TEST(BmpReader, SubBytePixels) {
  imgtest::TempFile one("1.bmp", bitmap({9, 1, 1}, 2, std::string("\x80\x80\x00\x00", 4)));
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadBMP(one.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.argbAt(0, 0), entry(1));
  EXPECT_EQ(rec.argbAt(1, 0), entry(0));
  EXPECT_EQ(rec.argbAt(8, 0), entry(1));
  imgtest::TempFile four("4.bmp", bitmap({3, 1, 4}, 16, std::string("\x12\x30\x00\x00", 4)));
  imgtest::RecordingReceiver rec4;
  ASSERT_EQ(loadBMP(four.path(), &rec4, nullptr).getCode(), 0);
  EXPECT_EQ(rec4.argbAt(0, 0), entry(1));
  EXPECT_EQ(rec4.argbAt(1, 0), entry(2));
  EXPECT_EQ(rec4.argbAt(2, 0), entry(3));
}

// Sizes no bitmap can take, even from a bitmap that takes any size: no
// width, a height without a positive counterpart, a row too long to count.
TEST(BmpReader, SizesThatCannotLoad) {
  struct Case {
    Layout layout;
    int code;
  } cases[] = {{{0, 2, 24}, ZUtils::kImgFormatError},
               {{-3, 2, 24}, ZUtils::kImgFormatError},
               {{2, INT_MIN, 24}, ZUtils::kImgFormatError},
               {{INT_MAX, 1, 24}, ZUtils::kImgNoMemory}};
  for (const Case& c : cases) {
    imgtest::TempFile f("s.bmp", bitmap(c.layout, 0, std::string(64, '\x01')));
    imgtest::CountingReceiver rec;
    EXPECT_EQ(loadBMP(f.path(), &rec, nullptr).getCode(), c.code) << c.layout.width << "x" << c.layout.height;
    EXPECT_EQ(rec.pixelCalls, 0);
  }
}

// The information function reports the low 16 bits of the size, signed.
TEST(BmpReader, InformationKeepsSixteenBits) {
  imgtest::TempFile f("w.bmp", bitmap({40000, -3, 24}, 0, ""));
  ImageFileInfo info;
  ASSERT_EQ(getBMPInfo(f.path(), &info).getCode(), 0);
  EXPECT_EQ(static_cast<int32_t>(info.width), 40000 - 65536);
  EXPECT_EQ(static_cast<int32_t>(info.height), -3);
  EXPECT_EQ(info.channels, 3u);
}

}  // namespace
