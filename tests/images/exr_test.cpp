// The OpenEXR stream adapters over the base library's streams (and the
// standard-stream pair), files written through them and read back by the
// loader, and the loader's chunking.

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfDeepTiledOutputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfStringAttribute.h>
#include <ImfTiledOutputFile.h>
#include <ImfTiledOutputPart.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "images/exr_reader.h"
#include "images/exr_streams.h"
#include "images/image_errors.h"
#include "tests/common/child_peak.h"
#include "tests/common/temp_dir.h"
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

// The streams tell only the system's code; the reader's record names the
// file and says the code in words too, for the load and the information.
TEST(ExrReader, AFileThatCannotBeOpenedIsNamedWithWhyInWords) {
  const ztest::TempDir dir;
  const struct {
    std::string path;
    const char* words;
  } cases[] = {
      {dir.file("missing.exr"), "open error: 2 (no such file)"},
      {dir.file("no_folder/missing.exr"), "open error: 3 (no such file or folder on its path)"},
  };
  for (const auto& c : cases) {
    imgtest::RecordingReceiver rec;
    ImageFileInfo info;
    for (const ErrorChain& result : {loadEXR(c.path.c_str(), &rec, &info), getEXRInfo(c.path.c_str(), &info)}) {
      ASSERT_NE(result.getCode(), 0) << c.path;
      const std::string message = result.head()->message;
      EXPECT_NE(message.find("\"" + c.path + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(c.words), std::string::npos) << message;
    }
  }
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

// A deep scan-line file written by the library: pixel (x, y) holds
// samplesAt(x, y) samples of the channels Z, A, R, G, B (floats), sample s
// of channel c holding value(x, y, s, c). Pixels with the same samples
// share one array, so that the writer needs no memory of its own for a
// file of many samples.
// With a tile size, the file holds deep tiles of that size.
using DeepValue = std::function<float(int x, int y, unsigned s, int c)>;
void writeDeepExr(const char* path, int width, int height, Imf::Compression compression,
                  const std::function<unsigned(int, int)>& samplesAt, const DeepValue& value, bool shared,
                  int tileWidth = 0, int tileHeight = 0) {
  static const char* const kChannels[] = {"Z", "A", "R", "G", "B"};
  Imf::Header header(width, height);
  header.setType(tileWidth ? Imf::DEEPTILE : Imf::DEEPSCANLINE);
  if (tileWidth) header.setTileDescription(Imf::TileDescription(tileWidth, tileHeight));
  header.compression() = compression;
  for (const char* c : kChannels) header.channels().insert(c, Imf::Channel(Imf::FLOAT));
  const size_t pixels = size_t(width) * height;
  std::vector<unsigned int> counts(pixels);
  std::vector<std::vector<float>> arrays;
  std::vector<const float*> pointers(pixels * 5);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * width + x;
      counts[i] = samplesAt(x, y);
      if (!shared || arrays.empty()) {
        arrays.emplace_back();
        for (int c = 0; c < 5; ++c)
          for (unsigned s = 0; s < counts[i]; ++s) arrays.back().push_back(value(x, y, s, c));
      }
      for (int c = 0; c < 5; ++c) pointers[i * 5 + c] = arrays.back().data() + size_t(c) * counts[i];
    }
  Imf::DeepFrameBuffer frame;
  frame.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()), sizeof(unsigned int),
                                          sizeof(unsigned int) * width));
  for (int c = 0; c < 5; ++c)
    frame.insert(kChannels[c], Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(pointers.data() + c),
                                              sizeof(float*) * 5, sizeof(float*) * 5 * width, sizeof(float)));
  Imf::StdOFStream_PStream stream(path);
  if (tileWidth) {
    Imf::DeepTiledOutputFile file(stream, header);
    file.setFrameBuffer(frame);
    file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
  } else {
    Imf::DeepScanLineOutputFile file(stream, header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
  }
}

// What the library's general reader composites from a deep scan-line file:
// four floats a pixel, R, G, B and A.
std::vector<float> libraryComposite(const char* path, int width, int height) {
  std::vector<float> pixels(size_t(width) * height * 4);
  Imf::InputFile library(path);
  Imf::FrameBuffer frame;
  for (int c = 0; c < 4; ++c)
    frame.insert(std::string(1, "RGBA"[c]), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data() + c), 16,
                                                       16 * size_t(width), 1, 1, c == 3 ? 1.0 : 0.0));
  library.setFrameBuffer(frame);
  library.readPixels(0, height - 1);
  return pixels;
}

void expectPixelsEqual(const imgtest::RecordingReceiver& rec, const std::vector<float>& expected, int width, int height,
                       const std::string& what) {
  ASSERT_EQ(rec.writtenCount(), size_t(width) * height) << what;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(rec.rgbaAt(x, y)[c], expected[(size_t(y) * width + x) * 4 + c])
            << what << ": pixel " << x << "," << y << " component " << c;
}

// Deep files load as the library's own reader composites them, whatever
// their compression, with pixels of no samples, one and several.
TEST(ExrReader, DeepFilesLoadAsTheLibraryCompositesThem) {
  const Imf::Compression compressions[] = {Imf::NO_COMPRESSION, Imf::RLE_COMPRESSION, Imf::ZIPS_COMPRESSION};
  for (Imf::Compression compression : compressions) {
    imgtest::TempFile f("deep.exr", "");
    const int width = 7, height = 37;
    writeDeepExr(
        f.path(), width, height, compression, [](int x, int y) { return unsigned(x + y) % 4; },
        [](int x, int y, unsigned s, int c) {
          return c == 0 ? 1.0f + s : c == 1 ? 0.25f : 0.01f * (x + 10 * y + c + s);
        },
        false);
    const std::vector<float> expected = libraryComposite(f.path(), width, height);
    imgtest::RecordingReceiver rec;
    ImageFileInfo info;
    ASSERT_EQ(loadEXR(f.path(), &rec, &info).getCode(), 0) << compression;
    EXPECT_EQ(info.channels, 4u);
    expectPixelsEqual(rec, expected, width, height, "compression " + std::to_string(compression));
    EXPECT_GT(rec.rgbaAt(3, 2)[0], 0.0f) << "a pixel of samples has colour";
  }
}

void putLittleEndian(std::string& bytes, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Loads path in a child process whose resident memory may not pass 1 GiB
// and expects the load to end with code and a record whose message holds
// reason, its peak memory grown by less than 64 MiB: refused before the
// library allocates by the file.
void expectRefusedWithReason(const std::string& path, int code, const std::string& reason) {
  bool refused = false;
  testing::internal::CaptureStderr();
  const long growthKb = ztest::childPeakGrowthKb(
      [&] {
        imgtest::CountingReceiver rec;
        const ErrorChain result = loadEXR(path.c_str(), &rec, nullptr);
        const std::string message = result.head() ? result.head()->message : "";
        std::fprintf(stderr, "record: %s\n", message.c_str());
        return result.getCode() == code && message.find(imgtest::namedText(path, reason)) != std::string::npos;
      },
      &refused, 1024L * 1024);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GE(growthKb, 0) << reason << ": the reading process did not end normally";
  EXPECT_TRUE(refused) << "expected code " << code << " and \"" << reason << "\"; " << err;
  EXPECT_LT(growthKb, 64 * 1024) << reason << ": peak memory grew by " << growthKb << " kB";
}

struct DeepTileCase {
  const char* what;
  Imf::Compression compression;
  int width, height, tileWidth, tileHeight;
};

// Deep tiles, which the library's general reader refuses, load as it
// composites the same samples stored as deep scan lines: tiles that the
// window cuts at its right and bottom edges, pixels of no samples, one and
// several, samples in front of one another (alpha below and at one).
TEST(ExrReader, DeepTilesLoadAsTheLibraryCompositesTheSameSamples) {
  const DeepTileCase cases[] = {
      {"uncompressed, 4 x 8 tiles", Imf::NO_COMPRESSION, 7, 37, 4, 8},
      {"run-length, 16 x 16 tiles", Imf::RLE_COMPRESSION, 23, 19, 16, 16},
      {"zlib, one tile wider and taller than the image", Imf::ZIPS_COMPRESSION, 9, 5, 64, 64},
  };
  const auto samplesAt = [](int x, int y) { return unsigned(x + 2 * y) % 5; };
  const DeepValue value = [](int x, int y, unsigned s, int c) {
    return c == 0 ? 1.0f + s : c == 1 ? (s == 3 ? 1.0f : 0.3f) : 0.01f * (x + 10 * y + c + s);
  };
  for (const DeepTileCase& c : cases) {
    imgtest::TempFile lines("lines.exr", "");
    imgtest::TempFile tiles("tiles.exr", "");
    writeDeepExr(lines.path(), c.width, c.height, c.compression, samplesAt, value, false);
    writeDeepExr(tiles.path(), c.width, c.height, c.compression, samplesAt, value, false, c.tileWidth, c.tileHeight);
    const std::vector<float> expected = libraryComposite(lines.path(), c.width, c.height);
    imgtest::RecordingReceiver rec;
    ImageFileInfo info;
    const ErrorChain loaded = loadEXR(tiles.path(), &rec, &info);
    ASSERT_EQ(loaded.getCode(), 0) << c.what << ": " << (loaded.head() ? loaded.head()->message : "");
    EXPECT_EQ(info.channels, 4u) << c.what;
    EXPECT_EQ(rec.rewrites, 0) << c.what;
    expectPixelsEqual(rec, expected, c.width, c.height, c.what);
  }
}

// Deep tiles of many samples that pack close to their codec's best load in
// runs of tiles sized by their samples, within the memory budget.
TEST(ExrReader, DeepTilesAtTheirCodecsBestPackingLoadWithinTheBudget) {
  imgtest::TempFile f("deep.exr", "");
  const int width = 192, height = 64, samples = 600;
  writeDeepExr(
      f.path(), width, height, Imf::ZIPS_COMPRESSION, [&](int, int) { return unsigned(samples); },
      [](int, int, unsigned, int ch) { return ch == 0   ? 2.0f
                                              : ch == 1 ? 1.0f
                                                        : 0.5f; }, true, 64, 64);
  const double unpacked = double(width) * height * samples * 20;
  EXPECT_GT(unpacked / double(imgtest::readFileBytes(f.path()).size()), 500) << "not at the packing's edge";
  bool loaded = false;
  const long growthKb = ztest::childPeakGrowthKb(
      [&] {
        imgtest::RecordingReceiver rec;
        if (loadEXR(f.path(), &rec, nullptr).getCode() != 0) return false;
        const float* p = rec.rgbaAt(width - 1, height - 1);
        return rec.writtenCount() == size_t(width) * height && p[0] == 0.5f && p[3] == 1.0f;
      },
      &loaded, 1024L * 1024);
  ASSERT_GE(growthKb, 0) << "the reading process did not end normally";
  EXPECT_TRUE(loaded);
  // All samples at once would take 472 MB; in runs of tiles the load takes
  // 147 MB (AddressSanitizer's quarantine keeps the freed tile buffers).
  if (ztest::kPeakIsTheProgramsOwn)
    EXPECT_LT(growthKb, (ztest::kAddressSanitizer ? 320 : 250) * 1024) << "peak memory grew by " << growthKb << " kB";
}

// A deep tile whose count table claims more samples than its bytes hold,
// or whose samples alone pass the memory budget, is refused before the
// library, or the compositor, sizes its arrays by them, each with its
// reason in the record.
TEST(ExrReader, DeepTilesBeyondTheirBytesOrTheBudgetAreRefused) {
  imgtest::TempFile f("deep.exr", "");
  writeDeepExr(
      f.path(), 4, 2, Imf::NO_COMPRESSION, [](int, int) { return 1u; }, [](int, int, unsigned, int) { return 1.0f; },
      true, 4, 2);
  std::string bytes = imgtest::readFileBytes(f.path());
  // The one tile: its coordinates, table, packed and unpacked sizes, then
  // the 8 counts (cumulative) and 8 samples of 5 floats.
  std::string head(16, '\0');
  for (uint64_t v : {32u, 160u, 160u}) head += std::string(reinterpret_cast<const char*>(&v), 8);
  const size_t at = bytes.find(head);
  ASSERT_NE(at, std::string::npos);
  const struct {
    const char* what;
    size_t at;
    uint64_t value;
    int size;
    const char* reason;
  } damages[] = {
      // The library holds the counts to the size the chunk says its
      // samples unpack to.
      {"10^8 samples in the last pixel", at + 40 + 28, 100000000u, 4, "sampleCount data corrupt"},
      // That size, here, to the chunk's bytes.
      {"samples said to unpack to 2 GiB", at + 32, 0x7fffffffu, 8,
       "error reading file: Tile (0, 0) stores a sample-count table of 32 bytes and 160 bytes of samples, which "
       "cannot decode to the counts of its 4 x 2 pixels and the 2147483647 bytes of samples it claims."},
  };
  // A compression byte no codec has, which the tiles' weighing reads
  // before the library does.
  const size_t compression = bytes.find(std::string("compression\0compression\0\x01\0\0\0", 28));
  ASSERT_NE(compression, std::string::npos);
  std::string unknown = bytes;
  unknown[compression + 28] = 101;
  imgtest::TempFile unknownFile("unknown.exr", unknown);
  expectRefusedWithReason(unknownFile.path(), ZUtils::kImgReadError, "error reading file: ");
  for (const auto& d : damages) {
    std::string damaged = bytes;
    putLittleEndian(damaged, d.at, d.value, d.size);
    imgtest::TempFile file("damaged.exr", damaged);
    SCOPED_TRACE(d.what);
    expectRefusedWithReason(file.path(), ZUtils::kImgReadError, d.reason);
  }

  imgtest::TempFile heavy("heavy.exr", "");
  writeDeepExr(
      heavy.path(), 64, 2, Imf::ZIPS_COMPRESSION, [](int, int) { return 60000u; },
      [](int, int, unsigned, int) { return 1.0f; }, true, 64, 2);
  expectRefusedWithReason(heavy.path(), ZUtils::kImgNoMemory,
                          "cannot allocate memory: deep tile (0, 0) holds 7680000 samples");
}

struct DeepEdgeCase {
  const char* what;
  Imf::Compression compression;
  int width, height;
  unsigned samples;
  double leastPacking;  // the unpacked samples over the file's bytes at least this
};

// Deep files of many samples that pack close to their codec's best load,
// and in chunks sized by their samples: the whole image's samples at once
// would take well over the memory the load may use here. (The library
// refuses ZIP, 16 lines a block, for deep data.)
TEST(ExrReader, DeepFilesAtTheirCodecsBestPackingLoadWithinTheBudget) {
  const DeepEdgeCase cases[] = {
      {"ZIPS, 256 x 128, 600 samples a pixel", Imf::ZIPS_COMPRESSION, 256, 128, 600, 500},
  };
  for (const DeepEdgeCase& c : cases) {
    imgtest::TempFile f("deep.exr", "");
    writeDeepExr(
        f.path(), c.width, c.height, c.compression, [&](int, int) { return c.samples; },
        [](int, int, unsigned, int ch) { return ch == 0   ? 2.0f
                                                : ch == 1 ? 1.0f
                                                          : 0.5f; }, true);
    const double unpacked = double(c.width) * c.height * c.samples * 20;
    EXPECT_GT(unpacked / double(imgtest::readFileBytes(f.path()).size()), c.leastPacking)
        << c.what << ": not at the packing's edge";
    bool loaded = false;
    const long growthKb = ztest::childPeakGrowthKb(
        [&] {
          imgtest::RecordingReceiver rec;
          if (loadEXR(f.path(), &rec, nullptr).getCode() != 0) return false;
          const float* p = rec.rgbaAt(c.width - 1, c.height - 1);
          return rec.writtenCount() == size_t(c.width) * c.height && p[0] == 0.5f && p[3] == 1.0f;
        },
        &loaded, 1024L * 1024);
    ASSERT_GE(growthKb, 0) << c.what << ": the reading process did not end normally";
    EXPECT_TRUE(loaded) << c.what;
    // The whole image at once took 394 MB; in chunks it takes 72 MB.
    if (ztest::kPeakIsTheProgramsOwn)
      EXPECT_LT(growthKb, 250 * 1024) << c.what << ": peak memory grew by " << growthKb << " kB";
  }
}

// A sample-count table that claims more samples than its block's bytes can
// hold is refused before the library sizes its sample arrays by it, as is
// a block that claims more bytes than the file holds, or a window whose
// counts the file could not hold.
TEST(ExrReader, DeepSampleCountsBeyondTheirBytesAreRefused) {
  imgtest::TempFile f("deep.exr", "");
  writeDeepExr(
      f.path(), 4, 2, Imf::NO_COMPRESSION, [](int, int) { return 1u; }, [](int, int, unsigned, int) { return 1.0f; },
      true);
  const std::string good = imgtest::readFileBytes(f.path());
  // The first block: y 0, a table of 4 counts, 4 samples of 5 floats.
  std::string block(4, '\0');
  for (uint64_t v : {16u, 80u, 80u}) block += std::string(reinterpret_cast<const char*>(&v), 8);
  const size_t at = good.find(block);
  ASSERT_NE(at, std::string::npos);
  const size_t lastCount = at + 28 + 12, packed = at + 12, unpacked = at + 20;
  const size_t window = good.find(std::string("dataWindow\0box2i\0\x10\0\0\0", 21));
  ASSERT_NE(window, std::string::npos);
  const size_t yMax = window + 21 + 12;
  const char* const kClaim = "Deep scan lines 0 to 0 claim";
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* message;
  } cases[] = {
      // The library itself refuses a block of more than 2^31 - 1 unpacked
      // bytes; these claim less.
      {"10^8 samples in the last pixel",
       [&](std::string& b) {
         putLittleEndian(b, lastCount, 100000000u, 4);
         putLittleEndian(b, unpacked, 0x7fffffffu, 8);
       },
       kClaim},
      {"10^7 samples in the last pixel",
       [&](std::string& b) {
         putLittleEndian(b, lastCount, 10000000u, 4);
         putLittleEndian(b, unpacked, 0x7fffffffu, 8);
       },
       kClaim},
      {"a block of 2^30 bytes", [&](std::string& b) { putLittleEndian(b, packed, uint64_t(1) << 30, 8); }, kClaim},
      // The library keeps the whole window's counts, and a line's sizes.
      {"a window of 2^28 lines", [&](std::string& b) { putLittleEndian(b, yMax, (1u << 28) - 1, 4); },
       "A deep data window of 4 x 268435456 pixels has more sample counts than the file"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    imgtest::TempFile damaged("damaged.exr", bytes);
    const std::string err =
        imgtest::expectRefusedInLittleMemory(loadEXR, damaged.path(), ZUtils::kImgReadError, c.what);
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
  }
  const std::string hostile = std::string(ZARN_FIXTURES_DIR) + "/hostile/exr_deep_samples_793B.exr";
  if (!imgtest::fileExists(hostile)) GTEST_SKIP() << "hostile fixture absent: " << hostile;
  imgtest::expectRefusedInLittleMemory(loadEXR, hostile, ZUtils::kImgReadError, hostile);
}

// A row is the least the compositor can take: one whose samples alone
// pass the memory budget (200 MiB of the compositor's and the decoder's
// arrays, here 3.84 million samples from a file of a few kilobytes) is
// refused as memory the load cannot have, before the library allocates it.
TEST(ExrReader, DeepRowBeyondTheBudgetIsRefusedAsMemory) {
  imgtest::TempFile f("deep.exr", "");
  writeDeepExr(
      f.path(), 64, 2, Imf::ZIPS_COMPRESSION, [](int, int) { return 60000u; },
      [](int, int, unsigned, int) { return 1.0f; }, true);
  expectRefusedWithReason(f.path(), ZUtils::kImgNoMemory,
                          "cannot allocate memory: deep scan line 0 holds 3840000 samples, 235 MiB in the "
                          "compositor's arrays, past the reader's budget of 200 MiB for one chunk");
}

// A tiled file of one value in every channel (halves or floats, R, G, B
// and A), written by the library with compression.
void writeConstantTiles(const char* path, int width, int height, int tileSize, Imf::Compression compression,
                        Imf::PixelType type) {
  Imf::Header header(width, height);
  header.compression() = compression;
  header.setTileDescription(Imf::TileDescription(tileSize, tileSize));
  // One row of the value, which every row reads (a y stride of 0).
  const std::vector<float> floats(size_t(width), 0.75f);
  const std::vector<half> halves(size_t(width), half(0.75f));
  char* row = type == Imf::HALF ? reinterpret_cast<char*>(const_cast<half*>(halves.data()))
                                : reinterpret_cast<char*>(const_cast<float*>(floats.data()));
  Imf::FrameBuffer frame;
  for (const char* c : {"R", "G", "B", "A"}) {
    header.channels().insert(c, Imf::Channel(type));
    frame.insert(c, Imf::Slice(type, row, type == Imf::HALF ? sizeof(half) : sizeof(float), 0));
  }
  Imf::StdOFStream_PStream stream(path);
  Imf::TiledOutputFile file(stream, header);
  file.setFrameBuffer(frame);
  file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
}

struct PackingCase {
  Imf::Compression compression;
  Imf::PixelType type;
  double leastPacking;  // the file's unpacked bytes over its bytes at least this
};

// Tiles of one value, as densely as each codec packs them, load: the
// weighing of each tile against its bytes lets the real writer's best
// packing through.
TEST(ExrReader, TilesAtTheirCodecsBestPackingLoad) {
  const PackingCase cases[] = {
      {Imf::NO_COMPRESSION, Imf::HALF, 0.99},    {Imf::RLE_COMPRESSION, Imf::HALF, 60},
      {Imf::ZIPS_COMPRESSION, Imf::HALF, 800},   {Imf::ZIP_COMPRESSION, Imf::FLOAT, 800},
      {Imf::PIZ_COMPRESSION, Imf::HALF, 300},    {Imf::PIZ_COMPRESSION, Imf::FLOAT, 300},
      {Imf::PXR24_COMPRESSION, Imf::FLOAT, 300}, {Imf::PXR24_COMPRESSION, Imf::HALF, 300},
      {Imf::B44_COMPRESSION, Imf::HALF, 2},      {Imf::B44A_COMPRESSION, Imf::HALF, 10},
      {Imf::DWAA_COMPRESSION, Imf::HALF, 3000},  {Imf::DWAB_COMPRESSION, Imf::FLOAT, 3000},
  };
  for (const PackingCase& c : cases) {
    const std::string what =
        "compression " + std::to_string(c.compression) + (c.type == Imf::HALF ? ", halves" : ", floats");
    imgtest::TempFile f("tiles.exr", "");
    const int size = 512;
    writeConstantTiles(f.path(), size, size, size, c.compression, c.type);
    const double unpacked = double(size) * size * 4 * (c.type == Imf::HALF ? 2 : 4);
    EXPECT_GT(unpacked / double(imgtest::readFileBytes(f.path()).size()), c.leastPacking)
        << what << ": not at the packing's edge";
    imgtest::RecordingReceiver rec;
    const ErrorChain loaded = loadEXR(f.path(), &rec, nullptr);
    ASSERT_EQ(loaded.getCode(), 0) << what << ": " << (loaded.head() ? loaded.head()->message : "");
    EXPECT_NEAR(rec.rgbaAt(size - 1, size - 1)[0], 0.75f, 0.01f) << what;
  }
}

// A tiled header of a large image, written by the library, whose tiles
// the test then stores itself: each chunk's bytes at the given offset.
struct TiledShell {
  std::string bytes;
  size_t table;  // where the offset table starts
};
TiledShell tiledShell(int width, int height, int tileSize, Imf::Compression compression) {
  imgtest::TempFile f("shell.exr", "");
  {
    Imf::Header header(width, height);
    header.compression() = compression;
    header.setTileDescription(Imf::TileDescription(tileSize, tileSize));
    for (const char* c : {"R", "G", "B", "A"}) header.channels().insert(c, Imf::Channel(Imf::HALF));
    Imf::StdOFStream_PStream stream(f.path());
    Imf::TiledOutputFile file(stream, header);
  }
  // No tile written: the file ends with its offset table, all zeros.
  TiledShell shell{imgtest::readFileBytes(f.path()), 0};
  const size_t tiles = size_t((width + tileSize - 1) / tileSize) * ((height + tileSize - 1) / tileSize);
  shell.table = shell.bytes.size() - 8 * tiles;
  return shell;
}

void appendTile(std::string& bytes, size_t table, int index, int dx, int dy, const std::string& data) {
  putLittleEndian(bytes, table + 8 * size_t(index), bytes.size(), 8);
  std::string head(20, '\0');
  putLittleEndian(head, 0, uint32_t(dx), 4);
  putLittleEndian(head, 4, uint32_t(dy), 4);
  putLittleEndian(head, 16, data.size(), 4);
  bytes += head + data;
}

// Tiles whose bytes cannot hold their pixels at their codec's best packing,
// which the library would decode at full size (a few garbage bytes for a
// 4096 x 4096 tile passed as pixels, gigabytes of buffers for a file of a
// few kilobytes), tiles not where the offset table says, and offsets
// outside the file are refused before the library opens the file; so are
// tiles whose buffers pass the reader's budget, in words of a budget.
TEST(ExrReader, TilesBeyondTheirBytesAreRefused) {
  const TiledShell shell = tiledShell(16384, 4096, 4096, Imf::RLE_COMPRESSION);
  struct Case {
    const char* what;
    std::function<void(std::string&)> store;
    const char* reason;
  } cases[] = {
      {"four tiles of 16 garbage bytes",
       [&](std::string& b) {
         for (int i = 0; i < 4; ++i) appendTile(b, shell.table, i, i, 0, std::string(16, '\x7f'));
         b.resize(6535, '\0');
       },
       "error reading file: Tile (0, 0) stores 16 bytes, which cannot decode to its 4096 x 4096 pixels (134217728 "
       "bytes) at its codec's best packing of 64 to one."},
      {"a tile where another belongs",
       [&](std::string& b) {
         for (int i = 0; i < 4; ++i) appendTile(b, shell.table, i, i == 2 ? 1 : i, 0, std::string(3000000, '\0'));
       },
       "where the offset table puts Tile (2, 0)"},
      {"an offset past the end",
       [&](std::string& b) {
         for (int i = 0; i < 4; ++i) appendTile(b, shell.table, i, i, 0, std::string(3000000, '\0'));
         putLittleEndian(b, shell.table + 8, uint64_t(1) << 40, 8);
       },
       "Tile (1, 0) has no place in the file"},
  };
  for (const Case& c : cases) {
    std::string bytes = shell.bytes;
    c.store(bytes);
    imgtest::TempFile f("tiles.exr", bytes);
    SCOPED_TRACE(c.what);
    expectRefusedWithReason(f.path(), ZUtils::kImgReadError, c.reason);
  }
  // A sound header whose tiles pass a budget says which budget (its tile's
  // bytes, as little as a valid file's could be, after it).
  std::string large = tiledShell(8192, 8192, 8192, Imf::ZIP_COMPRESSION).bytes + std::string(8192, '\0');
  imgtest::TempFile f("large.exr", large);
  expectRefusedWithReason(f.path(), ZUtils::kImgReadError,
                          "error reading file: Tiles of 8192 x 8192 pixels need a tile buffer of 512 MiB, past the "
                          "reader's budget of 256 MiB for one of the library's buffers.");
  const std::string hostile = std::string(ZARN_FIXTURES_DIR) + "/hostile/exr_tiled_garbage_tiles_padded_6KB.exr";
  if (!imgtest::fileExists(hostile)) GTEST_SKIP() << "hostile fixture absent: " << hostile;
  expectRefusedWithReason(hostile, ZUtils::kImgReadError, "cannot decode to its 4096 x 4096 pixels");
}

}  // namespace

namespace {

// The header and zeroed offset table of an uncompressed scan-line file of
// one half channel "Y", written by the library without a line, and the
// bytes its lines take.
struct LineShell {
  std::string bytes;
  size_t table;
  int width, height;
};
LineShell lineShell(int width, int height) {
  imgtest::TempFile f("lines.exr", "");
  {
    Imf::Header header(width, height);
    header.compression() = Imf::NO_COMPRESSION;
    header.channels().insert("Y", Imf::Channel(Imf::HALF));
    Imf::StdOFStream_PStream stream(f.path());
    Imf::OutputFile file(stream, header);
  }
  LineShell shell{imgtest::readFileBytes(f.path()), 0, width, height};
  shell.table = shell.bytes.size() - 8 * size_t(height);
  return shell;
}

// Appends the chunk of line y holding `data`, its offset in the table
// unless `listed` is false.
void appendLine(std::string& bytes, size_t table, int y, const std::string& data, bool listed = true) {
  if (listed) putLittleEndian(bytes, table + 8 * size_t(y), bytes.size(), 8);
  std::string head(8, '\0');
  putLittleEndian(head, 0, uint32_t(y), 4);
  putLittleEndian(head, 4, data.size(), 4);
  bytes += head + data;
}

// Uncompressed scan lines are held to the exact bytes their pixels take,
// as the library holds uncompressed tiles: a chunk shorter than its line
// would otherwise load with what the library's buffer last held. Lines as
// the library writes them (subsampled channels, lines from the bottom up,
// a window off the origin) still load.
TEST(ExrReader, UncompressedLinesShortOfTheirPixelsAreRefused) {
  const LineShell shell = lineShell(64, 8);
  std::string line;
  for (int x = 0; x < 64; ++x) line += std::string("\x00\x3c", 2);  // halves of 1.0
  struct Case {
    const char* what;
    std::function<void(std::string&)> store;
    const char* reason;
  } cases[] = {
      {"lines of 8 bytes",
       [&](std::string& b) {
         for (int y = 0; y < 8; ++y) appendLine(b, shell.table, y, std::string(8, '\x3c'));
       },
       "error reading file: Scan line 0 is stored uncompressed in 8 bytes, where its 64 pixels take exactly 128."},
      {"one short line among whole ones, the offset table missing (walked)",
       [&](std::string& b) {
         for (int y = 0; y < 8; ++y) appendLine(b, shell.table, y, y == 5 ? line.substr(0, 100) : line, false);
       },
       "error reading file: Scan line 5 is stored uncompressed in 100 bytes, where its 64 pixels take exactly 128."},
      {"a line where another belongs",
       [&](std::string& b) {
         for (int y = 0; y < 8; ++y) appendLine(b, shell.table, y, line);
         putLittleEndian(b, shell.table + 8 * 3, shell.table + 8 * 8 + 2 * (8 + 128), 8);
       },
       "holds scan line 2, where the offset table puts scan line 3."},
  };
  for (const Case& c : cases) {
    std::string bytes = shell.bytes;
    c.store(bytes);
    imgtest::TempFile f("lines.exr", bytes);
    SCOPED_TRACE(c.what);
    expectRefusedWithReason(f.path(), ZUtils::kImgReadError, c.reason);
  }
  // Whole lines load, with or without the table.
  for (const bool listed : {true, false}) {
    std::string bytes = shell.bytes;
    for (int y = 0; y < 8; ++y) appendLine(bytes, shell.table, y, line, listed);
    imgtest::TempFile f("lines.exr", bytes);
    imgtest::RecordingReceiver rec;
    const ErrorChain loaded = loadEXR(f.path(), &rec, nullptr);
    ASSERT_EQ(loaded.getCode(), 0) << (loaded.head() ? loaded.head()->message : "");
    EXPECT_FLOAT_EQ(rec.rgbaAt(63, 7)[0], 1.0f);
  }
  // Written by the library: a window off the origin, lines from the bottom
  // up, a chroma channel sampled every second pixel and line.
  imgtest::TempFile f("written.exr", "");
  {
    const Imath::Box2i window(Imath::V2i(-4, 6), Imath::V2i(29, 23));
    Imf::Header header(window, window);
    header.compression() = Imf::NO_COMPRESSION;
    header.lineOrder() = Imf::DECREASING_Y;
    header.channels().insert("Y", Imf::Channel(Imf::FLOAT));
    header.channels().insert("C", Imf::Channel(Imf::HALF, 2, 2));
    const int width = 34, height = 18;
    std::vector<float> y(size_t(width) * height);
    for (size_t i = 0; i < y.size(); ++i) y[i] = float(i) / 4.0f;
    std::vector<uint16_t> chroma(size_t(width) * height, 0x3c00);
    Imf::FrameBuffer frame;
    frame.insert("Y", Imf::Slice::Make(Imf::FLOAT, y.data(), window));
    frame.insert("C", Imf::Slice::Make(Imf::HALF, chroma.data(), window, 0, 0, 2, 2));
    Imf::StdOFStream_PStream stream(f.path());
    Imf::OutputFile file(stream, header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
  }
  imgtest::RecordingReceiver rec;
  const ErrorChain loaded = loadEXR(f.path(), &rec, nullptr);
  ASSERT_EQ(loaded.getCode(), 0) << (loaded.head() ? loaded.head()->message : "");
  EXPECT_FLOAT_EQ(rec.rgbaAt(33, 17)[0], float(34 * 18 - 1) / 4.0f);
}

// A two-part file as the library writes it: an uncompressed scan-line part
// of 64 x 8 "Y" halves, then a second part, scan lines of 32 x 4 or tiles
// of 16 x 16 over 32 x 32, its values apart from the first part's. Returns
// the bytes and where the offset tables start.
std::string twoPartFile(bool tiledSecond, size_t* tables) {
  imgtest::TempFile f("parts.exr", "");
  std::vector<Imf::Header> headers(2);
  headers[0] = Imf::Header(64, 8);
  headers[0].compression() = Imf::NO_COMPRESSION;
  headers[0].channels().insert("Y", Imf::Channel(Imf::HALF));
  headers[0].setName("first");
  headers[0].setType(Imf::SCANLINEIMAGE);
  // Parts share their display window.
  headers[1] = Imf::Header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(63, 7)),
                           Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(31, tiledSecond ? 31 : 3)));
  headers[1].compression() = Imf::NO_COMPRESSION;
  headers[1].channels().insert("Y", Imf::Channel(Imf::FLOAT));
  headers[1].setName("second");
  headers[1].setType(tiledSecond ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
  if (tiledSecond) headers[1].setTileDescription(Imf::TileDescription(16, 16));
  {
    Imf::StdOFStream_PStream stream(f.path());
    Imf::MultiPartOutputFile file(stream, headers.data(), 2);
    std::vector<uint16_t> first(64 * 8);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint16_t>(0x3c00 + i);  // 1.0 and up
    Imf::FrameBuffer frame0;
    frame0.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(first.data()), 2, 2 * 64));
    Imf::OutputPart part0(file, 0);
    part0.setFrameBuffer(frame0);
    part0.writePixels(8);
    std::vector<float> second(32 * 32, -7.0f);
    Imf::FrameBuffer frame1;
    frame1.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(second.data()), 4, 4 * 32));
    if (tiledSecond) {
      Imf::TiledOutputPart part1(file, 1);
      part1.setFrameBuffer(frame1);
      part1.writeTiles(0, 1, 0, 1);
    } else {
      Imf::OutputPart part1(file, 1);
      part1.setFrameBuffer(frame1);
      part1.writePixels(4);
    }
  }
  const std::string bytes = imgtest::readFileBytes(f.path());
  // The first entry of the first part's table is where the chunks start,
  // after the two parts' tables (8 and 4 entries).
  *tables = 0;
  for (size_t at = 8; at + 8 <= bytes.size() && !*tables; ++at) {
    uint64_t value = 0;
    for (int k = 7; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    if (value == at + 8 * (8 + 4)) *tables = at;
  }
  EXPECT_NE(*tables, 0u) << "no offset table";
  return bytes;
}

// A multi-part file with a hole (0) in its first part's offset table is
// read as the library reads it, from chunk to chunk after both parts'
// tables, each chunk taken for the part it names: the same pixels as the
// file without the hole, whatever the second part's chunks hold.
TEST(ExrReader, AHoleInTheFirstPartsTableOfATwoPartFileIsWalkedByPart) {
  for (const bool tiledSecond : {false, true}) {
    SCOPED_TRACE(tiledSecond ? "second part tiled" : "second part in scan lines");
    size_t tables = 0;
    const std::string whole = twoPartFile(tiledSecond, &tables);
    ASSERT_NE(tables, 0u);
    imgtest::TempFile twin("twin.exr", whole);
    imgtest::RecordingReceiver expected;
    const ErrorChain loadedTwin = loadEXR(twin.path(), &expected, nullptr);
    ASSERT_EQ(loadedTwin.getCode(), 0) << (loadedTwin.head() ? loadedTwin.head()->message : "");
    ASSERT_EQ(expected.width, 64);
    ASSERT_EQ(expected.height, 8);
    EXPECT_FLOAT_EQ(expected.rgbaAt(0, 0)[0], 1.0f);
    for (const int hole : {0, 5}) {
      std::string holed = whole;
      putLittleEndian(holed, tables + 8 * size_t(hole), 0, 8);
      imgtest::TempFile f("holed.exr", holed);
      imgtest::RecordingReceiver rec;
      const ErrorChain loaded = loadEXR(f.path(), &rec, nullptr);
      ASSERT_EQ(loaded.getCode(), 0) << "hole at line " << hole << ": "
                                     << (loaded.head() ? loaded.head()->message : "");
      EXPECT_EQ(rec.rgba, expected.rgba) << "hole at line " << hole;
    }
  }
}

}  // namespace

namespace {

// A tiled file as the library writes it, every level of its tiles written in
// order: halves R, G, B and A that change with every pixel; a single part,
// or the first of two parts whose second holds scan lines (or tiles) of
// other values. Returns the bytes, where the offset tables start and how
// many entries they hold.
struct TiledFile {
  std::string bytes;
  size_t tables = 0;
  size_t entries = 0;
};
enum class SecondPart { kNone, kScanLines, kTiles };

void writeEveryTile(Imf::TiledOutputPart& part) {
  const Imf::TileDescription& tiles = part.header().tileDescription();
  for (int ly = 0; ly < part.numYLevels(); ++ly)
    for (int lx = 0; lx < part.numXLevels(); ++lx) {
      if (tiles.mode == Imf::MIPMAP_LEVELS && lx != ly) continue;
      part.writeTiles(0, part.numXTiles(lx) - 1, 0, part.numYTiles(ly) - 1, lx, ly);
    }
}

TiledFile tiledFile(Imf::LevelMode levels, Imf::LevelRoundingMode rounding, SecondPart second) {
  const int width = 70, height = 50;
  imgtest::TempFile f("tiled.exr", "");
  std::vector<Imf::Header> headers(second == SecondPart::kNone ? 1 : 2);
  headers[0] = Imf::Header(width, height);
  headers[0].compression() = Imf::ZIP_COMPRESSION;
  headers[0].setTileDescription(Imf::TileDescription(16, 16, levels, rounding));
  headers[0].setName("first");
  headers[0].setType(Imf::TILEDIMAGE);
  std::vector<half> pixels(size_t(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = half(float((i * 7919) % 997) / 64.0f);
  Imf::FrameBuffer frame;
  const char* names[] = {"R", "G", "B", "A"};
  for (int c = 0; c < 4; ++c) {
    headers[0].channels().insert(names[c], Imf::Channel(Imf::HALF));
    frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(&pixels[size_t(c)]), 4 * sizeof(half),
                                      4 * sizeof(half) * width));
  }
  std::vector<float> others(size_t(width) * height, -3.0f);
  Imf::FrameBuffer otherFrame;
  otherFrame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(others.data()), 4, 4 * width));
  if (second != SecondPart::kNone) {
    headers[1] = Imf::Header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1)),
                             Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(31, 19)));
    headers[1].compression() = Imf::NO_COMPRESSION;
    headers[1].channels().insert("Y", Imf::Channel(Imf::FLOAT));
    headers[1].setName("second");
    headers[1].setType(second == SecondPart::kTiles ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
    if (second == SecondPart::kTiles) headers[1].setTileDescription(Imf::TileDescription(8, 8));
  }
  TiledFile result;
  {
    Imf::StdOFStream_PStream stream(f.path());
    Imf::MultiPartOutputFile file(stream, headers.data(), int(headers.size()));
    Imf::TiledOutputPart first(file, 0);
    first.setFrameBuffer(frame);
    writeEveryTile(first);
    for (int ly = 0; ly < first.numYLevels(); ++ly)
      for (int lx = 0; lx < first.numXLevels(); ++lx)
        if (levels != Imf::MIPMAP_LEVELS || lx == ly)
          result.entries += size_t(first.numXTiles(lx)) * first.numYTiles(ly);
    if (second == SecondPart::kTiles) {
      Imf::TiledOutputPart part(file, 1);
      part.setFrameBuffer(otherFrame);
      writeEveryTile(part);
      result.entries += size_t(part.numXTiles(0)) * part.numYTiles(0);
    } else if (second == SecondPart::kScanLines) {
      Imf::OutputPart part(file, 1);
      part.setFrameBuffer(otherFrame);
      part.writePixels(20);
      result.entries += 20;
    }
  }
  result.bytes = imgtest::readFileBytes(f.path());
  // The first entry of the first part's table is where the chunks start,
  // after every table.
  for (size_t at = 8; at + 8 <= result.bytes.size() && !result.tables; ++at) {
    uint64_t value = 0;
    for (int k = 7; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(result.bytes[at + k]);
    if (value == at + 8 * result.entries) result.tables = at;
  }
  EXPECT_NE(result.tables, 0u) << "no offset table";
  return result;
}

// A tiled file with holes (0) in its offset table, as a writer that stopped
// before it wrote the table leaves it, is read as the library reads it:
// from chunk to chunk after the tables, each tile where its own chunk says
// it is. It loads as its twin with the whole table, pixel for pixel, in one
// part or the first of two (whose tables the walk rebuilds whichever of them
// has the hole), at one level or many.
TEST(ExrReader, TiledFilesWithHolesInTheirOffsetTablesLoadAsTheirTwins) {
  struct HoleCase {
    const char* what;
    Imf::LevelMode levels;
    Imf::LevelRoundingMode rounding;
    SecondPart second;
    std::vector<size_t> holes;  // entries of the tables set to 0
  };
  // 70 x 50 pixels in 16 x 16 tiles: 5 x 4 tiles at full resolution.
  const HoleCase cases[] = {
      {"one level, the first tile", Imf::ONE_LEVEL, Imf::ROUND_DOWN, SecondPart::kNone, {0}},
      {"one level, two tiles", Imf::ONE_LEVEL, Imf::ROUND_DOWN, SecondPart::kNone, {7, 19}},
      {"one level, every tile", Imf::ONE_LEVEL, Imf::ROUND_DOWN, SecondPart::kNone, {0,  1,  2,  3,  4,  5,  6,
                                                                                     7,  8,  9,  10, 11, 12, 13,
                                                                                     14, 15, 16, 17, 18, 19}},
      {"mipmaps rounded down, a tile of the second level",
       Imf::MIPMAP_LEVELS,
       Imf::ROUND_DOWN,
       SecondPart::kNone,
       {21}},
      {"mipmaps rounded up, the first tile", Imf::MIPMAP_LEVELS, Imf::ROUND_UP, SecondPart::kNone, {0}},
      {"ripmaps rounded up, the first and the last tile",
       Imf::RIPMAP_LEVELS,
       Imf::ROUND_UP,
       SecondPart::kNone,
       {0, 999}},
      {"two parts, a tile of the first", Imf::ONE_LEVEL, Imf::ROUND_DOWN, SecondPart::kScanLines, {3}},
      {"two parts, a line of the second", Imf::ONE_LEVEL, Imf::ROUND_DOWN, SecondPart::kScanLines, {25}},
      {"two tiled parts, the first tile of each", Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN, SecondPart::kTiles, {0, 999}},
  };
  for (const HoleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TiledFile whole = tiledFile(c.levels, c.rounding, c.second);
    ASSERT_NE(whole.tables, 0u);
    imgtest::TempFile twin("twin.exr", whole.bytes);
    imgtest::RecordingReceiver expected;
    const ErrorChain loadedTwin = loadEXR(twin.path(), &expected, nullptr);
    ASSERT_EQ(loadedTwin.getCode(), 0) << (loadedTwin.head() ? loadedTwin.head()->message : "");
    ASSERT_EQ(expected.width, 70);
    ASSERT_EQ(expected.height, 50);
    std::string holed = whole.bytes;
    for (size_t hole : c.holes) {
      // 999: the tables' last entry.
      const size_t entry = hole == 999 ? whole.entries - 1 : hole;
      putLittleEndian(holed, whole.tables + 8 * entry, 0, 8);
    }
    imgtest::TempFile f("holed.exr", holed);
    imgtest::RecordingReceiver rec;
    const ErrorChain loaded = loadEXR(f.path(), &rec, nullptr);
    ASSERT_EQ(loaded.getCode(), 0) << (loaded.head() ? loaded.head()->message : "");
    EXPECT_EQ(rec.rgba, expected.rgba);
    // The library itself reads the holed file to the same values.
    Imf::InputFile library(f.path());
    std::vector<float> red(70 * 50);
    Imf::FrameBuffer frame;
    frame.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(red.data()), 4, 4 * 70));
    library.setFrameBuffer(frame);
    library.readPixels(0, 49);
    for (int i = 0; i < 70 * 50; ++i) ASSERT_EQ(red[size_t(i)], expected.rgba[size_t(i) * 4]) << "pixel " << i;
  }
}

// A writer stopped before its last tiles leaves them out of the file and
// its table: a tile that neither the table nor the walk after it places is
// named as missing, as the library names it when it comes to read it.
TEST(ExrReader, ATileNeitherTheTableNorTheWalkPlacesIsMissing) {
  const TiledFile whole = tiledFile(Imf::ONE_LEVEL, Imf::ROUND_DOWN, SecondPart::kNone);
  ASSERT_NE(whole.tables, 0u);
  // Where the last tile starts, by its table entry.
  uint64_t last = 0;
  for (int k = 7; k >= 0; --k)
    last = last << 8 | static_cast<unsigned char>(whole.bytes[whole.tables + 8 * (whole.entries - 1) + size_t(k)]);
  std::string cut = whole.bytes.substr(0, last);
  putLittleEndian(cut, whole.tables + 8 * (whole.entries - 1), 0, 8);
  imgtest::TempFile f("cut.exr", cut);
  expectRefusedWithReason(f.path(), ZUtils::kImgReadError,
                          "error reading file: Tile (4, 3) is missing: the offset table gives 0, and no chunk after "
                          "the tables holds it.");
}

}  // namespace
