// The JPEG loader on files written here by libjpeg: the scans a file may
// have, and the sides a file of several scans may declare, before the
// library reads the scans into its buffer of the whole image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "images/image_errors.h"
#include "images/jpeg_reader.h"
#include "tests/common/child_peak.h"
#include "tests/images/image_test_support.h"
#include "tests/images/jpeg_bytes.h"

namespace {

using imgtest::cutInFirstScan;
using imgtest::jpegBytes;
using imgtest::withScanRepeated;
using imgtest::withSides;
using imgtest::writeJpeg;

// A gray image's scans, n of them (64 to 704): the DC coefficients in one
// scan, then each AC coefficient in a band of its own, coded with up to ten
// bits of successive approximation (a first scan and a refinement a bit)
// until the count is reached. libjpeg checks the script as a valid
// progression.
std::vector<jpeg_scan_info> grayScanScript(int n) {
  std::vector<jpeg_scan_info> scans;
  scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
  int left = n - 1;
  for (int k = 1; k <= 63; ++k) {
    // At least one scan for each coefficient still to come.
    const int here = std::min(11, left - (63 - k));
    const int bits = here - 1;
    scans.push_back({1, {0, 0, 0, 0}, k, k, 0, bits});
    for (int a = bits; a >= 1; --a) scans.push_back({1, {0, 0, 0, 0}, k, k, a, a - 1});
    left -= here;
  }
  return scans;
}

// What this process has read through the system so far (its "rchar"), or
// -1 where that cannot be known.
long long bytesReadByThisProcess() {
  FILE* io = std::fopen("/proc/self/io", "r");
  if (!io) return -1;
  long long value = -1;
  char name[32];
  long long n;
  while (std::fscanf(io, "%31s %lld", name, &n) == 2)
    if (std::string(name) == "rchar:") value = n;
  std::fclose(io);
  return value;
}

// Loads path into a bitmap that keeps no pixels, in a child whose memory
// may not pass limitMb: whether the load gave code and wrote `pixels`
// pixels, none outside the bitmap. *growthKb is the child's peak growth,
// -1 when it passed the limit.
bool loadsInChildAs(const char* path, long limitMb, int code, int64_t pixels, long* growthKb) {
  bool matched = false;
  *growthKb = ztest::childPeakGrowthKb(
      [&] {
        imgtest::CountingReceiver rec;
        const int got = loadJPEG(path, &rec, nullptr).getCode();
        if (got != code) std::fprintf(stderr, "code %d, expected %d\n", got, code);
        return got == code && rec.pixelCalls == pixels && rec.outOfBounds == 0;
      },
      &matched, limitMb * 1024);
  return matched;
}

// Loads path into a bitmap that refuses storage past 2^24 pixels, in a
// child whose memory may not pass limitMb: whether the load gave code with
// reason in its message, which names the file. *growthKb is the child's
// peak growth, -1 when it passed the limit.
bool refusedInChildWith(const char* path, long limitMb, int code, const char* reason, long* growthKb) {
  bool matched = false;
  *growthKb = ztest::childPeakGrowthKb(
      [&] {
        imgtest::RecordingReceiver rec;
        const ErrorChain result = loadJPEG(path, &rec, nullptr);
        const std::string message = result.head() ? result.head()->message : "";
        if (result.getCode() != code) std::fprintf(stderr, "code %d, expected %d\n", result.getCode(), code);
        if (message.find(reason) == std::string::npos) std::fprintf(stderr, "message: %s\n", message.c_str());
        return result.getCode() == code && message.find(reason) != std::string::npos &&
               message.find(path) != std::string::npos;
      },
      &matched, limitMb * 1024);
  return matched;
}

struct ScanCase {
  int scans;
  int code;
};

// A file of more scans than any writer makes is refused as damaged before
// the library decodes one, whatever its sides: every scan would otherwise
// pass over the whole image's coefficients. The largest valid count loads.
TEST(JpegReader, ScansBeyondTheLimitAreRefusedBeforeDecoding) {
  const ScanCase cases[] = {{64, 0}, {500, 0}, {501, ZUtils::kImgFormatError}, {704, ZUtils::kImgFormatError}};
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.scans) + " scans");
    imgtest::TempFile f("scans.jpg", "");
    writeJpeg(f.path(), 16, 16, 1, grayScanScript(c.scans));
    imgtest::RecordingReceiver rec;
    ImageFileInfo info;
    ASSERT_EQ(getJPEGInfo(f.path(), &info).getCode(), 0) << "the header alone is sound";
    ASSERT_EQ(loadJPEG(f.path(), &rec, nullptr).getCode(), c.code);
    if (c.code) {
      EXPECT_EQ(rec.setSizeCalls, 0);
      EXPECT_NE(std::string(loadJPEG(f.path(), &rec, nullptr).head()->message).find("has more than 500 scans"),
                std::string::npos);
      // The same file declaring 16000 x 16000: refused without taking the
      // time and memory of a single scan over 4 million blocks.
      imgtest::TempFile large("large.jpg", withSides(imgtest::readFileBytes(f.path()), 16000, 16000));
      long growthKb = 0;
      EXPECT_TRUE(loadsInChildAs(large.path(), 200, c.code, 0, &growthKb));
      EXPECT_GE(growthKb, 0) << "the load passed 200 MB";
      EXPECT_LT(growthKb, 32 * 1024);
    } else {
      EXPECT_EQ(rec.writtenCount(), 256u);
      EXPECT_EQ(rec.argbAt(5, 9), 0xFFC8C8C8u);
    }
  }
  const std::string hostile = std::string(ZARN_FIXTURES_DIR) + "/hostile/jpeg_2000_scans_16000sq.jpg";
  if (!imgtest::fileExists(hostile)) GTEST_SKIP() << "hostile fixture absent: " << hostile;
  long growthKb = 0;
  EXPECT_TRUE(loadsInChildAs(hostile.c_str(), 200, ZUtils::kImgFormatError, 0, &growthKb)) << hostile;
  EXPECT_GE(growthKb, 0) << "the load passed 200 MB";
}

struct SideCase {
  const char* what;
  uint16_t width, height;
  size_t padding;  // bytes after the end of the image
  int code;
};

// A file of several scans may declare sides whose coefficient buffer fits
// in 2 GiB; beyond that it is refused before the library allocates: as
// damaged when the file is too short to hold a bit a block, as too large
// otherwise. A large valid file within the budget loads.
TEST(JpegReader, ProgressiveSidesBeyondTheBudgetAreRefusedBeforeAllocating) {
  imgtest::TempFile small("small.jpg", "");
  writeJpeg(small.path(), 16, 16, 1, {});
  const std::string bytes = imgtest::readFileBytes(small.path());
  const SideCase cases[] = {
      {"65500 x 65500, 8.6 GB of coefficients", 65500, 65500, 0, ZUtils::kImgFormatError},
      // 4096 x 4097 blocks: one row of blocks past 2 GiB.
      {"32768 x 32776", 32768, 32776, 0, ZUtils::kImgFormatError},
      {"32768 x 32776 in a file of a bit a block", 32768, 32776, 4096 * 4097 / 8, ZUtils::kImgNoMemory},
  };
  for (const SideCase& c : cases) {
    imgtest::TempFile f("sides.jpg", withSides(bytes, c.width, c.height) + std::string(c.padding, '\0'));
    long growthKb = 0;
    ASSERT_TRUE(loadsInChildAs(f.path(), 200, c.code, 0, &growthKb)) << c.what;
    EXPECT_GE(growthKb, 0) << c.what << ": the load passed 200 MB";
    // Worded as the budget it is, whichever the code.
    imgtest::CountingReceiver rec;
    const std::string message = loadJPEG(f.path(), &rec, nullptr).head()->message;
    EXPECT_NE(message.find("beyond the budget of 2048 MiB"), std::string::npos) << message;
  }
  const std::string hostile = std::string(ZARN_FIXTURES_DIR) + "/hostile/jpeg_progressive_65500sq.jpg";
  if (imgtest::fileExists(hostile)) {
    long growthKb = 0;
    EXPECT_TRUE(loadsInChildAs(hostile.c_str(), 200, ZUtils::kImgFormatError, 0, &growthKb)) << hostile;
    EXPECT_GE(growthKb, 0) << "the load passed 200 MB";
  }
  // 16000 x 16000 gray from libjpeg's own progression: 512 MB of
  // coefficients, written and read each in a child of its own.
  imgtest::TempFile large("large.jpg", "");
  bool written = false;
  ASSERT_GE(ztest::childPeakGrowthKb(
                [&] {
                  writeJpeg(large.path(), 16000, 16000, 1, {});
                  return true;
                },
                &written, 1024L * 1024),
            0);
  long growthKb = 0;
  EXPECT_TRUE(loadsInChildAs(large.path(), 1024, 0, int64_t(16000) * 16000, &growthKb));
  EXPECT_GE(growthKb, 0) << "the load passed 1 GB";
}

struct HeldCase {
  const char* what;
  std::string bytes;
  int code;
  const char* reason;  // a part of the refusal's message
};

// Below the budget too, a file of several scans is read only as far as its
// scans' data can hold the blocks they visit: the first DC scans a bit a
// block (beyond 64 MiB of coefficients a file cut short may leave out),
// every scan at its coding's densest packing (beyond some 16 million visits
// that scans cut short may leave out). Headers of large sides over a few
// bytes, and hundreds of scans that end at once, are refused before the
// library allocates or visits a block, with the reason in the message;
// small files cut short still load, with the library's warning, and so do
// the densest valid files past the part a file may leave out.
TEST(JpegReader, ScansAreHeldToWhatTheirDataCanHold) {
  const std::string colour = jpegBytes(16, 16, 3, {});
  const HeldCase refused[] = {
      {"16000 x 16000 colour over the scans of a 16 x 16 image", withSides(colour, 16000, 16000),
       ZUtils::kImgFormatError, "hold data for only"},
      {"16000 x 16000 colour cut in its first scan", cutInFirstScan(withSides(colour, 16000, 16000), 4),
       ZUtils::kImgFormatError, "hold data for only"},
      {"32768 x 32768 gray over the scans of a 16 x 16 image", withSides(jpegBytes(16, 16, 1, {}), 32768, 32768),
       ZUtils::kImgFormatError, "hold data for only"},
      {"4096 x 4096 gray over 500 scans of a 16 x 16 image",
       withSides(jpegBytes(16, 16, 1, grayScanScript(500)), 4096, 4096), ZUtils::kImgFormatError, "visit"},
  };
  for (const HeldCase& c : refused) {
    imgtest::TempFile f("held.jpg", c.bytes);
    long growthKb = 0;
    ASSERT_TRUE(loadsInChildAs(f.path(), 200, c.code, 0, &growthKb)) << c.what;
    EXPECT_GE(growthKb, 0) << c.what << ": the load passed 200 MB";
    imgtest::CountingReceiver rec;
    const ErrorChain result = loadJPEG(f.path(), &rec, nullptr);
    ASSERT_NE(result.head(), nullptr) << c.what;
    const std::string message = result.head()->message;
    EXPECT_NE(message.find(f.path()), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
  }
  const std::string hostile = std::string(ZARN_FIXTURES_DIR) + "/hostile/jpeg_progressive_truncated_16000sq_240B.jpg";
  if (imgtest::fileExists(hostile)) {
    long growthKb = 0;
    EXPECT_TRUE(loadsInChildAs(hostile.c_str(), 200, ZUtils::kImgFormatError, 0, &growthKb)) << hostile;
    EXPECT_GE(growthKb, 0) << "the load passed 200 MB";
  }
  struct Loads {
    const char* what;
    int width, height;
    std::function<std::string()> bytes;
  };
  const Loads loads[] = {
      {"512 x 512 colour cut half way", 512, 512,
       [] {
         const std::string noisy = jpegBytes(512, 512, 3, {}, true);
         return noisy.substr(0, noisy.size() / 2);
       }},
      {"2048 x 2048 colour cut in its first scan", 2048, 2048,
       [] { return cutInFirstScan(jpegBytes(2048, 2048, 3, {}), 4); }},
      // 512 x 1025 blocks: just past the 64 MiB a file may leave out.
      {"4096 x 8200 flat gray, Huffman-coded", 4096, 8200, [] { return jpegBytes(4096, 8200, 1, {}); }},
      {"4096 x 8200 flat gray, arithmetic-coded", 4096, 8200, [] { return jpegBytes(4096, 8200, 1, {}, false, true); }},
  };
  for (const Loads& c : loads) {
    imgtest::TempFile f("loads.jpg", "");
    // Written in a child: the writer holds every block's coefficients,
    // which would stay with this process and count against the children
    // of the tests after it.
    bool written = false;
    ASSERT_GE(ztest::childPeakGrowthKb(
                  [&] {
                    f.rewrite(c.bytes());
                    return true;
                  },
                  &written, 1024L * 1024),
              0);
    long growthKb = 0;
    EXPECT_TRUE(loadsInChildAs(f.path(), 512, 0, int64_t(c.width) * c.height, &growthKb)) << c.what;
    EXPECT_GE(growthKb, 0) << c.what << ": the load passed 512 MB";
  }
}

// A bitmap that keeps no pixels and counts those that are not `value`.
class FlatReceiver : public BitmapReceiver {
 public:
  explicit FlatReceiver(uint32_t value) : value_(value) {}
  void setSize(int w, int h) override {
    width = w;
    height = h;
  }
  int allocate() override { return 1; }
  void release() override {}
  void setPixel(int, int, uint32_t v) override {
    ++pixelCalls;
    others += v != value_;
  }
  void setPixelFloat(int, int, const float*) override {
    ++pixelCalls;
    ++others;
  }
  int width = -1, height = -1;
  int64_t pixelCalls = 0, others = 0;

 private:
  uint32_t value_;
};

// Arithmetic coding spends next to nothing on a block whose decisions have
// adapted to certainty: flat images of any size code in a few bytes, so no
// rule from bytes holds for them. Real writers' arithmetic-coded files load
// (cjpeg's default progression, a script of 100 scans); what bounds them
// is the budget of passes over blocks (and of the coefficients), and a file
// past it is refused in words of the budget, before the library allocates.
TEST(JpegReader, ArithmeticCodedScansAreBoundedByTheBudgetAlone) {
  struct Loads {
    const char* what;
    int width, height;
    std::vector<jpeg_scan_info> scans;
  };
  const Loads loads[] = {
      // 2 million blocks over a first DC scan of a few bytes.
      {"16384 x 8192 flat gray, the library's progression", 16384, 8192, {}},
      // 100 passes over 262,144 blocks of a few bytes each.
      {"4096 x 4096 flat gray, 100 scans", 4096, 4096, grayScanScript(100)},
  };
  for (const Loads& c : loads) {
    imgtest::TempFile f("arithmetic.jpg", "");
    // Written in a child: the writer holds every block's coefficients too.
    bool written = false;
    ASSERT_GE(ztest::childPeakGrowthKb(
                  [&] {
                    writeJpeg(f.path(), c.width, c.height, 1, c.scans, false, true);
                    return true;
                  },
                  &written, 1024L * 1024),
              0);
    EXPECT_LT(imgtest::readFileBytes(f.path()).size(), 4096u) << c.what << ": not flat";
    long growthKb = 0;
    EXPECT_TRUE(loadsInChildAs(f.path(), 512, 0, int64_t(c.width) * c.height, &growthKb)) << c.what;
    EXPECT_GE(growthKb, 0) << c.what << ": the load passed 512 MB";
  }
  // 500 scans over two million blocks: twice the budget's passes.
  imgtest::TempFile f("visits.jpg", withSides(jpegBytes(16, 16, 1, grayScanScript(500), false, true), 16384, 8192));
  long growthKb = 0;
  ASSERT_TRUE(loadsInChildAs(f.path(), 200, ZUtils::kImgNoMemory, 0, &growthKb));
  EXPECT_GE(growthKb, 0) << "the load passed 200 MB";
  imgtest::CountingReceiver rec;
  const ErrorChain result = loadJPEG(f.path(), &rec, nullptr);
  ASSERT_NE(result.head(), nullptr);
  EXPECT_NE(std::string(result.head()->message)
                .find("has 500 scans that visit 1048576000 blocks, 1191968768 passes over blocks (each visit weighed "
                      "by the coefficients it may decode) with the buffer's clearing and output, beyond the budget of "
                      "603979776 block passes"),
            std::string::npos)
      << result.head()->message;
  for (const char* name :
       {"jpeg_progressive_arithmetic_flat_gray16384_cjpeg.jpg", "jpeg_100scans_arithmetic_flat_gray8192_cjpeg.jpg"}) {
    const std::string real = std::string(ZARN_FIXTURES_DIR) + "/realfiles/" + name;
    if (!imgtest::fileExists(real)) {
      std::printf("real file absent: %s\n", real.c_str());
      continue;
    }
    // In a child: the coefficients of 16384 x 16384 pixels take 512 MiB.
    bool flat = false;
    const long peakKb = ztest::childPeakGrowthKb(
        [&] {
          FlatReceiver rec(0xFF646464u);
          const int code = loadJPEG(real.c_str(), &rec, nullptr).getCode();
          return code == 0 && rec.pixelCalls == int64_t(rec.width) * rec.height && rec.others == 0;
        },
        &flat, 1024L * 1024);
    EXPECT_GE(peakKb, 0) << name << ": the load passed 1 GB";
    EXPECT_TRUE(flat) << name << ": not loaded with every pixel 100";
  }
}

// What a file of several scans costs beyond its pixels is its coefficient
// buffer and the passes over it: every scan's visits, the buffer's clearing
// and the output. Every script cjpeg takes (at most 100 scans) over a
// 16384 x 16384 gray image stays within the budget, where the same scans
// cost less than files of fewer scans over a colour image of that size that
// were always accepted; five times the scans over half the blocks do not.
// The scans are weighed before the bitmap is asked for, so a bitmap refused
// past the weighing shows the file passed it, without decoding a block.
TEST(JpegReader, ThePassBudgetTakesEveryCjpegScriptOverA16384SquareGrayImage) {
  struct PassCase {
    const char* what;
    int scans;
    uint16_t width, height;
    const char* reason;
  };
  const PassCase cases[] = {
      {"100 scans over 16384 x 16384", 100, 16384, 16384, "did not get a bitmap of that size"},
      {"500 scans over 16384 x 8192", 500, 16384, 8192, "beyond the budget of 603979776 block passes"},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    imgtest::TempFile f("passes.jpg",
                        withSides(jpegBytes(16, 16, 1, grayScanScript(c.scans), false, true), c.width, c.height));
    long growthKb = 0;
    EXPECT_TRUE(refusedInChildWith(f.path(), 200, ZUtils::kImgNoMemory, c.reason, &growthKb));
    EXPECT_GE(growthKb, 0) << "the load passed 200 MB";
  }
}

// A refinement walks its whole band in every block, and under arithmetic
// coding each coefficient of an AC band may take a decision of its own,
// however few bytes the scan holds: libjpeg's own encoder, with one
// refinement of every AC coefficient repeated (which libjpeg reads, after a
// warning) over 16384 x 16384 gray blocks whose last coefficient is set,
// makes a file of 1.7 KB that costs about eight passes a visit. Scans are
// weighed by the coefficients their blocks may decode: that file of 126
// scans, as many as plain visits fitted in the budget, is refused before
// the library reads one; 16 such scans pass the weighing (only the bitmap
// refuses them, before a scan is read) and 17 do not. A Huffman-coded
// refinement, whose walk takes no decisions, weighs less: 50 pass, 51 do
// not. A sequential scan decodes every block whole, its DC difference and
// all 63 AC coefficients, whatever its header says: arithmetic-coded, it is
// a first DC scan and a first scan of the whole AC band in one. libjpeg's
// encoder writes a colour image in one sequential scan a component; its
// luminance scan repeated to 27 scans over 16384 x 16384 pixels (which
// libjpeg reads, after a warning, for over a minute), weighed as a DC
// scan's visits at 98 % of the budget before, is refused; 10 pass and 11 do
// not. Huffman-coded, where the data pay for every coefficient, the 27
// scans are plain visits, within the budget (and refused for the data a
// 16 x 16 file lacks).
TEST(JpegReader, ScansAreWeighedByTheCoefficientsTheirBlocksMayDecode) {
  const std::vector<jpeg_scan_info> refinement = {
      {1, {0, 0, 0, 0}, 0, 0, 0, 0}, {1, {0, 0, 0, 0}, 1, 63, 0, 1}, {1, {0, 0, 0, 0}, 1, 63, 1, 0}};
  const std::vector<jpeg_scan_info> sequential = {
      {1, {0, 0, 0, 0}, 0, 63, 0, 0}, {1, {1, 0, 0, 0}, 0, 63, 0, 0}, {1, {2, 0, 0, 0}, 0, 63, 0, 0}};
  struct WeighCase {
    const char* what;
    bool arithmetic;
    bool colourInSequentialScans;  // else gray, refinements repeated
    int times;                     // the repeated scan's
    int code;
    const char* reason;
  };
  const WeighCase cases[] = {
      {"126 scans, arithmetic-coded", true, false, 124, ZUtils::kImgNoMemory,
       "has 126 scans that visit 528482304 blocks, 4682416128 passes over blocks"},
      {"16 scans, arithmetic-coded", true, false, 14, ZUtils::kImgNoMemory, "did not get a bitmap of that size"},
      {"17 scans, arithmetic-coded", true, false, 15, ZUtils::kImgNoMemory,
       "beyond the budget of 603979776 block passes"},
      // Within the budget, and then refused for the data a 16 x 16 file
      // lacks.
      {"50 scans, Huffman-coded", false, false, 48, ZUtils::kImgFormatError, "its first DC scans hold data for only"},
      {"51 scans, Huffman-coded", false, false, 49, ZUtils::kImgNoMemory,
       "beyond the budget of 603979776 block passes"},
      {"one sequential scan a component, arithmetic-coded", true, true, 1, ZUtils::kImgNoMemory,
       "did not get a bitmap of that size"},
      {"27 sequential luminance scans, arithmetic-coded", true, true, 27, ZUtils::kImgNoMemory,
       "has 29 scans that visit 115343360 blocks, 1497628672 passes over blocks"},
      {"10 sequential luminance scans, arithmetic-coded", true, true, 10, ZUtils::kImgNoMemory,
       "did not get a bitmap of that size"},
      {"11 sequential luminance scans, arithmetic-coded", true, true, 11, ZUtils::kImgNoMemory,
       "beyond the budget of 603979776 block passes"},
      {"27 sequential luminance scans, Huffman-coded", false, true, 27, ZUtils::kImgFormatError,
       "its first DC scans hold data for only"},
  };
  for (const WeighCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string written = c.colourInSequentialScans ? jpegBytes(16, 16, 3, sequential, false, c.arithmetic)
                                                          : jpegBytes(16, 16, 1, refinement, false, c.arithmetic);
    const int repeated = c.colourInSequentialScans ? 0 : 2;
    imgtest::TempFile f("weighed.jpg", withSides(withScanRepeated(written, repeated, c.times), 16384, 16384));
    long growthKb = 0;
    EXPECT_TRUE(refusedInChildWith(f.path(), 200, c.code, c.reason, &growthKb));
    EXPECT_GE(growthKb, 0) << "the load passed 200 MB";
  }
}

// A file named as a JPEG file that does not start as one is refused at its
// first two bytes, as the library refuses it, without the walk over its
// scans reading it to its end first (a large file of another kind took
// seconds a gigabyte).
TEST(JpegReader, AFileThatDoesNotStartAsJpegIsRefusedAtItsFirstBytes) {
  imgtest::TempFile f("large.jpg", "GIF89a");
  // 1 GiB, sparse.
  ASSERT_EQ(truncate(f.path(), off_t(1) << 30), 0);
  const long long before = bytesReadByThisProcess();
  if (before < 0) GTEST_SKIP() << "/proc/self/io cannot be read here";
  imgtest::RecordingReceiver rec;
  const ErrorChain result = loadJPEG(f.path(), &rec, nullptr);
  const long long read = bytesReadByThisProcess() - before;
  EXPECT_EQ(result.getCode(), ZUtils::kImgFormatError);
  EXPECT_NE(std::string(result.head() ? result.head()->message : "").find("Not a JPEG file: starts with 0x47 0x49"),
            std::string::npos);
  EXPECT_LT(read, 1 << 20) << "bytes read";
  EXPECT_EQ(rec.setSizeCalls, 0);
}

// Where a marker must stand (after the start of the image or after a
// segment) libjpeg passes over stray bytes to the next marker, with a
// warning: a file with some still loads. Past 64 KiB of them nothing
// continues the file as a JPEG file, and it is refused there, its
// information as its load, before the walk over its markers or the library
// reads on to its end (a file of 1 GiB of zeros after its first two bytes
// was read to its end three times).
TEST(JpegReader, AFileWithoutAMarkerWhereOneMustStandIsRefusedThere) {
  const std::string written = jpegBytes(16, 16, 1, {});
  ASSERT_EQ(written.substr(2, 2), "\xFF\xE0") << "the first segment is JFIF's";
  const size_t firstSegmentEnd =
      4 + (size_t(static_cast<unsigned char>(written[4])) << 8 | static_cast<unsigned char>(written[5]));
  const std::string head = written.substr(0, firstSegmentEnd);
  const std::string rest = written.substr(firstSegmentEnd);
  struct StrayCase {
    const char* what;
    std::string bytes;
    off_t size;  // made sparse up to this size, where not 0
    size_t noMarkerAt;
  };
  const StrayCase refused[] = {
      {"nothing after the start of the image, 1 GiB", "\xFF\xD8", off_t(1) << 30, 2},
      {"nothing after the first segment, 1 GiB", head, off_t(1) << 30, firstSegmentEnd},
      {"64 KiB of zeros before the second segment", head + std::string(65536, '\0') + rest, 0, firstSegmentEnd},
      {"8 MiB of fill bytes after the start of the image", "\xFF\xD8" + std::string(8 << 20, '\xFF'), 0, 2},
  };
  for (const StrayCase& c : refused) {
    SCOPED_TRACE(c.what);
    imgtest::TempFile f("stray.jpg", c.bytes);
    if (c.size) {
      ASSERT_EQ(truncate(f.path(), c.size), 0);
    }
    const std::string reason = "has no marker at byte " + std::to_string(c.noMarkerAt) +
                               ", where one must stand, nor in the 65536 bytes after it";
    const long long before = bytesReadByThisProcess();
    if (before < 0) GTEST_SKIP() << "/proc/self/io cannot be read here";
    ImageFileInfo info;
    const ErrorChain described = getJPEGInfo(f.path(), &info);
    imgtest::RecordingReceiver rec;
    const ErrorChain loaded = loadJPEG(f.path(), &rec, nullptr);
    EXPECT_LT(bytesReadByThisProcess() - before, 1 << 20) << "bytes read";
    for (const ErrorChain* result : {&described, &loaded}) {
      EXPECT_EQ(result->getCode(), ZUtils::kImgFormatError);
      const std::string message = result->head() ? result->head()->message : "";
      EXPECT_NE(message.find(reason), std::string::npos) << message;
      EXPECT_NE(message.find(f.path()), std::string::npos) << message;
    }
    EXPECT_EQ(rec.setSizeCalls, 0);
  }
  for (const size_t stray : {size_t(3), size_t(65535)}) {
    SCOPED_TRACE(std::to_string(stray) + " stray bytes");
    imgtest::TempFile f("stray.jpg", head + std::string(stray, '\0') + rest);
    imgtest::RecordingReceiver rec;
    ASSERT_EQ(loadJPEG(f.path(), &rec, nullptr).getCode(), 0);
    EXPECT_EQ(rec.writtenCount(), 256u);
    EXPECT_EQ(rec.argbAt(5, 9), 0xFFC8C8C8u);
  }
}

// A file of several scans is sized for its bitmap before the library reads
// a scan into its coefficient buffer: a bitmap the caller refuses costs
// neither the buffer nor the scans (the 2 GiB of a 32768 x 32768 gray
// image's coefficients for a file of a few hundred bytes).
TEST(JpegReader, TheBitmapIsAskedForBeforeTheScansAreRead) {
  imgtest::TempFile f("bitmap.jpg", withSides(jpegBytes(16, 16, 1, {}, false, true), 32768, 32768));
  ASSERT_LT(imgtest::readFileBytes(f.path()).size(), 300u);
  long growthKb = 0;
  EXPECT_TRUE(refusedInChildWith(f.path(), 300, ZUtils::kImgNoMemory, "of 32768 x 32768 pixels did not get a bitmap",
                                 &growthKb));
  EXPECT_GE(growthKb, 0) << "the load passed 300 MB";
  EXPECT_LT(growthKb, 64 * 1024);
}

// The bytes of a file without its end-of-image marker.
std::string withoutEnd(const std::string& bytes) {
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
  return bytes.substr(0, bytes.size() - 2);
}

// An arithmetic-coded file holds its blocks in any number of bytes, so its
// data cannot say how many blocks a file cut short still holds; a valid one
// ends with its end-of-image marker. Without the marker it is held whole to
// what a cut-short file may leave out (64 MiB of coefficients, about 16
// million visits): large sides over a scan cut short are refused before the
// library allocates, the same file with its marker is weighed as valid, and
// small files cut short still load.
TEST(JpegReader, ArithmeticCodedFilesCutShortAreHeldToWhatTheyMayLeaveOut) {
  const std::string colour = withSides(jpegBytes(16, 16, 3, {}, false, true), 16000, 16000);
  const std::string cut = cutInFirstScan(colour, 4);
  ASSERT_LT(cut.size(), 300u);
  struct CutCase {
    const char* what;
    std::string bytes;
    int code;
    const char* reason;
  };
  const CutCase cases[] = {
      {"16000 x 16000 colour cut in its first scan", cut, ZUtils::kImgFormatError, "end-of-image marker"},
      {"the same with its end marker", cut + "\xFF\xD9", ZUtils::kImgNoMemory, "did not get a bitmap"},
      // 4096 x 4096: 100 scans of 262144 blocks, past the visits a cut-short
      // file may leave out, within its coefficients.
      {"4096 x 4096 gray over 100 scans, without its end marker",
       withoutEnd(withSides(jpegBytes(16, 16, 1, grayScanScript(100), false, true), 4096, 4096)),
       ZUtils::kImgFormatError, "visits of blocks missing"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    imgtest::TempFile f("cut.jpg", c.bytes);
    long growthKb = 0;
    EXPECT_TRUE(refusedInChildWith(f.path(), 300, c.code, c.reason, &growthKb));
    EXPECT_GE(growthKb, 0) << "the load passed 300 MB";
  }
  // Real data cut short, and a file of moderate sides without its marker.
  const std::string noisy = jpegBytes(512, 512, 3, {}, true, true);
  const std::string flat = jpegBytes(1024, 1024, 1, grayScanScript(100), false, true);
  for (const std::string& bytes : {noisy.substr(0, noisy.size() / 2), withoutEnd(flat)}) {
    imgtest::TempFile f("loads.jpg", bytes);
    imgtest::RecordingReceiver rec;
    EXPECT_EQ(loadJPEG(f.path(), &rec, nullptr).getCode(), 0);
    EXPECT_EQ(rec.setSizeCalls, 1);
  }
}

}  // namespace
