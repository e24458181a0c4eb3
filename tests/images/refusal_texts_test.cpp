// Every refusal of the readers without a library (and PNG and OpenEXR)
// carries the file and one sentence in its error record after the code's
// fixed text: what is wrong with the file (its sizes, the damage) or which
// budget it passes, as imagedump shows it. Damaged files of the shared
// fixtures.

#include <gtest/gtest.h>

#include <string>

#include "images/image_errors.h"
#include "images/image_format_table.h"
#include "tests/images/image_test_support.h"

namespace {

// Checks the head error record of refused reads. For each fixture, the row found by
// findImageFormatRow runs its load or information function. The code must match exactly, and so
// must the message, which namedText combines with the file's path. The first test uses damaged or
// unsupported files. The second loads valid fixtures with a receiver that refuses every bitmap, so
// even a 33 x 17 image must end with an allocation or internal error that names its size.
struct TextCase {
  const char* file;
  bool load;  // the load, else the information function
  int code;
  const char* message;
};

// Skipped as a whole without the fixtures; inside the loop, a missing format row or head record
// ends the test at once.
TEST(RefusalTexts, EachRecordSaysWhatIsWrong) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  // One file can give different codes from the two functions: a missing HDR size is a format error
  // from load but a read error from the information function, with the same sentence after each
  // code's text.
  const TextCase cases[] = {
      {"hdr_no_resolution.hdr", true, ZUtils::kImgFormatError,
       "error in file format: RGBE bad file format: missing image size specifier"},
      {"hdr_no_resolution.hdr", false, ZUtils::kImgReadError,
       "error reading file: RGBE bad file format: missing image size specifier"},
      {"hdr_bad_run.hdr", true, ZUtils::kImgReadError,
       "error reading file: scanline 0 of 17: RGBE bad file format: bad scanline data"},
      {"hdr_truncated.hdr", true, ZUtils::kImgReadError,
       "error reading file: scanline 11 of 17: RGBE read error: unexpected end of file"},
      {"sgi_bad_magic.sgi", true, ZUtils::kImgFormatError,
       "error in file format: the SGI magic number is 475, not 474"},
      {"sgi_empty.sgi", false, ZUtils::kImgFormatError,
       "error in file format: the file is shorter than the 512-byte SGI header"},
      {"pic_bad_id.pic", true, ZUtils::kImgFormatError, "error in file format: the header's id is not \"PICT\""},
      {"pic_run_past_row.pic", true, ZUtils::kImgReadError,
       "error reading file: a run passes the end of its row, in row 0 of 4"},
      {"pic_16bit_packet.pic", false, ZUtils::kImgNotSupported,
       "format is not supported: a channel packet has other than 8 bits a channel"},
      {"pic_truncated.pic", true, ZUtils::kImgReadError,
       "error reading file: the file ends inside the picture, in row 7 of 17"},
      {"bmp_rle8.bmp", true, ZUtils::kImgNotSupported,
       "format is not supported: BMP compression 1 is not read, only uncompressed (0)"},
      {"bmp_pal8.bmp", false, ZUtils::kImgNotSupported,
       "format is not supported: BMP pixels of 8 bits are not read, only 24 and 32"},
      {"bmp_truncated_rows.bmp", true, ZUtils::kImgReadError, "error reading file: the file ends in row 8 of 17"},
      {"bmp_bad_magic.bmp", true, ZUtils::kImgFormatError,
       "error in file format: the file does not begin with the BMP signature \"BM\""},
      {"tga_type32.tga", true, ZUtils::kImgFormatError,
       "error in file format: Targa image type 32 is none of 1, 2, 3 (uncompressed) and 9, 10, 11 (run-length)"},
      {"tga_truncated_data.tga", true, ZUtils::kImgReadError, "error reading file: the file ends at pixel 167 of 561"},
      {"dds_ati2_bc5.dds", true, ZUtils::kImgNotSupported,
       "format is not supported: the pixel format with four-CC \"ATI2\" is not read"},
      {"dds_bad_header_size.dds", false, ZUtils::kImgFormatError,
       "error in file format: the header's sizes are 100 and 32 bytes, not 124 and 32"},
      {"dds_truncated.dds", true, ZUtils::kImgFormatError, "error in file format: the file ends inside the pixel data"},
      {"psd_version2_psb.psd", false, ZUtils::kImgFormatError,
       "error in file format: PSD version 2 is not 1 (large documents, version 2, are not read)"},
      {"png_truncated.png", true, ZUtils::kImgFormatError,
       "error in file format: the file ends before the image does (libpng: Read Error)"},
      {"png_bad_ihdr_crc.png", false, ZUtils::kImgFormatError, "error in file format: libpng: IHDR: CRC error"},
      {"exr_huge_datawindow.exr", true, ZUtils::kImgReadError,
       "error reading file: A data window of 2147483647 x 2147483647 pixels holds more in one block of scan lines "
       "than the file's 1264 bytes can decode to at any codec's best packing."},
  };
  // Each EXPECT failure is tagged with the file name and the loop goes on; an ASSERT failure ends
  // the whole test.
  for (const TextCase& c : cases) {
    const std::string path = imgtest::fixture(c.file);
    const ImageFormatRow* row = findImageFormatRow(path.c_str());
    ASSERT_NE(row, nullptr) << c.file;
    imgtest::RecordingReceiver rec;
    // load gets a fresh recording receiver and no info record; the information function gets a
    // null info pointer, so only its result is checked.
    const ErrorChain result = c.load ? row->load(path.c_str(), &rec, nullptr) : row->info(path.c_str(), nullptr);
    EXPECT_EQ(result.getCode(), c.code) << c.file;
    // A failing result must carry at least one record, and only the head record's message is
    // compared.
    ASSERT_NE(result.head(), nullptr) << c.file;
    EXPECT_EQ(std::string(result.head()->message), imgtest::namedText(path, c.message)) << c.file;
  }
}

// A bitmap that cannot be made says so with its size, in every reader.
TEST(RefusalTexts, RefusedBitmapsNameTheirSize) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  // Every size here is named in the message, even 33 x 17; the PIC reader words it with the size
  // in brackets at the end.
  const TextCase cases[] = {
      {"bmp_huge_dimensions.bmp", true, ZUtils::kImgNoMemory,
       "cannot allocate memory: the bitmap of 2147483647 x 2147483647 pixels could not be made"},
      {"tga_huge_dimensions.tga", true, ZUtils::kImgNoMemory,
       "cannot allocate memory: the bitmap of 32767 x 32767 pixels could not be made"},
      {"pic_huge_dimensions.pic", true, ZUtils::kImgNoMemory,
       "cannot allocate memory: the bitmap could not be made (65535 x 65535 pixels)"},
      // The DDS row's codes say an internal error for it.
      {"dds_huge_dimensions.dds", true, ZUtils::kImgInternalError,
       "internal error: the bitmap of 2147483647 x 2147483647 pixels could not be made"},
      {"hdr_rle_33x17.hdr", true, ZUtils::kImgNoMemory,
       "cannot allocate memory: the bitmap of 33 x 17 pixels could not be made"},
      {"sgi_gray8_rle.sgi", true, ZUtils::kImgNoMemory,
       "cannot allocate memory: the bitmap of 33 x 17 pixels could not be made"},
      {"exr_rgba_half_zip.exr", true, ZUtils::kImgNoMemory,
       "cannot allocate memory: the bitmap of 33 x 17 pixels could not be made"},
  };
  for (const TextCase& c : cases) {
    const std::string path = imgtest::fixture(c.file);
    // A missing fixture fails only its own case and the loop continues, unlike the first test,
    // which skips everything.
    if (!imgtest::fileExists(path)) {
      ADD_FAILURE() << "fixture absent: " << path;
      continue;
    }
    const ImageFormatRow* row = findImageFormatRow(path.c_str());
    ASSERT_NE(row, nullptr) << c.file;
    imgtest::FailingReceiver refusing;
    // Only load is called, because the information function takes no receiver that could refuse.
    const ErrorChain result = row->load(path.c_str(), &refusing, nullptr);
    EXPECT_EQ(result.getCode(), c.code) << c.file;
    ASSERT_NE(result.head(), nullptr) << c.file;
    EXPECT_EQ(std::string(result.head()->message), imgtest::namedText(path, c.message)) << c.file;
  }
}

}  // namespace
