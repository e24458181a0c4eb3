// The OpenEXR stream adapters over the base library's streams (and the
// standard-stream pair), files written through them and read back by the
// loader, and the loader's chunking.

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/exr_reader.h"
#include "images/exr_streams.h"
#include "images/image_errors.h"
#include "tests/images/image_test_support.h"

namespace {

template <class Exc, class Body>
std::string thrownMessage(Body body) {
  try {
    body();
  } catch (const Exc& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "nothing thrown";
}

// A float image of the named channels, width x height, written through our
// output adapter; channel c of pixel (x, y) holds c + x / 10 + y / 100.
void writeExr(const char* path, int width, int height, const std::vector<std::string>& channels,
              const char* comments = nullptr) {
  Imf::Header header(width, height);
  for (const std::string& c : channels) header.channels().insert(c, Imf::Channel(Imf::FLOAT));
  if (comments) header.insert("comments", Imf::StringAttribute(comments));
  std::vector<std::vector<float>> planes(channels.size(), std::vector<float>(size_t(width) * height));
  Imf::FrameBuffer frame;
  for (size_t c = 0; c < channels.size(); ++c) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) planes[c][size_t(y) * width + x] = float(c) + x / 10.0f + y / 100.0f;
    frame.insert(channels[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(planes[c].data()), sizeof(float),
                                         sizeof(float) * width));
  }
  Imf::StdOFStream_PStream stream(path);
  Imf::OutputFile file(stream, header);
  file.setFrameBuffer(frame);
  file.writePixels(height);
}

TEST(ExrStreams, ReadAtTheEndAndShortReadsThrowTheirMessages) {
  imgtest::TempFile f("forty.bin", std::string(40, 'z'));
  Imf::StdIFStream_PStream in(f.path());
  char buffer[100];
  EXPECT_EQ(thrownMessage<Iex::InputExc>([&] { in.read(buffer, 100); }),
            "StdIFStream/PStream - early end of file: read 40 out of 100 requested bytes.");
  EXPECT_EQ(thrownMessage<Iex::InputExc>([&] { in.read(buffer, 1); }), "StdIFStream/PStream - unexpected end of file.");
  in.seekg(10);
  EXPECT_EQ(in.tellg(), 10u);
  EXPECT_TRUE(in.read(buffer, 30));
  EXPECT_EQ(in.tellg(), 40u);
}

TEST(ExrStreams, PositionsAreSixtyFourBit) {
  imgtest::TempFile f("small.bin", std::string(16, 'q'));
  Imf::StdIFStream_PStream in(f.path());
  const uint64_t far = (uint64_t(1) << 32) + 5;
  in.seekg(far);
  EXPECT_EQ(in.tellg(), far);
}

TEST(ExrStreams, MissingFileThrowsTheOpenStatus) {
  EXPECT_EQ(thrownMessage<Iex::IoExc>([] { Imf::StdIFStream_PStream in("/no/such/folder/x.exr"); }),
            "StdIFStream/PStream - open error: 3");
  EXPECT_EQ(thrownMessage<Iex::IoExc>([] { Imf::StdOFStream_PStream out("/no/such/folder/x.exr"); }),
            "StdOFStream/PStream - open error: 3");
}

TEST(ExrStreams, NoStreamIsALogicError) {
  Imf::StdIFStream_PStream in(nullptr, "none");
  char c;
  EXPECT_EQ(thrownMessage<Iex::LogicExc>([&] { in.read(&c, 1); }), "StdIFStream/PStream - read: no input stream");
  EXPECT_EQ(thrownMessage<Iex::LogicExc>([&] { in.seekg(0); }), "StdIFStream/PStream - seekg: no input stream");
  Imf::StdOFStream_PStream out(nullptr, "none");
  EXPECT_EQ(thrownMessage<Iex::LogicExc>([&] { out.write("x", 1); }), "StdOFStream/PStream - write: no output stream");
  EXPECT_EQ(thrownMessage<Iex::LogicExc>([&] { out.tellp(); }), "StdOFStream/PStream - tellp: no output stream");
}

TEST(ExrStreams, OutputTruncatesAnExistingFile) {
  imgtest::TempFile f("old.bin", std::string(1000, 'o'));
  {
    Imf::StdOFStream_PStream out(f.path());
    out.write("abc", 3);
    EXPECT_EQ(out.tellp(), 3u);
  }
  EXPECT_EQ(imgtest::readFileBytes(f.path()), "abc");
}

TEST(ExrStreams, StandardStreamPairKeepsTheLibrarysMessages) {
  imgtest::TempFile f("forty.bin", std::string(40, 'z'));
  Imf::StdIFStream_fstream in(f.path());
  char buffer[100];
  EXPECT_EQ(thrownMessage<Iex::InputExc>([&] { in.read(buffer, 100); }),
            "Early end of file: read 40 out of 100 requested bytes.");
  EXPECT_EQ(thrownMessage<Iex::InputExc>([&] { in.read(buffer, 1); }), "Unexpected end of file.");
  EXPECT_NE(thrownMessage<Iex::ErrnoExc>([] { Imf::StdIFStream_fstream missing("/no/such/folder/x.exr"); }),
            "nothing thrown");
}

// A file written through our output adapter loads through the input adapter,
// with no descriptor left open.
TEST(ExrReader, WrittenFileLoadsBack) {
  imgtest::TempFile f("rgb.exr", "");
  writeExr(f.path(), 5, 3, {"R", "G", "B"}, "made here SHA-1=0123456789abcdef0123456789abcdef01234567");
  const int fds = imgtest::openDescriptorCount();
  imgtest::RecordingReceiver rec;
  ImageFileInfo info;
  ASSERT_EQ(loadEXR(f.path(), &rec, &info).getCode(), 0);
  EXPECT_EQ(imgtest::openDescriptorCount(), fds);
  EXPECT_EQ(info.channels, 3u);
  EXPECT_EQ(info.bitsPerPixel, 96u);
  const float* p = rec.rgbaAt(4, 2);
  EXPECT_FLOAT_EQ(p[0], 0.4f + 0.02f);
  EXPECT_FLOAT_EQ(p[1], 1.42f);
  EXPECT_FLOAT_EQ(p[2], 2.42f);
  EXPECT_EQ(p[3], 1.0f) << "no alpha channel: alpha 1";
  char digest[41];
  EXPECT_EQ(readExrSha1Tag(f.path(), digest, sizeof digest), 1);
  EXPECT_STREQ(digest, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(readExrSha1Tag(f.path(), digest, 40), 0) << "digest buffer too small";
}

// Channel names are matched without regard to case, and the slices are
// bound to the names the file uses: lower-case channels load their values.
TEST(ExrReader, LowerCaseChannelsLoadTheirValues) {
  imgtest::TempFile f("lower.exr", "");
  writeExr(f.path(), 2, 2, {"a", "b", "g", "r"});
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadEXR(f.path(), &rec, nullptr).getCode(), 0);
  const float* p = rec.rgbaAt(1, 1);
  // Channels are written in list order a, b, g, r: values 0, 1, 2, 3 (+ 0.11).
  EXPECT_FLOAT_EQ(p[0], 3.11f);
  EXPECT_FLOAT_EQ(p[1], 2.11f);
  EXPECT_FLOAT_EQ(p[2], 1.11f);
  EXPECT_FLOAT_EQ(p[3], 0.11f);
}

TEST(ExrReader, LuminanceWithAlphaArrivesAsGray) {
  imgtest::TempFile f("ya.exr", "");
  writeExr(f.path(), 3, 1, {"A", "Y"});
  imgtest::RecordingReceiver rec;
  ImageFileInfo info;
  ASSERT_EQ(getEXRInfo(f.path(), &info).getCode(), 0);
  EXPECT_EQ(info.channels, 2u);
  EXPECT_EQ(info.bitsPerPixel, 64u);
  ASSERT_EQ(loadEXR(f.path(), &rec, nullptr).getCode(), 0);
  const float* p = rec.rgbaAt(2, 0);
  EXPECT_FLOAT_EQ(p[0], 1.2f);
  EXPECT_FLOAT_EQ(p[1], 1.2f);
  EXPECT_FLOAT_EQ(p[2], 1.2f);
  EXPECT_FLOAT_EQ(p[3], 0.2f);
}

TEST(ExrReader, ChunksStayBelowTwoHundredMebibytes) {
  EXPECT_EQ(exrRowsPerChunk(10000, 16, 100000), 1310);
  EXPECT_EQ(exrRowsPerChunk(2048, 16, 2048), 2048);
  EXPECT_EQ(exrRowsPerChunk(20000000, 16, 10), 1);
}

// A file read in several chunks: each chunk's rows land where they belong.
TEST(ExrReader, ManyChunksLoadEveryRow) {
  const int width = 1700000;  // 16 floats x 1700000 = 27.2 MB a row: 7 rows per chunk
  ASSERT_EQ(exrRowsPerChunk(width, 16, 9), 7);
  imgtest::TempFile f("wide.exr", "");
  writeExr(f.path(), width, 9, {"G"});
  imgtest::RecordingReceiver rec(int64_t(width) * 9);
  ASSERT_EQ(loadEXR(f.path(), &rec, nullptr).getCode(), 0);
  EXPECT_EQ(rec.writtenCount(), size_t(width) * 9);
  EXPECT_FLOAT_EQ(rec.rgbaAt(3, 8)[1], 0.3f + 0.08f);
  EXPECT_FLOAT_EQ(rec.rgbaAt(3, 6)[1], 0.3f + 0.06f);
  EXPECT_EQ(rec.rgbaAt(3, 8)[0], 0.0f);
}

}  // namespace
