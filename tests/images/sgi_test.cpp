// The SGI reader on small hand-made files: short headers, run-length rows
// that end early or run past the row, and the row order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/image_errors.h"
#include "images/sgi_reader.h"
#include "tests/images/byte_builder.h"
#include "tests/images/image_test_support.h"

namespace {

imgtest::Bytes header(int storage, int bytesPerSample, int xsize, int ysize, int zsize) {
  imgtest::Bytes b;
  b.be16(474).u8(storage).u8(bytesPerSample).be16(3).be16(xsize).be16(ysize).be16(zsize);
  return b.padTo(512);
}

// A gray run-length file of width 4 whose rows (bottom first) are the given
// encoded bytes.
std::string grayRle(const std::vector<std::string>& rows) {
  imgtest::Bytes b = header(1, 1, 4, static_cast<int>(rows.size()), 1);
  uint32_t offset = 512 + 8 * static_cast<uint32_t>(rows.size());
  for (const std::string& r : rows) {
    b.be32(offset);
    offset += static_cast<uint32_t>(r.size());
  }
  for (const std::string& r : rows) b.be32(static_cast<uint32_t>(r.size()));
  for (const std::string& r : rows) b.text(r);
  return b.str();
}

uint32_t gray(uint32_t v) { return 0xFF000000u | v * 0x010101u; }

// A header that is not all there is refused by both functions before any
// field of it is used.
TEST(SgiReader, ShortHeaderIsAFormatError) {
  for (size_t size : {size_t(0), size_t(2), size_t(12), size_t(511)}) {
    imgtest::TempFile f("s.sgi", header(0, 1, 2, 2, 1).str().substr(0, size));
    ImageFileInfo info;
    EXPECT_EQ(getSGIInfo(f.path(), &info).getCode(), ZUtils::kImgFormatError) << size;
    imgtest::RecordingReceiver rec;
    EXPECT_EQ(loadSGI(f.path(), &rec, nullptr).getCode(), ZUtils::kImgFormatError) << size;
    EXPECT_EQ(rec.setSizeCalls, 0) << size;
  }
}

// A literal packet of 6 samples in a row of 4, and a run of 9: the row keeps
// its first 4 values and nothing is written beyond it.
TEST(SgiReader, PacketsLongerThanTheRowStopAtItsEnd) {
  const std::string literal = std::string("\x86") + "\x0A\x0B\x0C\x0D\x0E\x0F" + std::string(1, '\0');
  const std::string run = std::string("\x09\x33") + std::string(1, '\0');
  imgtest::TempFile f("o.sgi", grayRle({literal, run}));
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadSGI(f.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.outOfBounds, 0);
  EXPECT_EQ(rec.argbAt(0, 1), gray(0x0A));  // the file's first row is the bitmap's last
  EXPECT_EQ(rec.argbAt(3, 1), gray(0x0D));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(rec.argbAt(x, 0), gray(0x33)) << x;
}

// A row that ends at once: on the first row the cleared buffer gives black,
// on a later row the earlier row's values repeat.
TEST(SgiReader, EmptyRowsRepeatTheRowBefore) {
  const std::string end(1, '\0');
  imgtest::TempFile f("e.sgi", grayRle({end, std::string("\x04\x21") + end, end}));
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadSGI(f.path(), &rec, nullptr).getCode(), 0);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(rec.argbAt(x, 2), gray(0)) << x;
    EXPECT_EQ(rec.argbAt(x, 1), gray(0x21)) << x;
    EXPECT_EQ(rec.argbAt(x, 0), gray(0x21)) << x;
  }
}

// Two-byte samples keep their high byte; the run count stays one byte.
TEST(SgiReader, TwoByteSamplesInRuns) {
  imgtest::Bytes b = header(1, 2, 4, 1, 1);
  b.be32(520).be32(6);
  b.u8(0x04).be16(0x1234).u8(0);
  imgtest::TempFile f("t.sgi", b.str());
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadSGI(f.path(), &rec, nullptr).getCode(), 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(rec.argbAt(x, 0), gray(0x12)) << x;
}

// Verbatim RGBA: channel planes one after the other, bottom row first.
TEST(SgiReader, VerbatimChannelPlanes) {
  imgtest::Bytes b = header(0, 1, 2, 2, 4);
  const unsigned planes[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  for (const auto& plane : planes)
    for (unsigned v : plane) b.u8(v);
  imgtest::TempFile f("v.sgi", b.str());
  imgtest::RecordingReceiver rec;
  ImageFileInfo info;
  ASSERT_EQ(loadSGI(f.path(), &rec, &info).getCode(), 0);
  EXPECT_EQ(info.bitsPerPixel, 32u);
  EXPECT_EQ(info.channels, 4u);
  EXPECT_EQ(rec.argbAt(0, 1), 0x0D010509u);
  EXPECT_EQ(rec.argbAt(1, 0), 0x1004080Cu);
}

}  // namespace
