// The Targa reader on small hand-made files: row placement, run-length
// packets, colour maps, and sizes with nothing inside the bitmap.

#include <gtest/gtest.h>

#include <string>

#include "images/image_errors.h"
#include "images/tga_reader.h"
#include "tests/images/byte_builder.h"
#include "tests/images/image_test_support.h"

namespace {

struct Header {
  int type;
  int width, height;
  int depth;
  int descriptor = 0;
  int mapType = 0, mapFirst = 0, mapLength = 0, mapBits = 0;
  int idLength = 0;
};

imgtest::Bytes header(const Header& h) {
  imgtest::Bytes b;
  b.u8(h.idLength).u8(h.mapType).u8(h.type).le16(h.mapFirst).le16(h.mapLength).u8(h.mapBits);
  b.le16(0).le16(0).le16(static_cast<unsigned>(h.width)).le16(static_cast<unsigned>(h.height)).u8(h.depth);
  return b.u8(h.descriptor).fill(static_cast<size_t>(h.idLength), 0xEE);
}

// Gray 2 x 2: stored 1, 2 / 3, 4 placed by the two descriptor bits.
TEST(TgaReader, DescriptorPlacesRowsAndColumns) {
  struct Case {
    int descriptor;
    uint32_t topLeft, topRight, bottomLeft;
  } cases[] = {{0x00, 3, 4, 1}, {0x20, 1, 2, 3}, {0x10, 4, 3, 2}, {0x30, 2, 1, 4}};
  for (const Case& c : cases) {
    Header h{3, 2, 2, 8};
    h.descriptor = c.descriptor;
    imgtest::Bytes b = header(h);
    b.u8(1).u8(2).u8(3).u8(4);
    imgtest::TempFile f("d.tga", b.str());
    imgtest::RecordingReceiver rec;
    ASSERT_EQ(loadTGA(f.path(), &rec, nullptr).getCode(), 0) << c.descriptor;
    EXPECT_EQ(rec.argbAt(0, 0), 0xFF000000u | c.topLeft * 0x010101u) << c.descriptor;
    EXPECT_EQ(rec.argbAt(1, 0), 0xFF000000u | c.topRight * 0x010101u) << c.descriptor;
    EXPECT_EQ(rec.argbAt(0, 1), 0xFF000000u | c.bottomLeft * 0x010101u) << c.descriptor;
  }
}

// A run-length image of no width or height writes nothing, from a bitmap
// that takes any size; a negative size neither.
TEST(TgaReader, EmptyOrNegativeSizesWriteNothing) {
  for (int type : {3, 11}) {
    for (auto size : {std::make_pair(0, 3), std::make_pair(3, 0), std::make_pair(-2, -2), std::make_pair(-1, 4)}) {
      imgtest::Bytes b = header({type, size.first, size.second, 8});
      for (int k = 0; k < 8; ++k) b.u8(0x83).u8(0x55);
      imgtest::TempFile f("e.tga", b.str());
      imgtest::CountingReceiver rec;
      EXPECT_EQ(loadTGA(f.path(), &rec, nullptr).getCode(), 0) << type << " " << size.first << "x" << size.second;
      EXPECT_EQ(rec.pixelCalls, 0) << type << " " << size.first << "x" << size.second;
    }
  }
}

// Packets run across rows; once the image is full the rest is ignored.
TEST(TgaReader, RunLengthPacketsCrossRows) {
  Header h{11, 3, 2, 8};
  h.descriptor = 0x20;
  imgtest::Bytes b = header(h);
  b.u8(0x83).u8(7).u8(0x03).u8(1).u8(2).u8(3).u8(4);
  imgtest::TempFile f("r.tga", b.str());
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadTGA(f.path(), &rec, nullptr).getCode(), 0);
  const uint32_t want[2][3] = {{7, 7, 7}, {7, 1, 2}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(rec.argbAt(x, y), 0xFF000000u | want[y][x] * 0x010101u) << x << "," << y;
}

// Colour-mapped: a first index skips entries' bytes, indices beyond the map
// give 0, and the load reports the entry size.
TEST(TgaReader, ColourMapIndices) {
  Header h{1, 4, 1, 8};
  h.descriptor = 0x20;
  h.mapType = 1;
  h.mapFirst = 1;
  h.mapLength = 2;
  h.mapBits = 24;
  imgtest::Bytes b = header(h);
  b.u8(9).u8(9).u8(9);                                      // skipped: first index 1
  b.u8(0x10).u8(0x20).u8(0x30).u8(0x40).u8(0x50).u8(0x60);  // entries 0 and 1
  b.u8(0).u8(1).u8(2).u8(255);
  imgtest::TempFile f("m.tga", b.str());
  imgtest::RecordingReceiver rec;
  ImageFileInfo info;
  ASSERT_EQ(loadTGA(f.path(), &rec, &info).getCode(), 0);
  EXPECT_EQ(rec.argbAt(0, 0), 0xFF302010u);
  EXPECT_EQ(rec.argbAt(1, 0), 0xFF605040u);
  EXPECT_EQ(rec.argbAt(2, 0), 0u);
  EXPECT_EQ(rec.argbAt(3, 0), 0u);
  EXPECT_EQ(info.bitsPerPixel, 24u);
  EXPECT_EQ(info.channels, 3u);
}

// Deep values (a depth byte of 255 is 31 bytes a pixel) are read whole and
// give 0; so do map entries that deep.
TEST(TgaReader, DeepValuesAreReadWhole) {
  Header h{10, 2, 1, 255};
  imgtest::Bytes b = header(h);
  b.u8(0x81).fill(31, 0xAB);
  imgtest::TempFile f("p.tga", b.str());
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadTGA(f.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.writtenCount(), 2u);
  EXPECT_EQ(rec.argbAt(1, 0), 0u);
  Header m{1, 1, 1, 8};
  m.mapType = 1;
  m.mapLength = 1;
  m.mapBits = 255;
  imgtest::Bytes mb = header(m);
  mb.fill(31, 0xCD).u8(0);
  imgtest::TempFile g("q.tga", mb.str());
  imgtest::RecordingReceiver rec2;
  ASSERT_EQ(loadTGA(g.path(), &rec2, nullptr).getCode(), 0);
  EXPECT_EQ(rec2.argbAt(0, 0), 0u);
}

TEST(TgaReader, PixelValues) {
  const unsigned char bytes[4] = {0x10, 0x20, 0x30, 0x40};
  EXPECT_EQ(tgaPixel(bytes, 1, nullptr), 0xFF101010u);
  EXPECT_EQ(tgaPixel(bytes, 2, nullptr), 0u);
  EXPECT_EQ(tgaPixel(bytes, 3, nullptr), 0xFF302010u);
  EXPECT_EQ(tgaPixel(bytes, 4, nullptr), 0x40302010u);
  const uint32_t map[3] = {1, 2, 3};
  const unsigned char index[2] = {2, 0};
  EXPECT_EQ(tgaPixel(index, 2, map, 3), 3u);
  EXPECT_EQ(tgaPixel(index, 5, map, 3), 0u);
}

}  // namespace
