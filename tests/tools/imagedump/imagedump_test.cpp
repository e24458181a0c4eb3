// The imagedump command line: its exit status follows the reader's outcome,
// the load's where the row has one, else the information function's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/abc/text_checks.h"
#include "tests/common/files.h"
#include "tests/common/json_reader.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

namespace {

// A PSD header: signature, version 1, six reserved bytes, 3 channels,
// 17 rows of 33 columns, 8 bits, RGB.
std::string psdHeader(const std::string& signature) {
  std::string h = signature;
  h += std::string("\x00\x01", 2) + std::string(6, '\0');
  h += std::string("\x00\x03", 2);
  h += std::string("\x00\x00\x00\x11", 4) + std::string("\x00\x00\x00\x21", 4);
  h += std::string("\x00\x08\x00\x03", 4);
  return h;
}

struct DumpCase {
  const char* what;
  const char* name;
  bool present;       // false: no file is written
  std::string bytes;  // the file's bytes
  int exitCode;
  const char* printed;  // a part of standard output
};

TEST(ImagedumpCli, ExitStatusFollowsTheReadersOutcome) {
  ztest::TempDir dir("zarn_imagedump");
  const DumpCase cases[] = {
      {"a valid PSD header", "good.psd", true, psdHeader("8BPS"), 0,
       "\"info\": {\"code\": 0, \"error\": \"\", \"image\": {\"width\": 33, \"height\": 17,"},
      {"a PSD header with a wrong signature", "signature.psd", true, psdHeader("8BPX"), 1,
       "\"info\": {\"code\": 3, \"error\": \"error in file format: \\\"{path}\\\": the file does not begin with the "
       "PSD "
       "signature \\\"8BPS\\\"\","},
      {"a PSD file shorter than its header", "short.psd", true, psdHeader("8BPS").substr(0, 10), 1,
       "\"info\": {\"code\": 3, \"error\": \"error in file format: \\\"{path}\\\": the file is shorter than the "
       "26-byte PSD "
       "header\","},
      {"a PSD file that is not there", "missing.psd", false, "", 1, "\"info\": {\"code\": 1,"},
      {"an SGI file whose load fails", "magic.sgi", true, std::string(512, '\0'), 1,
       "\"load\": {\"code\": 3, \"error\": \"error in file format: \\\"{path}\\\": the SGI magic number is 0, not "
       "474\","},
      {"a file no reader takes", "picture.xyz", true, "x", 2, ""},
  };
  for (const DumpCase& c : cases) {
    const std::string path = dir.file(c.name);
    if (c.present) {
      ASSERT_TRUE(ztest::writeFile(path, c.bytes)) << c.what;
    }
    const ztest::ProgramRun r = ztest::runProgram(ZARN_IMAGEDUMP_EXE, {path});
    ASSERT_TRUE(r.started) << c.what << ": " << r.err;
    EXPECT_EQ(r.signal, 0) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out << r.err;
    // The readers name the file in their records.
    std::string printed = c.printed;
    if (const size_t at = printed.find("{path}"); at != std::string::npos) printed.replace(at, 6, path);
    EXPECT_NE(r.out.find(printed), std::string::npos) << c.what << ": " << printed << "\n---\n" << r.out;
  }
}

}  // namespace

namespace {

// A file that cannot be opened is named in the error, with the reason in
// words after the system's numbers.
TEST(ImagedumpCli, MissingFileIsNamedWithTheReasonInWords) {
  ztest::TempDir dir("zarn_imagedump");
  const std::string path = dir.file("missing.png");
  const ztest::ProgramRun r = ztest::runProgram(ZARN_IMAGEDUMP_EXE, {path});
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 1);
  const std::string expected =
      "\"error\": \"Failed to open file: 2 (2): cannot open \\\"" + path + "\\\": No such file or directory\"";
  EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n---\n" << r.out;
}

}  // namespace

namespace {

// The JSON names the file as given, whatever bytes its name holds: UTF-8
// with no character a terminal acts on, and read back as the name, each
// byte of no character too (before, a name with byte 0xFF or U+202E went
// into the JSON raw, which was then not UTF-8). The readers' texts that
// name the file are written alike.
TEST(ImagedumpCli, TheJsonNamesAnyFileInUtf8) {
  ztest::TempDir dir("zarn_imagedump");
  for (const char* name : {"latin1_\xff.psd", "latin1_\xfe.psd",
                           "rlo_\xe2\x80\xae"
                           "dsp.psd",
                           "esc_\x1b[2J.psd", "quote_\".psd", "caf\xc3\xa9.psd"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    const std::string path = dir.file(name);
    ASSERT_TRUE(ztest::writeFile(path, psdHeader("8BPX")));
    const ztest::ProgramRun r = ztest::runProgram(ZARN_IMAGEDUMP_EXE, {path});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(abctest::isUtf8(r.out)) << r.out;
    EXPECT_EQ(abctest::firstControl(r.out), "") << r.out;
    const ztest::Json dump = ztest::parseJson(r.out);
    EXPECT_EQ(dump["file"].str(), path);
    EXPECT_NE(dump["info"]["error"].str().find("\"" + path + "\": the file does not begin with the PSD signature"),
              std::string::npos)
        << r.out;
    // Standard error shows it by the rule of messages.
    EXPECT_TRUE(abctest::isUtf8(r.err)) << r.err;
    EXPECT_EQ(abctest::firstControl(r.err), "") << r.err;
  }
}

// A load that fails says why on standard error as well, naming the file
// (before, a missing file exited 1 with nothing there).
TEST(ImagedumpCli, AFailedLoadSaysWhyOnStandardError) {
  ztest::TempDir dir("zarn_imagedump");
  const struct {
    const char* name;
    std::string bytes;  // empty: no file
    std::string reason;
  } cases[] = {
      {"missing.png", "", "No such file or directory"},
      {"missing.psd", "", "No such file or directory"},
      {"magic.sgi", std::string(512, '\0'), "the SGI magic number is 0, not 474"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (!c.bytes.empty()) {
      ASSERT_TRUE(ztest::writeFile(path, c.bytes));
    }
    const ztest::ProgramRun r = ztest::runProgram(ZARN_IMAGEDUMP_EXE, {path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("imagedump: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
