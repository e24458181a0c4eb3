// The OpenEXR stream adapters and loader when memory runs out. This test
// program links allocation functions that fail where the test says
// (tests/common/failing_alloc.h).
#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfTiledOutputFile.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "images/exr_reader.h"
#include "images/exr_streams.h"
#include "images/image_errors.h"
#include "tests/common/child_peak.h"
#include "tests/common/failing_alloc.h"
#include "tests/images/image_test_support.h"

using ztest::gFailNextArray;
using ztest::gFailNothrowIn;
using ztest::gLargestRequest;
using ztest::gRefuseOver;

namespace {

// The class and text of what body throws.
std::string thrown(const std::function<void()>& body) {
  try {
    body();
  } catch (const Iex::NullExc& e) {
    return std::string("NullExc: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "nothing thrown";
}

struct AdapterCase {
  const char* what;
  int failAt;  // which of the constructor's own allocations fails
  bool output;
  const char* expected;
};

// A constructor that cannot make its streams reports a null pointer, not a
// bad argument, and leaks none of the streams it did make.
TEST(ExrStreamsOutOfMemory, ConstructorsThrowNullExc) {
  const AdapterCase cases[] = {
      {"input, the file stream", 1, false, "NullExc: StdIFStream/PStream - out of memory"},
      {"input, the buffered stream", 2, false, "NullExc: StdIFStream/PStream - out of memory"},
      {"output, the file stream", 1, true, "NullExc: StdOFStream/PStream - out of memory"},
  };
  for (const AdapterCase& c : cases) {
    imgtest::TempFile f("x.exr", "exists");
    const std::string result = thrown([&] {
      gFailNothrowIn = c.failAt;
      if (c.output)
        Imf::StdOFStream_PStream out(f.path());
      else
        Imf::StdIFStream_PStream in(f.path());
    });
    const bool allFailuresUsed = gFailNothrowIn == 0;
    gFailNothrowIn = 0;
    EXPECT_TRUE(allFailuresUsed) << c.what;
    EXPECT_EQ(result, c.expected) << c.what;
  }
}

// Makes the loader's decoding buffer, the next array allocation after the
// bitmap's storage, fail.
class BufferFailingReceiver : public imgtest::RecordingReceiver {
 public:
  int allocate() override {
    const int made = RecordingReceiver::allocate();
    gFailNextArray = true;
    return made;
  }
};

// A decoding buffer that cannot be made is reported as the memory failure it
// is, not as a read error of the file.
// Writes a float RGB file of one value through our output adapter: in
// scan lines, or in square tiles of the given size (not 0).
void writeFloatRgb(const char* path, int width, int height, float value, int tileSize) {
  Imf::Header header(width, height);
  if (tileSize) header.setTileDescription(Imf::TileDescription(tileSize, tileSize));
  std::vector<float> plane(size_t(width) * height, value);
  Imf::FrameBuffer frame;
  for (const char* c : {"R", "G", "B"}) {
    header.channels().insert(c, Imf::Channel(Imf::FLOAT));
    frame.insert(c,
                 Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane.data()), sizeof(float), sizeof(float) * width));
  }
  Imf::StdOFStream_PStream stream(path);
  if (tileSize) {
    Imf::TiledOutputFile file(stream, header);
    file.setFrameBuffer(frame);
    file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
  } else {
    Imf::OutputFile file(stream, header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
  }
}

TEST(ExrLoaderOutOfMemory, DecodingBufferFailureGivesCodeFour) {
  imgtest::TempFile f("rgb.exr", "");
  writeFloatRgb(f.path(), 4, 2, 0.5f, 0);
  BufferFailingReceiver rec;
  const ErrorChain result = loadEXR(f.path(), &rec, nullptr);
  const bool failureUsed = !gFailNextArray;
  gFailNextArray = false;
  EXPECT_TRUE(failureUsed);
  EXPECT_EQ(rec.allocateCalls, 1);
  EXPECT_EQ(result.getCode(), ZUtils::kImgNoMemory);
  ASSERT_NE(result.head(), nullptr);
  EXPECT_EQ(std::string(result.head()->message),
            std::string("cannot allocate memory: \"") + f.path() + "\": a buffer of the load could not be made");
  EXPECT_EQ(rec.pixelCalls, 0);
}

// Loads path with every allocation above the limit refused; the largest
// request made and the load's code.
struct BoundedLoad {
  size_t largest;
  int code;
};
constexpr size_t kLoadLimit = size_t(256) << 20;
BoundedLoad loadWithin256MiB(const char* path) {
  imgtest::RecordingReceiver rec;
  gLargestRequest = 0;
  gRefuseOver = kLoadLimit;
  const int code = loadEXR(path, &rec, nullptr).getCode();
  gRefuseOver = 0;
  return {gLargestRequest.load(), code};
}

void putLittleEndian32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

struct TileCase {
  const char* what;
  uint32_t tileWidth, tileHeight;
  int code;
};

// A header whose tiles are far larger than its data window is refused as
// damaged before the library sizes its tile buffers or its row cache by them,
// whereas the file's own tiles load.
TEST(ExrLoaderOutOfMemory, TileSizeOutOfProportionIsRefusedBeforeAllocating) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  const std::string original = imgtest::readFileBytes(imgtest::fixture("exr_rgba_half_tiled16.exr"));
  const char kTiles[] = "tiles\0tiledesc\0\x09\0\0\0";
  const size_t at = original.find(std::string(kTiles, sizeof kTiles - 1));
  ASSERT_NE(at, std::string::npos);
  const size_t value = at + sizeof kTiles - 1;
  const TileCase cases[] = {
      {"the file's own 16 x 16 tiles", 16, 16, 0},
      {"tiles 2^22 rows tall", 16, 1u << 22, ZUtils::kImgReadError},
      {"tiles 2^22 columns wide", 1u << 22, 16, ZUtils::kImgReadError},
      // One tile is 64 MiB, but a row of them across the window is 2 GiB.
      {"one column, 2^22 rows tall", 1, 1u << 22, ZUtils::kImgReadError},
      {"the largest sizes the header can give", 0xffffffffu, 0xffffffffu, ZUtils::kImgReadError},
  };
  for (const TileCase& c : cases) {
    std::string bytes = original;
    putLittleEndian32(bytes, value, c.tileWidth);
    putLittleEndian32(bytes, value + 4, c.tileHeight);
    imgtest::TempFile f("tiles.exr", bytes);
    const BoundedLoad load = loadWithin256MiB(f.path());
    EXPECT_LE(load.largest, kLoadLimit) << c.what;
    EXPECT_EQ(load.code, c.code) << c.what;
  }
}

struct WindowCase {
  const char* what;
  int32_t xMax;
  int code;
};

// A window that one block of lines, or one row of tiles, could not fill
// from the file at any codec's packing, or whose block the library would
// size beyond its buffer budget, is refused before the library sizes its
// line buffers and decompressor, or its row cache, by it (16 lines of ZIP,
// or of tiles, here), whereas the file's own window loads.
TEST(ExrLoaderOutOfMemory, WindowOutOfProportionToTheFileIsRefused) {
  const WindowCase cases[] = {
      {"the file's own 8 columns", 7, 0},
      // 16 lines of 2^21 columns of three floats: 384 MiB from a file of a
      // few hundred bytes (the library itself refuses blocks past 2 GiB);
      // tiled, a 128 MiB cache a slice.
      {"2^21 columns", (1 << 21) - 1, ZUtils::kImgReadError},
      {"2^24 columns", (1 << 24) - 1, ZUtils::kImgReadError},
      {"the widest window the header can give", INT32_MAX, ZUtils::kImgReadError},
  };
  imgtest::TempFile lines("lines.exr", "");
  writeFloatRgb(lines.path(), 8, 20, 0.5f, 0);
  // One line: the decompressor is still sized for a block of 16.
  imgtest::TempFile line("line.exr", "");
  writeFloatRgb(line.path(), 8, 1, 0.5f, 0);
  imgtest::TempFile tiles("tiles.exr", "");
  writeFloatRgb(tiles.path(), 8, 8, 0.5f, 16);
  const std::string original = imgtest::readFileBytes(lines.path());
  // Without its compression attribute the header takes the library's
  // default, ZIP, and so the same 16 lines a block.
  std::string unnamed = original;
  const size_t compression = unnamed.find(std::string("compression\0compression\0", 24));
  ASSERT_NE(compression, std::string::npos);
  unnamed[compression] = 'k';
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {{"scan lines", original},
               {"scan lines, compression unnamed", unnamed},
               {"one scan line", imgtest::readFileBytes(line.path())},
               {"tiles", imgtest::readFileBytes(tiles.path())}};
  const char kWindow[] = "dataWindow\0box2i\0\x10\0\0\0";
  for (const auto& file : files) {
    const size_t at = file.bytes.find(std::string(kWindow, sizeof kWindow - 1));
    ASSERT_NE(at, std::string::npos) << file.what;
    const size_t xMax = at + sizeof kWindow - 1 + 8;
    for (const WindowCase& c : cases) {
      std::string bytes = file.bytes;
      putLittleEndian32(bytes, xMax, static_cast<uint32_t>(c.xMax));
      imgtest::TempFile damaged("window.exr", bytes);
      const BoundedLoad load = loadWithin256MiB(damaged.path());
      EXPECT_LE(load.largest, kLoadLimit) << c.what << ", " << file.what;
      EXPECT_EQ(load.code, c.code) << c.what << ", " << file.what;
    }
  }
}

struct ValidTilesCase {
  const char* what;
  int width, height, tileSize;
};

// Tiled files as writers make them load, their tiles bigger than the image
// or their rows of tiles wider than one chunk of ours: the library sizes its
// tile buffers and row cache by the tiles but touches only what the image
// fills. Each load runs in a process of its own, every allocation above
// 256 MiB refused.
TEST(ExrLoaderOutOfMemory, ValidTiledFilesLoad) {
  const ValidTilesCase cases[] = {
      {"5 x 3 in 256 x 256 tiles", 5, 3, 256},
      {"67 x 45 in 4096 x 4096 tiles", 67, 45, 4096},
      {"3000 x 3000 in one 4096 x 4096 tile", 3000, 3000, 4096},
      {"16384 x 512 in 1024 x 1024 tiles", 16384, 512, 1024},
      {"65536 x 200 in 1024 x 1024 tiles", 65536, 200, 1024},
      {"32768 x 300 in 512 x 512 tiles", 32768, 300, 512},
  };
  for (const ValidTilesCase& c : cases) {
    imgtest::TempFile f("tiled.exr", "");
    writeFloatRgb(f.path(), c.width, c.height, 0.25f, c.tileSize);
    bool loaded = false;
    const long growthKb = ztest::childPeakGrowthKb(
        [&] {
          const BoundedLoad load = loadWithin256MiB(f.path());
          return load.code == 0 && load.largest <= kLoadLimit;
        },
        &loaded, 2L * 1024 * 1024);
    ASSERT_GE(growthKb, 0) << c.what << ": the reading process did not end normally";
    EXPECT_TRUE(loaded) << c.what;
  }
  const std::string real = std::string(ZARN_FIXTURES_DIR) + "/realfiles/exr_tiled_4096_tiles_67x45.exr";
  if (!imgtest::fileExists(real)) GTEST_SKIP() << "real file absent: " << real;
  imgtest::RecordingReceiver rec;
  ASSERT_EQ(loadEXR(real.c_str(), &rec, nullptr).getCode(), 0);
  const float* p = rec.rgbaAt(10, 10);
  EXPECT_FLOAT_EQ(p[0], 0.68359375f);
  EXPECT_FLOAT_EQ(p[2], -3.93945312f);
  EXPECT_FLOAT_EQ(p[3], 0.798339844f);
}

std::string littleEndian32(uint32_t value) {
  std::string bytes(4, '\0');
  putLittleEndian32(bytes, 0, value);
  return bytes;
}

std::string attribute(const std::string& name, const std::string& type, uint32_t size, const std::string& value) {
  return name + '\0' + type + '\0' + littleEndian32(size) + value;
}

// One half channel "R" as a channel list writes it, end mark included.
const std::string kChannelR = std::string("R\0", 2) + littleEndian32(1) + std::string(4, '\0') + littleEndian32(1) +
                              littleEndian32(1) + std::string(1, '\0');

struct HeaderCase {
  const char* what;
  std::string attributes;
};

// The library reads some attribute types by their own lengths rather than
// by the size field; a walk ahead of it that skipped by the size field would
// lose step with it and let a 2 GiB length past unseen.
TEST(ExrLoaderOutOfMemory, LengthsBeyondTheFileAreRefusedWhereverTheLibraryReadsThem) {
  const uint32_t kHuge = 0x7fff0000u;
  const HeaderCase cases[] = {
      // The short size stops on a zero byte inside the list, which reads as
      // the end of the header.
      {"a channel list with a short size, then a long comment",
       attribute("channels", "chlist", 3, kChannelR) + attribute("comments", "string", kHuge, "x")},
      {"a string vector whose one string is longer than the file",
       attribute("channels", "chlist", uint32_t(kChannelR.size()), kChannelR) +
           attribute("names", "stringvector", 4, littleEndian32(kHuge))},
  };
  for (const HeaderCase& c : cases) {
    const std::string file =
        std::string("\x76\x2f\x31\x01\x02\0\0\0", 8) + c.attributes + std::string(1, '\0') + std::string(64, '\0');
    imgtest::TempFile f("header.exr", file);
    const BoundedLoad load = loadWithin256MiB(f.path());
    EXPECT_LE(load.largest, kLoadLimit) << c.what;
    EXPECT_EQ(load.code, ZUtils::kImgReadError) << c.what;
  }
}

}  // namespace
