// The abcdump command line: an archive it cannot open is named with the
// reason, whichever reader gave it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/abc/text_checks.h"
#include "tests/common/files.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unix_socket.h"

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
      {"an empty file", "empty.abc", true, "", "Not an Alembic archive: "},
      {"a text", "text.abc", true, "this is a text, not an archive\n", "does not begin with an archive's signature"},
      {"a text shorter than a header", "short.abc", true, "abc\n", "is shorter than an archive's header"},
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
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

// What is no file is refused with its reason before a reader opens it: a
// pipe without a writer would hold that open for ever, and a socket, which
// no open takes, is named as one.
TEST(AbcdumpCliTest, WhatIsNotARegularFileIsRefusedAtOnce) {
  ztest::TempDir dir("zarn_abcdump");
  ASSERT_EQ(::mkfifo(dir.file("pipe.abc").c_str(), 0600), 0);
  const ztest::BoundSocket socket(dir.file("socket.abc"));
  ASSERT_TRUE(socket.bound());
  const struct {
    std::string path;
    std::string said;
  } cases[] = {
      {dir.file("pipe.abc"),
       "abcdump: cannot read " + dir.file("pipe.abc") + ": it is a pipe (FIFO), not a regular file\n"},
      {dir.path(), "abcdump: cannot read " + dir.path() + ": it is a folder, not a file\n"},
      {dir.file("socket.abc"),
       "abcdump: cannot read " + dir.file("socket.abc") + ": it is a socket, not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A watchdog that only ends a run which hangs.
    const ztest::ProgramRun r = ztest::runProgram("timeout", {"--kill-after=10", "60", ZARN_ABCDUMP_EXE, c.path});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(r.out, "");
  }
}

// The archive's name is shown once, by the rule of messages, whichever
// reason names it: no control or format character reaches the terminal,
// and the output is UTF-8 (before, abcdump printed the raw name in front
// of the reader's shown text, so that it showed twice and its escape
// sequence acted).
TEST(AbcdumpCliTest, TheArchivesNameIsShownOnce) {
  ztest::TempDir dir("zarn_abcdump");
  const std::string name = "x\x1b]0;T\x07\xe2\x80\xae\xff";
  const std::string shown = dir.path() + "/x?]0;T??\\xff";
  struct Case {
    const char* what;
    const char* suffix;
    bool present;
    std::string bytes;
  } cases[] = {
      {"a file that is not there", ".abc", false, ""},
      {"a text", ".abc", true, "this is a text, not an archive\n"},
      {"an archive cut short before its root group", "_cut.abc", true, ogawaHead()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(name + c.suffix);
    if (c.present) {
      ASSERT_TRUE(ztest::writeFile(path, c.bytes));
    }
    const ztest::ProgramRun r = ztest::runProgram(ZARN_ABCDUMP_EXE, {path});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(abctest::isUtf8(r.err)) << r.err;
    EXPECT_EQ(abctest::firstControl(r.err), "") << r.err;
    const std::string shownPath = shown + c.suffix;
    const size_t first = r.err.find(shownPath);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(shownPath, first + 1), std::string::npos) << r.err;
  }
}
