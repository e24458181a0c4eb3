// The error texts and results every reader shares, the open with retries,
// the format table, and the contract every loader of the table keeps with a
// caller's bitmap.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "images/image_errors.h"
#include "images/image_format_table.h"
#include "images/open_with_retry.h"
#include "platform/ticks.h"
#include "tests/common/temp_dir.h"
#include "tests/images/image_test_support.h"

namespace {

// Counts the tick reads while it lives: the retry wait is the only reader of
// the tick count in the image library, so no read means no sleep.
class TickReadCounter {
 public:
  TickReadCounter() {
    previous_ = zplat::setTickSource([this] {
      ++reads;
      return 999u;  // the shortest wait, should one happen
    });
  }
  ~TickReadCounter() { zplat::setTickSource(previous_); }
  int reads = 0;

 private:
  zplat::TickSource previous_;
};

TEST(ImageErrors, TextsOfEveryCode) {
  const char* const texts[] = {"no error",
                               "cannot open file",
                               "error reading file",
                               "error in file format",
                               "cannot allocate memory",
                               "format is not supported",
                               "internal error",
                               "error writing file"};
  for (int code = 0; code < 8; ++code) EXPECT_STREQ(imgErrorText(code), texts[code]) << code;
  for (int code : {-1, 8, 9, 1000}) EXPECT_STREQ(imgErrorText(code), "unknown error") << code;
}

TEST(ImageErrors, MakeImgErrorBuildsOneRecord) {
  EXPECT_TRUE(makeImgError(0).isEmpty());
  EXPECT_EQ(makeImgError(0).getCode(), 0);
  const ErrorChain e = makeImgError(ZUtils::kImgNotSupported);
  ASSERT_NE(e.head(), nullptr);
  EXPECT_EQ(e.getCode(), 5);
  EXPECT_STREQ(e.head()->message, "format is not supported");
  EXPECT_EQ(e.head()->function, nullptr);
  EXPECT_EQ(e.getRecordAt(1), nullptr);
  const ErrorChain unknown = makeImgError(9);
  EXPECT_EQ(unknown.getCode(), 9);
  EXPECT_STREQ(unknown.head()->message, "unknown error");
}

TEST(ImageErrors, FormattedMessageIsCutAndStoredAsFormatted) {
  const std::string long600(600, 'x');
  const ErrorChain cut = makeImgErrorFormat("reader", 2, "%s", long600.c_str());
  EXPECT_EQ(std::strlen(cut.head()->message), 511u);
  EXPECT_STREQ(cut.head()->function, "reader");
  EXPECT_EQ(cut.getCode(), 2);
  // A "%" that the formatting produced is kept, not read as a format again.
  const ErrorChain percent = makeImgErrorFormat(nullptr, 3, "%s", "100%d done %s");
  EXPECT_STREQ(percent.head()->message, "100%d done %s");
  const ErrorChain empty = makeImgErrorFormat("f", 4, nullptr);
  EXPECT_STREQ(empty.head()->message, "");
}

TEST(ImageErrors, OpenFailureCarriesErrnoAndTheSystemError) {
  TickReadCounter ticks;
  errno = 0;
  FILE* f = openFileWithRetry("/no/such/folder/image.png", "rb");
  EXPECT_EQ(f, nullptr);
  const ErrorChain e = makeOpenError("/no/such/folder/image.png");
  EXPECT_EQ(e.getCode(), ZUtils::kImgCannotOpen);
  EXPECT_STREQ(e.head()->function, "makeOpenError");
  // ENOENT, path not found; then the file and the reason in words.
  EXPECT_STREQ(e.head()->message,
               "Failed to open file: 2 (3): cannot open \"/no/such/folder/image.png\": No such file or directory");
  EXPECT_EQ(ticks.reads, 0) << "a missing file is tried once, without a wait";
}

TEST(ImageErrors, RetryWaitSpreadsBetween304And5000Ms) {
  EXPECT_EQ(imageOpenRetryDelayMs(0), 5000u);
  EXPECT_EQ(imageOpenRetryDelayMs(999), 304u);
  EXPECT_EQ(imageOpenRetryDelayMs(1000), 5000u);
  EXPECT_EQ(imageOpenRetryDelayMs(1500), 2650u);
}

TEST(ImageFormatTable, RowsInOrderWithTheirIds) {
  const struct {
    const char* extensions;
    int id;
    bool digest;
  } rows[kImageFormatCount] = {{".PNG", 5, false},
                               {".TGA", 7, false},
                               {".JPG|.JPEG|.JPE", 3, false},
                               {".BMP", 0, false},
                               {".EXR", 1, true},
                               {".HDR", 2, false},
                               {".SGI|.RGB|.RGBA", 6, false},
                               {".PIC", 4, false},
                               {".TIF|.TIFF", 8, true},
                               {".PSD", 9, false},
                               {".DDS", 10, false}};
  for (int i = 0; i < kImageFormatCount; ++i) {
    EXPECT_STREQ(imageFormatTable[i].extensions, rows[i].extensions) << i;
    EXPECT_EQ(imageFormatTable[i].formatId, rows[i].id) << i;
    EXPECT_EQ(imageFormatTable[i].digest != nullptr, rows[i].digest) << i;
    // A row that loads can also describe its files.
    if (imageFormatTable[i].load) {
      EXPECT_NE(imageFormatTable[i].info, nullptr) << i;
    }
  }
  EXPECT_STREQ(imageFormatDescriptions[0].description, "Portable Network Graphics (*.png)");
  EXPECT_STREQ(imageFormatDescriptions[4].extensions, "sgi;rgb;rgba");
  EXPECT_STREQ(imageFormatDescriptions[10].extensions, "znimg");
  EXPECT_STREQ(imageFormatDescriptions[10].description, "Zarn image file (*.znimg)");
}

TEST(ImageFormatTable, FindsTheRowOfAnExtension) {
  EXPECT_EQ(findImageFormatRow("a/b/picture.png"), &imageFormatTable[0]);
  EXPECT_EQ(findImageFormatRow("C:\\maps\\wall.JpE"), &imageFormatTable[2]);
  EXPECT_EQ(findImageFormatRow("x.jpeg"), &imageFormatTable[2]);
  EXPECT_EQ(findImageFormatRow("x.Tiff"), &imageFormatTable[8]);
  EXPECT_EQ(findImageFormatRow("x.rgba"), &imageFormatTable[6]);
  EXPECT_EQ(findImageFormatRow("x.jp"), nullptr);
  EXPECT_EQ(findImageFormatRow("x.pngx"), nullptr);
  EXPECT_EQ(findImageFormatRow("folder.png/file"), nullptr);
  EXPECT_EQ(findImageFormatRow("noextension"), nullptr);
  EXPECT_EQ(findImageFormatRow(nullptr), nullptr);
}

// One sound file per row that loads.
const char* sampleOf(int formatId) {
  switch (formatId) {
    case 5: return "png_rgba8.png";
    case 3: return "jpeg_rgb_444_q95.jpg";
    case 1: return "exr_rgba_half_zip.exr";
    case 8: return "tiff_rgba8_planar.tif";
    case 7: return "tga_rgba32.tga";
    case 0: return "bmp_rgb24.bmp";
    case 2: return "hdr_rle_33x17.hdr";
    case 6: return "sgi_rgba8_rle.rgba";
    case 4: return "pic_rgb_mixed_a_mixed.pic";
    case 10: return "dds_dxt5_33x17.dds";
    default: return nullptr;
  }
}

TEST(ImageLoaderContract, EveryLoaderSizesAllocatesThenWritesEachPixelOnce) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  for (const ImageFormatRow& row : imageFormatTable) {
    if (!row.load) continue;
    const char* sample = sampleOf(row.formatId);
    ASSERT_NE(sample, nullptr) << row.extensions << " has no sample here";
    const std::string path = imgtest::fixture(sample);
    const int fds = imgtest::openDescriptorCount();
    imgtest::RecordingReceiver rec;
    ImageFileInfo loadInfo, info;
    ASSERT_EQ(row.load(path.c_str(), &rec, &loadInfo).getCode(), 0) << sample;
    ASSERT_EQ(row.info(path.c_str(), &info).getCode(), 0) << sample;
    EXPECT_EQ(imgtest::openDescriptorCount(), fds) << sample;
    EXPECT_EQ(rec.setSizeCalls, 1) << sample;
    EXPECT_EQ(rec.allocateCalls, 1) << sample;
    EXPECT_EQ(rec.releaseCalls, 0) << sample;
    EXPECT_FALSE(rec.callOrderBroken) << sample;
    EXPECT_EQ(rec.outOfBounds, 0) << sample;
    EXPECT_EQ(rec.rewrites, 0) << sample;
    EXPECT_EQ(rec.writtenCount(), size_t(rec.width) * size_t(rec.height)) << sample;
    EXPECT_EQ(loadInfo.width, info.width) << sample;
    EXPECT_EQ(loadInfo.height, info.height) << sample;
    EXPECT_EQ(info.width, static_cast<uint32_t>(rec.width)) << sample;
  }
}

TEST(ImageLoaderContract, RefusedStorageEndsTheLoadWithNoPixel) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  for (const ImageFormatRow& row : imageFormatTable) {
    if (!row.load) continue;
    const std::string path = imgtest::fixture(sampleOf(row.formatId));
    const int fds = imgtest::openDescriptorCount();
    imgtest::FailingReceiver rec;
    const ErrorChain e = row.load(path.c_str(), &rec, nullptr);
    // The DDS row reports every failure of its decoder but a read or format
    // error as an internal one.
    EXPECT_EQ(e.getCode(), row.formatId == 10 ? ZUtils::kImgInternalError : ZUtils::kImgNoMemory) << row.extensions;
    EXPECT_EQ(rec.setSizeCalls, 1) << row.extensions;
    EXPECT_EQ(rec.allocateCalls, 1) << row.extensions;
    EXPECT_EQ(rec.pixelCalls, 0) << row.extensions;
    EXPECT_EQ(imgtest::openDescriptorCount(), fds) << row.extensions;
  }
}

TEST(ImageLoaderContract, MissingFileFailsWithoutTouchingTheBitmap) {
  TickReadCounter ticks;
  for (const ImageFormatRow& row : imageFormatTable) {
    const std::string path = std::string("/no/such/folder/missing") + std::strchr(row.extensions, '.');
    imgtest::RecordingReceiver rec;
    // A row without a load (PSD) answers for its information function alone.
    const std::string file = path.substr(0, path.find('|'));
    const ErrorChain loaded = row.load ? row.load(file.c_str(), &rec, nullptr) : row.info(file.c_str(), nullptr);
    const ErrorChain described = row.info(file.c_str(), nullptr);
    // The OpenEXR row reports every failure of the library as a read error.
    const int expected = row.formatId == 1 ? ZUtils::kImgReadError : ZUtils::kImgCannotOpen;
    EXPECT_EQ(loaded.getCode(), expected) << row.extensions;
    EXPECT_EQ(described.getCode(), expected) << row.extensions;
    if (expected == ZUtils::kImgCannotOpen) {
      EXPECT_EQ(std::string(loaded.head()->message),
                "Failed to open file: 2 (3): cannot open \"" + file + "\": No such file or directory");
    }
    EXPECT_EQ(rec.setSizeCalls, 0) << row.extensions;
  }
  EXPECT_EQ(ticks.reads, 0);
}

// A path that names a folder or a FIFO is no image file: every row says
// so with the path, in its load and its information alike, before it opens
// anything (a folder opens for reading here and reads as nothing, or as
// access denied; a FIFO's open would wait for a writer).
TEST(ImageLoaderContract, AFolderOrAFifoIsRefusedAsWhatItIs) {
  ztest::TempDir dir("zarn_images");
  for (const ImageFormatRow& row : imageFormatTable) {
    const std::string extensions = std::strchr(row.extensions, '.');
    const std::string extension = extensions.substr(0, extensions.find('|'));
    struct Kind {
      std::string path;
      const char* reason;
    };
    const Kind kinds[] = {{dir.file("folder" + extension), "it is a folder, not a file"},
                          {dir.file("fifo" + extension), "it is not a regular file"}};
    ASSERT_EQ(mkdir(kinds[0].path.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(kinds[1].path.c_str(), 0600), 0);
    for (const Kind& k : kinds) {
      SCOPED_TRACE(k.path);
      imgtest::RecordingReceiver rec;
      const ErrorChain loaded = row.load ? row.load(k.path.c_str(), &rec, nullptr) : row.info(k.path.c_str(), nullptr);
      const ErrorChain described = row.info(k.path.c_str(), nullptr);
      for (const ErrorChain* result : {&loaded, &described}) {
        ASSERT_NE(result->head(), nullptr);
        const std::string message = result->head()->message;
        EXPECT_NE(message.find("\"" + k.path + "\": " + k.reason), std::string::npos) << message;
      }
      EXPECT_EQ(rec.setSizeCalls, 0);
    }
    rmdir(kinds[0].path.c_str());
    std::remove(kinds[1].path.c_str());
  }
}

}  // namespace
