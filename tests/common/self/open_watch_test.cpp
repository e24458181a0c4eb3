// The count of a file's opens that the tests of "opened once" rest on.

#include "tests/common/open_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/common/files.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

namespace {

// Opens held at once (whose events inotify would merge without the folder's
// watch), one by a descriptor link and one in another process count each;
// a look at the file and the opens of a file beside it do not.
TEST(OpenWatch, CountsEveryOpenOfTheFileByAnyProcess) {
  const ztest::TempDir dir("zarn_common");
  const std::string path = dir.file("f");
  ASSERT_TRUE(ztest::writeFile(path, "bytes"));
  ASSERT_TRUE(ztest::writeFile(dir.file("g"), "other"));
  ztest::OpenWatch watch(dir.path(), path);
  if (!watch.whyNot().empty()) GTEST_SKIP() << "opens cannot be counted here: " << watch.whyNot();
  EXPECT_EQ(watch.opens(), 0);

  const int a = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int b = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const int c = ::open(("/proc/self/fd/" + std::to_string(a)).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(c, 0);
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  const int other = ::open(dir.file("g").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(other, 0);
  EXPECT_EQ(watch.opens(), 3);
  for (int fd : {a, b, c, other}) ::close(fd);

  const ztest::ProgramRun r = ztest::runProgram("cat", {path});
  EXPECT_EQ(r.out, "bytes");
  EXPECT_EQ(watch.opens(), 4);
}

}  // namespace
