// The file services of the platform layer, where the streams do not reach
// them: status codes, path syntax, find-first, full paths and the current
// directory.

#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unix_socket.h"

using namespace zplat;
using ztest::TempDir;
using ztest::writeFile;

// Each row opens a path that must fail and names the code it must leave. A missing last name gives
// file not found, but a missing or non-folder parent gives path not found. A folder opened as a
// file gives access denied, for reading and for writing. An existing file under CREATE_NEW gives
// file exists. An unknown creation value, or TRUNCATE_EXISTING with read access only, gives
// invalid parameter. A 300-character name gives the range error.
TEST(PlatformFile, FailedCallsSetWin32Codes) {
  TempDir dir;
  writeFile(dir.file("exists"), "x");
  // The folder serves the two access-denied rows; the result of mkdir is not checked here.
  mkdir(dir.file("folder").c_str(), 0755);
  struct Case {
    std::string name;
    uint32_t access;
    uint32_t creation;
    uint32_t error;
  };
  const Case cases[] = {
      {dir.file("missing"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {dir.file("no/missing"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {dir.file("exists/under"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {dir.file("folder"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {dir.file("folder"), GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {dir.file("exists"), GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {dir.file("exists"), GENERIC_READ, 99, ERROR_INVALID_PARAMETER},
      {dir.file("exists"), GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
      {dir.file(std::string(300, 'n')), GENERIC_READ, OPEN_ALWAYS, ERROR_FILENAME_EXCED_RANGE},
      {"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters so that the 300-character name does not flood each failure message.
    SCOPED_TRACE(c.name.substr(0, 80));
    // Cleared before every call, so that a code left by the row before cannot satisfy the check.
    setLastError(0);
    EXPECT_EQ(createFile(c.name.c_str(), c.access, FILE_SHARE_READ, c.creation, 0), nullptr);
    EXPECT_EQ(getLastError(), c.error);
  }
  // Starts at a value other than 0, so the check below shows that a failed read still writes zero
  // bytes done.
  uint32_t done = 7;
  char b;
  setLastError(0);
  EXPECT_EQ(readFile(nullptr, &b, 1, &done), 0);
  EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(closeHandle(nullptr), 0);
  EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
}

// What a handle's access does not allow is refused as denied, before any
// byte moves, also for nothing to move; the handle itself is valid.
TEST(PlatformFile, OperationsOutsideTheHandlesAccessAreDenied) {
  TempDir dir;
  const std::string path = dir.file("f");
  char buf[4];
  uint32_t done = 0;
  // Each Op pairs a label with a call on the handle. The lambdas capture buf and done by
  // reference, so one set of Ops serves every row.
  struct Op {
    const char* name;
    std::function<int(FileHandle)> run;
  };
  const Op read1{"read", [&](FileHandle h) { return readFile(h, buf, 1, &done); }};
  const Op read0{"read nothing", [&](FileHandle h) { return readFile(h, buf, 0, &done); }};
  const Op write1{"write", [&](FileHandle h) { return writeFile(h, "x", 1, &done); }};
  const Op write0{"write nothing", [&](FileHandle h) { return writeFile(h, "", 0, &done); }};
  const Op truncate{"set end", [](FileHandle h) { return setEndOfFile(h); }};
  const Op flush{"flush", [](FileHandle h) { return flushFileBuffers(h); }};
  struct Case {
    uint32_t access;
    // A reference to one of the named Ops above, which live as long as the table.
    const Op& op;
    uint32_t error;  // 0: allowed
  };
  // Zero-length reads and writes are refused like real ones when the access lacks that direction,
  // and access 0 refuses both directions.
  const Case cases[] = {
      {GENERIC_READ, read1, 0},
      {GENERIC_READ, write1, ERROR_ACCESS_DENIED},
      {GENERIC_READ, write0, ERROR_ACCESS_DENIED},
      {GENERIC_READ, truncate, ERROR_ACCESS_DENIED},
      {GENERIC_READ, flush, ERROR_ACCESS_DENIED},
      {GENERIC_WRITE, read1, ERROR_ACCESS_DENIED},
      {GENERIC_WRITE, read0, ERROR_ACCESS_DENIED},
      {GENERIC_WRITE, write1, 0},
      {GENERIC_WRITE, truncate, 0},
      {GENERIC_WRITE, flush, 0},
      {0, read1, ERROR_ACCESS_DENIED},
      {0, write1, ERROR_ACCESS_DENIED},
      {GENERIC_READ | GENERIC_WRITE, read1, 0},
      {GENERIC_READ | GENERIC_WRITE, write1, 0},
      {GENERIC_READ | GENERIC_WRITE, truncate, 0},
      {GENERIC_READ | GENERIC_WRITE, flush, 0},
  };
  for (const Case& c : cases) {
    // The trace shows the top four bits of the access mask, where the read and write bits sit
    // here, and 0 for no access.
    SCOPED_TRACE(std::string(c.op.name) + " with access " + std::to_string(c.access >> 28));
    // Rewritten for every row, so that a write or truncation allowed in one row cannot change what
    // the next row checks.
    writeFile(path, "0123456789");
    // Opening must succeed for every access, even 0, because only the operation itself is meant to
    // fail.
    FileHandle h = createFile(path.c_str(), c.access, FILE_SHARE_READ, OPEN_EXISTING, 0);
    ASSERT_NE(h, nullptr);
    setLastError(0);
    // run yields 1 on success and 0 on failure, so the expected result follows from whether the
    // row names an error.
    EXPECT_EQ(c.op.run(h), c.error ? 0 : 1);
    // On allowed rows the code must stay 0, which shows that success sets no error.
    EXPECT_EQ(getLastError(), c.error);
    EXPECT_EQ(closeHandle(h), 1);
    // Only refused rows are checked for untouched contents, since allowed writes and truncations
    // change the file.
    if (c.error) {
      EXPECT_EQ(ztest::fileContents(path), "0123456789");
    }
  }
}

// A seek fails as negative only when its target lies before the start (an
// addition past the 64-bit range wraps there on the target too). A target
// past what this file system can hold is not negative.
TEST(PlatformFile, SeekFailuresNameTheirCause) {
  TempDir dir;
  writeFile(dir.file("f"), "0123456789");
  FileHandle h = createFile(dir.file("f").c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0);
  ASSERT_NE(h, nullptr);
  struct Case {
    const char* name;
    int64_t distance;
    uint32_t method;
    bool negative;
  };
  // Rows that wrap work like this: from position 3, 3 + INT64_MAX passes the 64-bit range and
  // wraps negative; from the end, 10 + (INT64_MAX - 5) does the same. 2^62 plus 3 or 10 stays in
  // range, so those rows are not negative.
  const Case cases[] = {
      {"before the start", -1, FILE_BEGIN, true},
      {"before the start from the end", -11, FILE_END, true},
      {"before the start from here", -4, FILE_CURRENT, true},
      {"wraps from here", INT64_MAX, FILE_CURRENT, true},
      {"wraps from the end", INT64_MAX - 5, FILE_END, true},
      {"far past the end", int64_t{1} << 62, FILE_BEGIN, false},
      {"far past the end from the end", int64_t{1} << 62, FILE_END, false},
      {"far past the end from here", int64_t{1} << 62, FILE_CURRENT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from position 3, so the FILE_CURRENT rows are relative to 3; for example, 3
    // - 4 = -1 lies before the start. A null pointer for the new position is accepted.
    ASSERT_EQ(setFilePointerEx(h, 3, nullptr, FILE_BEGIN), 1);
    setLastError(0);
    // -7 is never a position the success branch would accept, so a call that leaves pos unwritten
    // fails that check.
    int64_t pos = -7;
    int ok = setFilePointerEx(h, c.distance, &pos, c.method);
    if (c.negative) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(getLastError(), ERROR_NEGATIVE_SEEK);
    } else if (ok) {
      EXPECT_GT(pos, 10);  // the file system takes such offsets, as the target does
    } else {
      EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    }
  }
  EXPECT_EQ(closeHandle(h), 1);
}

TEST(PlatformFile, DiskFullAndNegativeSeek) {
  // On Linux /dev/full opens, but every write to it fails for lack of space, and that failure must
  // map to ERROR_DISK_FULL.
  FileHandle full = createFile("/dev/full", GENERIC_WRITE, 0, OPEN_EXISTING, 0);
  if (!full) GTEST_SKIP() << "/dev/full is not available";
  // A value other than 0, so the check below shows that a failed write reports zero bytes done.
  uint32_t done = 9;
  EXPECT_EQ(writeFile(full, "abc", 3, &done), 0);
  EXPECT_EQ(getLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(closeHandle(full), 1);

  TempDir dir;
  writeFile(dir.file("f"), "0123456789");
  // The sequential-scan flag must be accepted without changing the seek and read results below.
  FileHandle h = createFile(dir.file("f").c_str(), GENERIC_READ, 0, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  ASSERT_NE(h, nullptr);
  int64_t pos = -5;
  EXPECT_EQ(setFilePointerEx(h, -1, &pos, FILE_BEGIN), 0);
  EXPECT_EQ(getLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(setFilePointerEx(h, -11, &pos, FILE_END), 0);
  EXPECT_EQ(getLastError(), ERROR_NEGATIVE_SEEK);
  // 7 is none of the move methods, so the call is refused as an invalid parameter rather than as a
  // negative seek.
  EXPECT_EQ(setFilePointerEx(h, 0, &pos, 7), 0);
  EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
  // -10 from the end of this 10-byte file lands exactly at 0, the lowest target that is allowed.
  EXPECT_EQ(setFilePointerEx(h, -10, &pos, FILE_END), 1);
  EXPECT_EQ(pos, 0);
  // Reads loop to the end of the file and report what was there.
  char buf[32];
  // The 32-byte request is larger than the file, and the short read at the end still counts as
  // success.
  EXPECT_EQ(readFile(h, buf, sizeof buf, &done), 1);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(closeHandle(h), 1);
}

TEST(PlatformFile, BackslashesReachTheSystemAsSlashes) {
  TempDir dir;
  mkdir(dir.file("sub").c_str(), 0755);
  // The name mixes the slash form returned by dir.path() with backslashes, and the whole name must
  // still resolve to sub/f.txt.
  std::string name = dir.path() + "\\sub\\f.txt";
  FileHandle h = createFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(h, nullptr);
  uint32_t done = 0;
  EXPECT_EQ(writeFile(h, "hello", 5, &done), 1);
  int64_t size = 0;
  EXPECT_EQ(getFileSizeEx(h, &size), 1);
  EXPECT_EQ(size, 5);
  // The position moves to 2, so setEndOfFile cuts the five bytes "hello" down to "he".
  EXPECT_EQ(setFilePointerEx(h, 2, nullptr, FILE_BEGIN), 1);
  EXPECT_EQ(setEndOfFile(h), 1);
  EXPECT_EQ(flushFileBuffers(h), 1);
  EXPECT_EQ(closeHandle(h), 1);
  // The file is read back through a plain-slash path, which shows the backslash name created the
  // file in the sub folder.
  EXPECT_EQ(ztest::fileContents(dir.file("sub/f.txt")), "he");
  EXPECT_EQ(getFileAttributes(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(getFileAttributes((dir.path() + "\\sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // A name that does not exist gives INVALID_FILE_ATTRIBUTES and leaves file not found as the last
  // error.
  EXPECT_EQ(getFileAttributes((dir.path() + "\\nope").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
  // openFile converts backslashes too, but it refuses a folder, as the last check shows.
  FILE* f = openFile(name.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(openFile((dir.path() + "\\sub").c_str(), "rb"), nullptr);  // a folder is no file
}

TEST(PlatformFile, FindFirstFile) {
  TempDir dir;
  writeFile(dir.file("only.scene"), "12345");
  FindData d;
  // An exact name with no wildcard finds the single entry and fills in its name and size.
  FindHandle h = findFirstFile((dir.path() + "\\only.scene").c_str(), &d);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(d.cFileName, "only.scene");
  // The size is split into two 32-bit halves, and 5 bytes fit entirely in the low half.
  EXPECT_EQ(d.nFileSizeLow, 5u);
  EXPECT_EQ(d.nFileSizeHigh, 0u);
  EXPECT_EQ(findClose(h), 1);
  // A pattern with a wildcard, written with a forward slash, finds the same entry.
  h = findFirstFile((dir.path() + "/*.scene").c_str(), &d);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(d.cFileName, "only.scene");
  findClose(h);
  // A pattern that matches nothing in an existing folder gives file not found, while a folder that
  // does not exist gives path not found.
  EXPECT_EQ(findFirstFile((dir.path() + "/*.none").c_str(), &d), nullptr);
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(findFirstFile((dir.path() + "/no/*.none").c_str(), &d), nullptr);
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(PlatformFile, FullPathsAndTheCurrentDirectory) {
  TempDir dir;
  // The current directory belongs to the whole process, so it is saved here and restored with
  // chdir at the end.
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  mkdir(dir.file("a").c_str(), 0755);
  // setCurrentDirectory accepts backslashes, and `here` holds the slash form that the getters must
  // report.
  ASSERT_EQ(setCurrentDirectory((dir.path() + "\\a").c_str()), 1);
  std::string here = dir.path() + "/a";

  // A size of 0 with no buffer asks for the space needed, counting the terminating NUL, which is
  // here.size() + 1.
  uint32_t need = getCurrentDirectory(0, nullptr);
  EXPECT_EQ(need, here.size() + 1);
  char small[4];
  EXPECT_EQ(getCurrentDirectory(sizeof small, small), need);  // too small: the size it needs
  char buf[PATH_MAX];
  // When the buffer is big enough, the result is the length without the NUL.
  EXPECT_EQ(getCurrentDirectory(sizeof buf, buf), here.size());
  EXPECT_EQ(std::string(buf), here);

  struct Case {
    const char* in;
    std::string out;
  };
  // The rows cover these cases: a relative name joins the current directory; "C:" is an ordinary
  // name, not a drive; "." and ".." fold away; ".." stops at the root, giving "/y"; doubled
  // slashes collapse while a trailing one stays; "." alone gives the directory with no trailing
  // slash.
  const Case cases[] = {
      {"x.txt", here + "/x.txt"},
      {"C:\\b\\.\\c\\..\\x.txt", here + "/C:/b/x.txt"},
      {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\y", "/y"},
      {"/abs//p/", "/abs/p/"},
      {".", here},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char* part = nullptr;
    // The result is the length of the full path without its NUL.
    uint32_t n = getFullPathName(c.in, sizeof buf, buf, &part);
    EXPECT_EQ(n, c.out.size());
    EXPECT_EQ(std::string(buf), c.out);
  }
  char* part = nullptr;
  // part must point into buf at the last name, after the backslash has been converted.
  getFullPathName("d\\name.ext", sizeof buf, buf, &part);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part, "name.ext");
  // A relative path whose folders are missing fails as path not found.
  EXPECT_EQ(setCurrentDirectory("missing\\folder"), 0);
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(chdir(old), 0);
}

TEST(PlatformFile, CurrentDirectoryFailures) {
  TempDir dir;
  writeFile(dir.file("file"), "x");
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  struct Case {
    std::string path;
    uint32_t error;
  };
  // The rows tell a missing last name from a missing parent, and a regular file used as a parent
  // from one that is itself the target, which gives ERROR_DIRECTORY.
  const Case cases[] = {
      {dir.file("missing"), ERROR_FILE_NOT_FOUND},
      {dir.file("missing\\folder"), ERROR_PATH_NOT_FOUND},
      {dir.file("file"), ERROR_DIRECTORY},  // there, but no folder
      {dir.file("file\\under"), ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    setLastError(0);
    EXPECT_EQ(setCurrentDirectory(c.path.c_str()), 0);
    EXPECT_EQ(getLastError(), c.error);
    // After every refused call the process must still be in the directory it started in.
    char now[PATH_MAX];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, old);
  }
}

// What is neither a file nor a folder (a pipe, a device) says so in its
// attributes, so that callers can refuse it before an open that may wait for
// ever or never end.
TEST(PlatformFile, DevicesAndPipesAreMarked) {
  TempDir dir;
  writeFile(dir.file("f.txt"), "x");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  // The named pipe has no writer; its attributes must still be readable.
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
  EXPECT_EQ(getFileAttributes(dir.file("f.txt").c_str()) & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_DIRECTORY), 0u);
  EXPECT_EQ(getFileAttributes(dir.file("sub").c_str()) & FILE_ATTRIBUTE_DEVICE, 0u);
  // A FIFO and a character device are both marked as devices, and neither is marked as a folder.
  EXPECT_NE(getFileAttributes(dir.file("pipe").c_str()) & FILE_ATTRIBUTE_DEVICE, 0u);
  EXPECT_NE(getFileAttributes("/dev/null") & FILE_ATTRIBUTE_DEVICE, 0u);
  EXPECT_EQ(getFileAttributes("/dev/null") & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// Two names of one file give one identity; writing the file again changes
// it, and what cannot be looked at gives none.
TEST(PlatformFile, FileIdentityFollowsTheFileNotTheName) {
  TempDir dir;
  writeFile(dir.file("f.txt"), "one");
  // The relative target resolves inside dir, so the link names f.txt.
  ASSERT_EQ(symlink("f.txt", dir.file("link").c_str()), 0);
  FileIdentity a, b;
  ASSERT_EQ(getFileIdentity(dir.file("f.txt").c_str(), &a), 1);
  ASSERT_EQ(getFileIdentity(dir.file("link").c_str(), &b), 1);
  // The identity follows the link to its target: the same device, inode, size and modification
  // time.
  EXPECT_TRUE(a.device == b.device && a.inode == b.inode && a.size == 3 && b.size == 3);
  EXPECT_EQ(a.modified, b.modified);
  writeFile(dir.file("f.txt"), "longer");
  ASSERT_EQ(getFileIdentity(dir.file("link").c_str(), &b), 1);
  EXPECT_EQ(b.size, 6);
  // "Greater or equal" because a rewrite within the clock's resolution may leave the change time
  // equal.
  EXPECT_GE(b.changed, a.changed);
  EXPECT_EQ(getFileIdentity(dir.file("none").c_str(), &b), 0);
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
  // An empty name fails; its error code is not checked here.
  EXPECT_EQ(getFileIdentity("", &b), 0);
}

// An open for reading never waits for a pipe's writer (it would wait for
// ever): the pipe opens at once and reads as ended, and the probe tells each
// kind of entry apart, with the system's reason for one that does not open.
TEST(PlatformFile, ReadingOpensNeverWaitForAPipe) {
  TempDir dir;
  writeFile(dir.file("f.txt"), "x");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
  // A link that points to itself fails to resolve with ELOOP.
  ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
  // A socket refuses every open (ENXIO), but it is still told as a socket.
  const ztest::BoundSocket socket(dir.file("socket"));
  ASSERT_TRUE(socket.bound());
  // Each row holds a path, the kind both probes must report, and the errno they must give (0 when
  // the entry is found).
  const struct {
    std::string name;
    ReadProbe kind;
    int err;
  } cases[] = {
      {dir.file("f.txt"), ReadProbe::kFile, 0},      {dir.file("sub"), ReadProbe::kFolder, 0},
      {dir.file("pipe"), ReadProbe::kPipe, 0},       {"/dev/null", ReadProbe::kDevice, 0},
      {dir.file("socket"), ReadProbe::kSocket, 0},   {dir.file("none"), ReadProbe::kFailed, ENOENT},
      {dir.file("loop"), ReadProbe::kFailed, ELOOP}, {"", ReadProbe::kFailed, ENOENT},
  };
  // The probe that opens and the one that only looks agree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset to -1 before each probe, so that a probe which never writes err cannot pass; success
    // must write 0.
    int err = -1;
    EXPECT_EQ(probeForReading(c.name.c_str(), &err), c.kind);
    EXPECT_EQ(err, c.err);
    err = -1;
    EXPECT_EQ(probePath(c.name.c_str(), &err), c.kind);
    EXPECT_EQ(err, c.err);
  }
  // Opening the pipe with no writer returns at once, and its first read is end of file.
  FILE* f = openFile(dir.file("pipe").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), EOF);
  std::fclose(f);
  // createFile on the pipe behaves the same way: the read succeeds with zero bytes.
  FileHandle h = createFile(dir.file("pipe").c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_NE(h, nullptr);
  char byte;
  // Starts at 1, so the check shows that readFile wrote the zero count.
  uint32_t done = 1;
  EXPECT_EQ(readFile(h, &byte, 1, &done), 1);
  EXPECT_EQ(done, 0u);
  closeHandle(h);
  // The descriptor a library takes opens as openFile does, and says its
  // file's size; a folder does not open.
  const int fd = openDescriptorForReading(dir.file("pipe").c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read(fd, &byte, 1), 0);
  close(fd);
  const int file = openDescriptorForReading(dir.file("f.txt").c_str());
  ASSERT_GE(file, 0);
  // The file holds the single byte "x", so its size is 1.
  EXPECT_EQ(descriptorFileSize(file), 1);
  close(file);
  errno = 0;
  // A folder is refused, and errno reports EACCES.
  EXPECT_EQ(openDescriptorForReading(dir.file("sub").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(descriptorFileSize(-1), -1);
}
