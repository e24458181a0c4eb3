#include "base/path_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unix_socket.h"

using ZUtils::CharString;

namespace {

// Test tables write paths with '/' for the backslash of the normal form, so
// that they stay readable; B() turns them into the real text.
std::string B(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string str(const CharString& s) { return s.ptr() ? s.ptr() : "<none>"; }

}  // namespace

TEST(Paths, NormalizePathTable) {
  struct Case {
    const char* in;   // literal text, both separators
    const char* out;  // '/' stands for '\'
  };
  const Case cases[] = {
      {"C:/a//b\\\\c/", "C:/a/b/c/"},
      {"//server/share/x", "//server/share/x"},
      {"\\\\server\\\\share", "//server/share"},
      {"C:\\a\\.\\b", "C:/a/b"},
      {"C:\\a\\b\\..\\c", "C:/a/c"},
      {"C:\\..\\x", "C:/x"},
      {"a\\..\\b", "a/b"},
      {"..\\..\\a", "../../a"},
      {"..\\a", "../a"},
      {".\\a", "a"},
      {"C:\\a\\b\\..", "C:/a/b"},
      {"C:\\a\\b\\.", "C:/a/b"},
      {"a\\.", "a\\."},  // 3 characters or fewer: never cut at the end
      {"\\..", "/.."},
      {"C:\\a\\...\\b", "C:/a/.../b"},
      {"C:\\a\\..x\\b", "C:/a/..x/b"},
      {"\\x\\..\\y", "/y"},
      {"x", "x"},
      // A trailing "." or ".." whose segments were all folded away: the end
      // cut never reaches in front of the text.
      {".\\..", ".."},
      {".\\.\\.", "."},
      {".\\.\\..", ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(str(ZUtils::normalizePath(c.in)), B(c.out));
  }
  EXPECT_EQ(ZUtils::normalizePath(nullptr).ptr(), nullptr);
  EXPECT_EQ(ZUtils::normalizePath("").ptr(), nullptr);
}

TEST(Paths, ResolveDotSegmentsWorksOnASharedString) {
  CharString original(B("C:/a/b/../c").c_str());
  CharString copy = original;
  ZUtils::resolveDotSegments(copy);
  EXPECT_EQ(str(copy), B("C:/a/c"));
  EXPECT_EQ(str(original), B("C:/a/b/../c"));  // the other holder keeps its text
}

TEST(Paths, FileNameOffsetAndDirectory) {
  EXPECT_EQ(ZUtils::getFileNameOffset(CharString(B("C:/a/b.txt").c_str())), 5);
  EXPECT_EQ(ZUtils::getFileNameOffset(CharString("C:/a/b.txt")), 0);  // only backslashes count
  EXPECT_EQ(ZUtils::getFileNameOffset(CharString()), 0);
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"C:\\a\\b.txt", "C:/a"}, {"C:\\b.txt", "C:"}, {"C:/a//b/c.txt", "C:/a/b"}, {"b.txt", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    CharString d = ZUtils::getDirectory(c.in);
    if (c.out) {
      EXPECT_EQ(str(d), B(c.out));
    } else {
      EXPECT_EQ(d.ptr(), nullptr);
    }
  }
}

TEST(Paths, JoinPathTable) {
  struct Case {
    const char* base;
    const char* rel;
    const char* out;
  };
  const Case cases[] = {
      {"C:\\scenes", "..\\tex\\a.png", "C:/tex/a.png"},
      {"C:\\scenes", "D:\\x.png", "D:/x.png"},
      {"anything", "D:\\x.png", "D:/x.png"},
      {"C:\\dir\\", "a.txt", "C:/dir//a.txt"},  // a trailing separator doubles
      {"C:/s", "sub/./x.png", "C:/s/sub/x.png"},
      {"C:\\s", "\\\\srv\\x.png", "//srv/x.png"},
      // On this system a single leading separator names the root: absolute.
      {"C:\\s", "\\x.png", "/x.png"},
      {"/home/u", "tex/a.png", "/home/u/tex/a.png"},
      {nullptr, "a/./b", "a/b"},
      {"", "a/b", "a/b"},
      {"C:/a/../b", nullptr, "C:/b"},
      {"C:/a", "", "C:/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base ? c.base : "<null>") + " + " + (c.rel ? c.rel : "<null>"));
    EXPECT_EQ(str(ZUtils::joinPath(c.base, c.rel)), B(c.out));
  }
  EXPECT_EQ(ZUtils::joinPath(nullptr, nullptr).ptr(), nullptr);
}

TEST(Paths, RelativeAndAbsoluteTable) {
  struct Case {
    const char* p;
    int relative;
  };
  const Case cases[] = {
      {"", 1},
      {"a", 1},
      {"ab", 1},
      {"a\\b", 1},
      {"..\\a", 1},
      {"\\\\x", 0},
      {"//x", 0},
      {"C:x", 0},
      {"C:\\x", 0},
      {"1:x", 0},
      {"C", 1},
      // This system's difference: a single leading separator is the root.
      {"\\x", 0},
      {"/x", 0},
      {"/", 0},
      {"\\", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(ZUtils::isRelativePath(c.p), c.relative);
    EXPECT_EQ(ZUtils::isAbsolutePath(c.p), 1 - c.relative);
  }
}

// What the scene parser asks of every place an include may stand before it
// opens anything: only a missing entry lets it look further.
TEST(Paths, PathEntryTellsFilesFromOtherEntriesAndMissingFromUnreadable) {
  const ztest::TempCwd cwd("zarn_paths");
  ASSERT_EQ(mkdir("folder", 0755), 0);
  ASSERT_TRUE(ztest::writeFile("folder/file.txt", ""));
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  ASSERT_EQ(symlink("loop", "loop"), 0);
  const ztest::BoundSocket socket("socket");
  ASSERT_TRUE(socket.bound());
  const std::string tooLong(5000, 'n');
  const struct {
    const char* path;
    ZUtils::PathEntry entry;
  } cases[] = {
      {"folder\\file.txt", ZUtils::PathEntry::kFile},
      {"folder", ZUtils::PathEntry::kNotRegular},
      {"pipe", ZUtils::PathEntry::kNotRegular},
      {"socket", ZUtils::PathEntry::kNotRegular},
      {"/dev/null", ZUtils::PathEntry::kNotRegular},
      {"folder\\missing.txt", ZUtils::PathEntry::kMissing},
      {"nofolder\\file.txt", ZUtils::PathEntry::kMissing},
      {"folder\\file.txt\\below", ZUtils::PathEntry::kMissing},
      {"", ZUtils::PathEntry::kMissing},
      {tooLong.c_str(), ZUtils::PathEntry::kMissing},
      {"loop", ZUtils::PathEntry::kUnreadable},
  };
  for (const auto& c : cases) EXPECT_EQ(ZUtils::pathEntry(c.path), c.entry) << c.path;
}

TEST(Paths, FileExistsAndCurrentDir) {
  const ztest::TempCwd cwd("zarn_paths");
  mkdir("folder", 0755);
  ztest::writeFile("folder/file.txt", "");
  EXPECT_EQ(ZUtils::fileExists("folder"), 1);
  EXPECT_EQ(ZUtils::fileExists("folder\\file.txt"), 1);
  EXPECT_EQ(ZUtils::fileExists((cwd.path() + "/folder").c_str()), 1);
  EXPECT_EQ(ZUtils::fileExists("folder\\missing.txt"), 0);
  EXPECT_EQ(ZUtils::fileExists(""), 0);
  CharString here = ZUtils::getCurrentDir();
  char real[PATH_MAX];
  ASSERT_NE(getcwd(real, sizeof real), nullptr);
  EXPECT_EQ(str(here), real);
  FILE* f = ZUtils::openFile("folder\\file.txt", "rb");
  EXPECT_NE(f, nullptr);
  if (f) fclose(f);
  EXPECT_EQ(ZUtils::openFile("folder\\missing.txt", "rb"), nullptr);

  // What a reader with file calls of its own is handed opens the same file.
  const CharString name = ZUtils::joinPath(cwd.path().c_str(), "folder\\file.txt");
  const CharString system = ZUtils::systemPath(name.ptr());
  EXPECT_EQ(str(system), cwd.path() + "/folder/file.txt");
  f = fopen(system.ptr(), "rb");
  EXPECT_NE(f, nullptr);
  if (f) fclose(f);
  EXPECT_EQ(str(ZUtils::systemPath("a\\b/c")), "a/b/c");
  EXPECT_EQ(ZUtils::systemPath("").ptr(), nullptr);
  EXPECT_EQ(ZUtils::systemPath(nullptr).ptr(), nullptr);
}

TEST(Paths, DriveLetterFormsReachFoldersNamedLikeDrives) {
  const ztest::TempCwd cwd("zarn_paths");
  mkdir("C:", 0755);
  mkdir("C:/scenes", 0755);
  ztest::writeFile("C:/scenes/a.scene", "");
  EXPECT_EQ(ZUtils::fileExists("C:\\scenes\\a.scene"), 1);
  EXPECT_EQ(ZUtils::fileExists("C:\\scenes"), 1);
  CharString joined = ZUtils::joinPath("C:\\scenes\\sub", "..\\a.scene");
  EXPECT_EQ(str(joined), B("C:/scenes/a.scene"));
  EXPECT_EQ(ZUtils::fileExists(joined.ptr()), 1);

  char out[512];
  EXPECT_EQ(ZUtils::changeDirToFile("C:\\scenes\\a.scene", out, sizeof out), 1);
  std::string expected = cwd.path() + "/C:/scenes";
  EXPECT_EQ(std::string(out), expected);
  EXPECT_EQ(str(ZUtils::getCurrentDir()), expected);
  // Relative to the new folder now.
  EXPECT_EQ(ZUtils::fileExists("a.scene"), 1);
}

TEST(Paths, ChangeDirToFileOutcomes) {
  const ztest::TempCwd cwd("zarn_paths");
  mkdir("d", 0755);
  ztest::writeFile("d/f.txt", "");
  char out[512];

  // A file name alone: its folder is the current one.
  EXPECT_EQ(ZUtils::changeDirToFile("d\\f.txt", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), cwd.path() + "/d");
  EXPECT_EQ(ZUtils::changeDirToFile("f.txt", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), cwd.path() + "/d");

  // out is bounded by outSize.
  char small[5];
  EXPECT_EQ(ZUtils::changeDirToFile("f.txt", small, sizeof small), 1);
  EXPECT_EQ(std::string(small), cwd.path().substr(0, 4));
  EXPECT_EQ(ZUtils::changeDirToFile("f.txt", nullptr, 0), 1);

  // Failures report 0 with an empty text and leave the directory alone.
  struct Failure {
    std::string path;
  };
  const Failure failures[] = {
      {""},
      {"missing\\folder\\f.txt"},                            // the change fails
      {std::string(1200, 'x') + "\\f.txt"},                  // the full path does not fit
      {std::string(300, 'y') + "/" + std::string(10, 'z')},  // the folder does not fit
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.path.substr(0, 40));
    strcpy(out, "stale");
    EXPECT_EQ(ZUtils::changeDirToFile(f.path.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(str(ZUtils::getCurrentDir()), cwd.path() + "/d");
  }
  EXPECT_EQ(ZUtils::changeDirToFile(nullptr, out, sizeof out), 0);
}
