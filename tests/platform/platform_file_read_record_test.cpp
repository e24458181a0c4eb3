// The record of the files read: each file that openFile or createFile opens
// for reading reaches the program's zplatFileOpenedForReading (this test
// program exports one), with its identity; files opened to be written, and
// opens that fail, do not.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

// One call to the hook: the name it was given, with that file's device and inode.
struct Reported {
  std::string name;
  unsigned long long device, inode;
};
// Shared between the hook, which the platform layer calls, and the test that drains it.
std::mutex g_lock;
std::vector<Reported> g_reported;

// Returns every report so far and leaves the list empty, so each case sees only its own reports.
std::vector<Reported> takeReported() {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<Reported> out;
  out.swap(g_reported);
  return out;
}

}  // namespace

// The extern "C" definition the platform layer calls for each file opened for reading; it only
// records the call.
extern "C" void zplatFileOpenedForReading(const char* name, unsigned long long device, unsigned long long inode) {
  std::lock_guard<std::mutex> g(g_lock);
  g_reported.push_back({name, device, inode});
}

TEST(PlatformFileReadRecord, ReadsAreReportedWithTheFilesIdentity) {
  ztest::TempDir dir;
  const std::string path = dir.file("input.scn");
  ASSERT_TRUE(ztest::writeFile(path, "x"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // In the platform's path syntax: reported by the name the system opened.
  std::string windowsName = path;
  for (char& c : windowsName)
    if (c == '/') c = '\\';
  const struct {
    const char* what;
    bool read;
    std::function<void()> open;
  } cases[] = {
      {"fopen for reading", true, [&] { std::fclose(zplat::openFile(windowsName.c_str(), "rb")); }},
      {"fopen to update", true, [&] { std::fclose(zplat::openFile(path.c_str(), "r+b")); }},
      {"a read handle", true,
       [&] {
         zplat::closeHandle(
             zplat::createFile(path.c_str(), zplat::GENERIC_READ, zplat::FILE_SHARE_READ, zplat::OPEN_EXISTING, 0));
       }},
      {"a descriptor for reading", true, [&] { close(zplat::openDescriptorForReading(windowsName.c_str())); }},
      {"fopen for writing", false, [&] { std::fclose(zplat::openFile(path.c_str(), "ab")); }},
      {"a write handle", false,
       [&] { zplat::closeHandle(zplat::createFile(path.c_str(), zplat::GENERIC_WRITE, 0, zplat::OPEN_EXISTING, 0)); }},
      {"a missing file", false, [&] { EXPECT_EQ(zplat::openFile(dir.file("missing").c_str(), "rb"), nullptr); }},
      {"a folder", false, [&] { EXPECT_EQ(zplat::openFile(dir.path().c_str(), "rb"), nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops any report left by setup or by the previous case.
    takeReported();
    c.open();
    const std::vector<Reported> reported = takeReported();
    if (!c.read) {
      // gtest evaluates the streamed message only when the expectation fails, so front() is read
      // only from a non-empty vector.
      EXPECT_TRUE(reported.empty()) << reported.front().name;
      continue;
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].name, path);
    // The reported identity must match what stat gives for the same file.
    EXPECT_EQ(reported[0].device, static_cast<unsigned long long>(st.st_dev));
    EXPECT_EQ(reported[0].inode, static_cast<unsigned long long>(st.st_ino));
  }
}
