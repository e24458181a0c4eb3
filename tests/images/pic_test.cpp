// The Softimage PIC reader on small hand-made files: packet chains, the
// three compressions, and what a failure inside the pixel data leaves.

#include <gtest/gtest.h>

#include <string>

#include "images/image_errors.h"
#include "images/pic_reader.h"
#include "tests/images/byte_builder.h"
#include "tests/images/image_test_support.h"

namespace {

struct Packet {
  unsigned type, mask, size;
};

imgtest::Bytes header(int width, int height, std::initializer_list<Packet> packets) {
  imgtest::Bytes b;
  b.be32(0x5380F634u).padTo(88).text("PICT").be16(width).be16(height).fill(8);
  size_t i = 0;
  for (const Packet& p : packets) b.u8(++i < packets.size() ? 1 : 0).u8(p.size).u8(p.type).u8(p.mask);
  return b;
}

// A mixed run-length RGB packet chained to an uncompressed alpha packet.
TEST(PicReader, ChainedPacketsFillTheirChannels) {
  imgtest::Bytes b = header(3, 1, {{2, 0xE0, 8}, {0, 0x10, 8}});
  b.u8(0x81).u8(0x11).u8(0x22).u8(0x33);  // run of 2
  b.u8(0x00).u8(0x44).u8(0x55).u8(0x66);  // one literal
  b.u8(0xA0).u8(0xB0).u8(0xC0);           // alpha
  imgtest::TempFile f("c.pic", b.str());
  imgtest::RecordingReceiver rec;
  ImageFileInfo info;
  ASSERT_EQ(loadPIC(f.path(), &rec, &info).getCode(), 0);
  EXPECT_EQ(info.channels, 4u);
  EXPECT_EQ(rec.argbAt(0, 0), 0xA0112233u);
  EXPECT_EQ(rec.argbAt(1, 0), 0xB0112233u);
  EXPECT_EQ(rec.argbAt(2, 0), 0xC0445566u);
}

// The 16-bit count of a mixed run (byte 128) must fit the row; a failure in
// the pixel data releases the bitmap.
TEST(PicReader, LongRunPastTheRowReleasesTheBitmap) {
  imgtest::Bytes b = header(255, 1, {{2, 0x80, 8}});
  b.u8(128).be16(0x0100).u8(0x7F);
  imgtest::TempFile f("l.pic", b.str());
  imgtest::RecordingReceiver rec;
  EXPECT_EQ(loadPIC(f.path(), &rec, nullptr).getCode(), ZUtils::kImgReadError);
  EXPECT_EQ(rec.releaseCalls, 1);
  EXPECT_EQ(rec.pixelCalls, 0);
}

// A pure run-length count of 0 consumes its value and writes nothing; the
// row then goes on with the next count.
TEST(PicReader, PureRunOfZeroConsumesItsValue) {
  imgtest::Bytes b = header(2, 1, {{1, 0x80, 8}});
  b.u8(0).u8(0x99).u8(2).u8(0x42);
  imgtest::TempFile f("z.pic", b.str());
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadPIC(f.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.argbAt(0, 0), 0x00420000u);
  EXPECT_EQ(rec.argbAt(1, 0), 0x00420000u);
}

// The information function validates every packet, also without a record.
TEST(PicReader, InformationChecksThePackets) {
  struct Case {
    Packet packet;
    int code;
  } cases[] = {{{0, 0xF0, 8}, 0}, {{0, 0xF0, 16}, 5}, {{0x10, 0xF0, 8}, 5}, {{0, 0xF8, 8}, 5}, {{3, 0x80, 8}, 0}};
  for (const Case& c : cases) {
    imgtest::TempFile f("i.pic", header(1, 1, {c.packet}).str());
    EXPECT_EQ(getPICInfo(f.path(), nullptr).getCode(), c.code) << c.packet.size << " " << c.packet.type;
  }
  imgtest::TempFile cut("t.pic", header(1, 1, {{0, 0xF0, 8}}).str().substr(0, 106));
  EXPECT_EQ(getPICInfo(cut.path(), nullptr).getCode(), ZUtils::kImgReadError);
}

// The load's copy of the information is made even when the header fails.
TEST(PicReader, LoadCopiesTheRecordOnFailure) {
  imgtest::TempFile f("u.pic", header(7, 5, {{0, 0xE0, 16}}).str());
  imgtest::RecordingReceiver rec;
  ImageFileInfo info;
  info.dataWidth = 99;
  EXPECT_EQ(loadPIC(f.path(), &rec, &info).getCode(), ZUtils::kImgNotSupported);
  EXPECT_EQ(info.width, 7u);
  EXPECT_EQ(info.height, 5u);
  EXPECT_EQ(info.dataWidth, 0u);
  EXPECT_EQ(rec.setSizeCalls, 0);
}

}  // namespace
