// The abcdump command line: an archive it cannot open is named with the
// reason, whichever reader gave it.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/files.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

namespace {

// The first 16 bytes of an Ogawa archive: magic, frozen, version 1, and the
// offset of a root group that lies past the end of the file.
std::string ogawaHead() {
  std::string h = "Ogawa" + std::string("\xff\x00\x01", 3);
  h += std::string("\x00\x10\x00\x00\x00\x00\x00\x00", 8);
  return h;
}

}  // namespace

TEST(AbcdumpCliTest, AnArchiveThatCannotBeOpenedIsNamedWithTheReason) {
  ztest::TempDir dir("zarn_abcdump");
  struct Case {
    const char* what;
    const char* name;
    bool present;  // false: no file is written
    std::string bytes;
    const char* reason;  // a part of what is said after the name
  } cases[] = {
      {"a file that is not there", "missing.abc", false, "", "No such file or directory"},
      {"an archive cut short before its root group", "cut.abc", true, ogawaHead(), "past the end of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(c.name);
    if (c.present) {
      ASSERT_TRUE(ztest::writeFile(path, c.bytes));
    }
    const ztest::ProgramRun r = ztest::runProgram(ZARN_ABCDUMP_EXE, {path});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("abcdump: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason, r.err.find(path)), std::string::npos) << r.err;
  }
}
