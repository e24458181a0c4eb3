// Temporary folders and whole-file helpers shared by the tests.

#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/files.h"

namespace fs = std::filesystem;

namespace {

TEST(TempDir, PrivateFolderRemovedWithItsContent) {
  const ztest::TempDir outside("zarn_common");
  ASSERT_TRUE(ztest::writeFile(outside.file("keep"), "k"));
  std::string kept;
  {
    const ztest::TempDir a("zarn_common");
    const ztest::TempDir b("zarn_common");
    kept = a.path();
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_directory(a.path()));
    // The constructor stores the canonical spelling, so the comparison canonicalises the system's
    // temporary folder too, in case it is reached through a link.
    EXPECT_EQ(fs::path(a.path()).parent_path(), fs::canonical(fs::temp_directory_path()));
    // rfind at 0 returning 0 means the name begins with the prefix plus the underscore that
    // mkdtemp's pattern adds.
    EXPECT_EQ(fs::path(a.path()).filename().string().rfind("zarn_common_", 0), 0u) << a.path();
    // Nested folders and a file that may not be written are removed too.
    fs::create_directories(a.file("x/y/z"));
    ASSERT_TRUE(ztest::writeFile(a.file("x/y/z/f"), "f"));
    // With the file read-only, removal still succeeds, since deleting an entry depends on its
    // folder's permissions.
    fs::permissions(a.file("x/y/z/f"), fs::perms::owner_read);
    // A link is removed, not what it leads to.
    fs::create_directory_symlink(outside.path(), a.file("link"));
  }
  // The path was copied before the block closed, so this checks the folder after the destructor
  // ran.
  EXPECT_FALSE(fs::exists(kept));
  // The kept file shows the removal did not follow the link into the outside folder.
  EXPECT_EQ(ztest::fileContents(outside.file("keep")), "k");
}

TEST(TempDir, UnderAGivenParentAndFailingLoudly) {
  const ztest::TempDir parent("zarn_common");
  {
    const ztest::TempDir child("inner", parent.path());
    EXPECT_EQ(fs::path(child.path()).parent_path(), fs::path(parent.path()));
  }
  EXPECT_TRUE(fs::is_empty(parent.path()));
  // With a missing parent, mkdtemp fails and the constructor throws.
  EXPECT_THROW(ztest::TempDir("x", parent.file("missing")), std::runtime_error);
}

TEST(TempCwd, EntersAndReturns) {
  const std::string before = fs::current_path().string();
  std::string made;
  {
    const ztest::TempCwd cwd("zarn_common");
    made = cwd.path();
    EXPECT_EQ(fs::current_path().string(), cwd.path());
    ASSERT_TRUE(ztest::writeFile("here.txt", "1"));
    EXPECT_EQ(ztest::fileContents(cwd.file("here.txt")), "1");
  }
  // The derived destructor runs first, so the old working folder is back before the folder is
  // removed.
  EXPECT_EQ(fs::current_path().string(), before);
  EXPECT_FALSE(fs::exists(made));
}

TEST(Files, WholeFileBytes) {
  const ztest::TempDir dir("zarn_common");
  // The explicit length keeps the embedded zero byte, which would otherwise end the string.
  const std::string bytes("a\0b\r\n\xff", 6);
  ASSERT_TRUE(ztest::writeFile(dir.file("f"), bytes));
  EXPECT_EQ(ztest::fileContents(dir.file("f")), bytes);
  EXPECT_EQ(ztest::fileSize(dir.file("f")), 6);
  // Rewriting replaces, shorter included.
  ASSERT_TRUE(ztest::writeFile(dir.file("f"), "z"));
  EXPECT_EQ(ztest::fileContents(dir.file("f")), "z");
  ASSERT_TRUE(ztest::writeFile(dir.file("empty"), ""));
  std::string out = "untouched";
  EXPECT_TRUE(ztest::readFile(dir.file("empty"), out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(ztest::fileSize(dir.file("empty")), 0);
  // What is not there.
  out = "untouched";
  EXPECT_FALSE(ztest::readFile(dir.file("missing"), out));
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(ztest::fileContents(dir.file("missing")), "");
  // A missing file gives -1, unlike an empty file's 0.
  EXPECT_EQ(ztest::fileSize(dir.file("missing")), -1);
  // Missing folders on the path are not made.
  EXPECT_FALSE(ztest::writeFile(dir.file("no/such/folder/f"), "x"));
}

}  // namespace
