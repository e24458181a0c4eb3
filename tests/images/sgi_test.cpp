// The SGI reader on small hand-made files (short headers, run-length rows
// that end early or run past the row, the row order) and on a 16-bit
// run-length file from netpbm's writer (tests/images/data).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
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
std::string grayRle(const std::vector<std::string>& rows, int bytesPerSample = 1) {
  imgtest::Bytes b = header(1, bytesPerSample, 4, static_cast<int>(rows.size()), 1);
  uint32_t offset = 512 + 8 * static_cast<uint32_t>(rows.size());
  for (const std::string& r : rows) {
    b.be32(offset);
    offset += static_cast<uint32_t>(r.size());
  }
  for (const std::string& r : rows) b.be32(static_cast<uint32_t>(r.size()));
  for (const std::string& r : rows) b.text(r);
  return b.str();
}

// A run-length row of one-byte units, and one of 16-bit big-endian units.
std::string bytes(std::initializer_list<unsigned> units) {
  imgtest::Bytes b;
  for (unsigned u : units) b.u8(u);
  return b.str();
}
std::string words(std::initializer_list<unsigned> units) {
  imgtest::Bytes b;
  for (unsigned u : units) b.be16(u);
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

struct RleCase {
  const char* what;
  int bytesPerSample;
  std::vector<std::string> rows;                  // encoded, bottom first
  std::vector<std::vector<uint32_t>> grayValues;  // what each row delivers, bottom first
};

// Packets that run past the row's end keep the row's first 4 values and
// write nothing beyond it; data that ends inside a unit keeps what came
// before. With two bytes a sample every unit is a 16-bit word, the count
// words included.
TEST(SgiReader, RunLengthRowsStayInsideTheirRow) {
  const RleCase cases[] = {
      {"one byte: a literal of 6 and a run of 9",
       1,
       {bytes({0x86, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0}), bytes({0x09, 0x33, 0})},
       {{0x0A, 0x0B, 0x0C, 0x0D}, {0x33, 0x33, 0x33, 0x33}}},
      {"two bytes: a literal of 6 and a run of 9",
       2,
       {words({0x0086, 0x0A01, 0x0B02, 0x0C03, 0x0D04, 0x0E05, 0x0F06, 0}), words({0x0009, 0x3344, 0})},
       {{0x0A, 0x0B, 0x0C, 0x0D}, {0x33, 0x33, 0x33, 0x33}}},
      {"two bytes: a literal of 127 in a row of 4, then no end word",
       2,
       {words({0x00FF, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555})},
       {{0x11, 0x22, 0x33, 0x44}}},
      {"two bytes: a count word's high byte is not part of the count",
       2,
       {words({0xFF03, 0x7777, 0x8081, 0x9999, 0})},
       {{0x77, 0x77, 0x77, 0x99}}},
      {"two bytes: the file ends inside a literal's second sample",
       2,
       {words({0x0004, 0x5566, 0}), words({0x0084, 0x1111}) + bytes({0x22})},
       {{0x55, 0x55, 0x55, 0x55}, {0x11, 0x55, 0x55, 0x55}}},
      {"two bytes: the file ends inside a count word",
       2,
       {words({0x0004, 0x5566, 0}), bytes({0x00})},
       {{0x55, 0x55, 0x55, 0x55}, {0x55, 0x55, 0x55, 0x55}}},
  };
  for (const RleCase& c : cases) {
    imgtest::TempFile f("o.sgi", grayRle(c.rows, c.bytesPerSample));
    imgtest::RecordingReceiver rec;
    ASSERT_EQ(loadSGI(f.path(), &rec, nullptr).getCode(), 0) << c.what;
    EXPECT_EQ(rec.outOfBounds, 0) << c.what;
    EXPECT_EQ(rec.writtenCount(), 4 * c.rows.size()) << c.what;
    const int height = static_cast<int>(c.rows.size());
    for (int r = 0; r < height; ++r)
      for (int x = 0; x < 4; ++x)  // the file's first row is the bitmap's last
        EXPECT_EQ(rec.argbAt(x, height - 1 - r), gray(c.grayValues[r][x])) << c.what << ": row " << r << ", x " << x;
  }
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

// The RGB samples of a 16-bit PPM (maxval 65535) of this size, in file
// order; empty when the file is not one.
std::vector<uint16_t> ppmSamples(const std::string& ppm, int width, int height) {
  const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
  std::vector<uint16_t> out;
  if (ppm.compare(0, head.size(), head) != 0 || ppm.size() != head.size() + size_t(width) * height * 6) return out;
  for (size_t i = head.size(); i < ppm.size(); i += 2)
    out.push_back(
        static_cast<uint16_t>(static_cast<unsigned char>(ppm[i]) << 8 | static_cast<unsigned char>(ppm[i + 1])));
  return out;
}

// netpbm's pnmtosgi -rle on a 16-bit PPM of runs and literals: every pixel
// arrives as the high bytes of the source's samples, top row first.
TEST(SgiReader, SixteenBitRunLengthFileFromNetpbm) {
  const std::string data = std::string(ZARN_SOURCE_DIR) + "/tests/images/data/";
  const int width = 9, height = 3;
  const std::vector<uint16_t> source = ppmSamples(imgtest::readFileBytes(data + "sgi_rgb16_rle.ppm"), width, height);
  ASSERT_EQ(source.size(), size_t(width) * height * 3) << "the source PPM is missing or damaged";
  imgtest::RecordingReceiver rec;
  ImageFileInfo info;
  ASSERT_EQ(loadSGI((data + "sgi_rgb16_rle.sgi").c_str(), &rec, &info).getCode(), 0);
  EXPECT_EQ(info.bitsPerPixel, 48u);
  EXPECT_EQ(info.channels, 3u);
  ASSERT_EQ(rec.width, width);
  ASSERT_EQ(rec.height, height);
  EXPECT_EQ(rec.argbAt(0, 0), 0xFF12AB00u);  // 1234 ABCD 00FF in a run of 4
  EXPECT_EQ(rec.argbAt(7, 1), 0xFFFEBA76u);  // FEDC BA98 7654 in a literal
  EXPECT_EQ(rec.argbAt(8, 2), 0xFF424344u);  // 4242 4343 4444 in a run of 5
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint16_t* s = &source[(size_t(y) * width + x) * 3];
      const uint32_t want = 0xFF000000u | uint32_t(s[0] >> 8) << 16 | uint32_t(s[1] >> 8) << 8 | uint32_t(s[2] >> 8);
      EXPECT_EQ(rec.argbAt(x, y), want) << x << "," << y;
    }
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

// A wide RGB run-length file whose rows lie in the file in the given order
// of (row, channel) entries, each row alternating literals of 127 and runs:
// the rows are far longer than a window of the reader, so packets straddle
// window ends and rows are found again in windows already read.
struct WideRle {
  static constexpr int kWidth = 30001, kHeight = 3, kChannels = 3;
  static unsigned value(int x, int r, int z) {
    return (x / 500) % 2 ? (x / 500 * 7 + r * 31 + z * 85) & 0xFF : (x * 13 + r * 31 + z * 85) & 0xFF;
  }
  static std::string encodeRow(int r, int z, int bytesPerSample) {
    imgtest::Bytes b;
    // With two bytes a sample, counts are whole words and samples keep
    // their high byte.
    auto count = [&](unsigned c) { bytesPerSample == 1 ? b.u8(c) : b.be16(c); };
    auto unit = [&](unsigned v) { bytesPerSample == 1 ? b.u8(v) : b.be16(v << 8 | 0x5A); };
    for (int x = 0; x < kWidth;) {
      const int n = std::min(127, kWidth - x);
      bool run = true;
      for (int i = 1; i < n; ++i) run = run && value(x + i, r, z) == value(x, r, z);
      if (run) {
        count(static_cast<unsigned>(n));
        unit(value(x, r, z));
      } else {
        count(0x80u | static_cast<unsigned>(n));
        for (int i = 0; i < n; ++i) unit(value(x + i, r, z));
      }
      x += n;
    }
    count(0);
    return b.str();
  }
  // order: the entries (z * kHeight + r) in file order.
  static std::string file(int bytesPerSample, const std::vector<int>& order) {
    const int entries = kHeight * kChannels;
    std::vector<uint32_t> offsets(entries);
    std::string data;
    const uint32_t start = 512 + 8 * entries;
    for (size_t i = 0; i < order.size(); ++i) {
      const int e = order[i];
      offsets[e] = start + static_cast<uint32_t>(data.size());
      data += encodeRow(e % kHeight, e / kHeight, bytesPerSample);
    }
    imgtest::Bytes b = header(1, bytesPerSample, kWidth, kHeight, kChannels);
    for (uint32_t o : offsets) b.be32(o);
    for (int e = 0; e < entries; ++e) b.be32(0);
    return b.text(data).str();
  }
};

TEST(SgiReader, WideRunLengthRowsInAnyFileOrder) {
  const std::vector<int> channelAfterChannel = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<int> rowAfterRow = {0, 3, 6, 1, 4, 7, 2, 5, 8};
  const std::vector<int> backwards = {8, 7, 6, 5, 4, 3, 2, 1, 0};
  const struct {
    const char* what;
    int bytesPerSample;
    const std::vector<int>& order;
  } cases[] = {
      {"channel after channel, one byte", 1, channelAfterChannel},
      {"row after row, one byte", 1, rowAfterRow},
      {"backwards, one byte", 1, backwards},
      {"channel after channel, two bytes", 2, channelAfterChannel},
      {"row after row, two bytes", 2, rowAfterRow},
      {"backwards, two bytes", 2, backwards},
  };
  for (const auto& c : cases) {
    imgtest::TempFile f("w.sgi", WideRle::file(c.bytesPerSample, c.order));
    imgtest::RecordingReceiver rec(int64_t(1) << 20);
    ASSERT_EQ(loadSGI(f.path(), &rec, nullptr).getCode(), 0) << c.what;
    ASSERT_EQ(rec.writtenCount(), size_t(WideRle::kWidth) * WideRle::kHeight) << c.what;
    int wrong = 0;
    for (int r = 0; r < WideRle::kHeight; ++r)
      for (int x = 0; x < WideRle::kWidth; ++x) {
        const uint32_t want =
            0xFF000000u | WideRle::value(x, r, 0) << 16 | WideRle::value(x, r, 1) << 8 | WideRle::value(x, r, 2);
        const uint32_t got = rec.argbAt(x, WideRle::kHeight - 1 - r);
        if (got != want && ++wrong <= 3)
          ADD_FAILURE() << c.what << ": row " << r << ", x " << x << ": " << std::hex << got << " instead of " << want;
      }
    EXPECT_EQ(wrong, 0) << c.what;
  }
}

// The one-row function reads a row alone, wherever the file stands.
TEST(SgiReader, OneRunLengthRowFromAnyOffset) {
  const std::string file = WideRle::file(1, {8, 7, 6, 5, 4, 3, 2, 1, 0});
  imgtest::TempFile f("w.sgi", file);
  FILE* in = std::fopen(f.path(), "rb");
  ASSERT_NE(in, nullptr);
  SGIHeader h;
  ASSERT_EQ(readSGIHeader(in, &h), 1);
  std::vector<uint32_t> row(WideRle::kWidth, 0);
  // The offset of entry 4 (row 1, channel 1), read after the file has been
  // moved elsewhere.
  const size_t at = 512 + 4 * 4;
  const uint32_t offset =
      uint32_t(static_cast<unsigned char>(file[at])) << 24 | uint32_t(static_cast<unsigned char>(file[at + 1])) << 16 |
      uint32_t(static_cast<unsigned char>(file[at + 2])) << 8 | static_cast<unsigned char>(file[at + 3]);
  std::fseek(in, 0, SEEK_END);
  readSGIRowRLE(in, h, offset, row.data());
  std::fclose(in);
  for (int x = 0; x < WideRle::kWidth; ++x) ASSERT_EQ(row[x], WideRle::value(x, 1, 1)) << x;
}

}  // namespace
