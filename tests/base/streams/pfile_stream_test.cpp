/*
 * Tests PFileStream against real files in a temporary folder. It covers the block format with a
 * 16-bit length prefix and the capacity rules of readString, end-of-file and size reporting, and
 * how the flags of openForWrite and the modes of openFile choose between append, truncate, create
 * and must-exist. It also pins the status codes of failing opens, seeks and writes, and checks
 * seeks past 32-bit offsets. Tests that loop over cases reuse one path and rewrite it before each
 * case.
 */
#include "base/streams/pfile_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

using ztest::fileContents;
using ztest::TempDir;
using ztest::writeFile;

namespace {

// Opens an existing file for reading, as the mesh reader does.
uint32_t openRead(PFileStream& s, const std::string& path) {
  // Mode 0 with read access and read sharing; most tests reopen a written file this way.
  return s.openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0);
}

}  // namespace

TEST(PFileStream, BlocksOfZeroAndMaximalLengthRoundTrip) {
  TempDir dir;
  std::string path = dir.file("blocks.bin");
  // 65535 is the largest length a 16-bit prefix can hold, and the zero-length block tests the
  // other extreme.
  std::vector<unsigned char> big(65535);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<unsigned char>(i * 7 + 3);
  {
    PFileStream s;
    ASSERT_EQ(s.openForWrite(path.c_str(), 0), 0u);
    // done starts at 99 so the test can see it overwritten.
    uint32_t done = 99;
    // A zero length writes only the 2-byte prefix, as the file size below confirms.
    EXPECT_EQ(s.writeBlock("ignored", 0, done), 0u);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(s.writeBlock(big.data(), 65535, done), 0u);
    EXPECT_EQ(done, 65537u);
    EXPECT_EQ(s.close(), 0u);
  }
  std::string raw = fileContents(path);
  ASSERT_EQ(raw.size(), 2u + 2u + 65535u);
  // The two prefixes, low byte first: 0 for the empty block, then 65535.
  EXPECT_EQ(raw.substr(0, 4), std::string("\x00\x00\xFF\xFF", 4));
  EXPECT_EQ(0, memcmp(raw.data() + 4, big.data(), big.size()));

  PFileStream s;
  ASSERT_EQ(openRead(s, path), 0u);
  std::vector<unsigned char> back(65535);
  // len goes in as a value and comes back as the stored length, 0 and then 65535, while done
  // counts prefix plus data.
  uint16_t len = 77;
  uint32_t done = 0;
  EXPECT_EQ(s.readBlock(back.data(), len, done), 0u);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(s.readBlock(back.data(), len, done), 0u);
  EXPECT_EQ(len, 65535);
  EXPECT_EQ(done, 65537u);
  EXPECT_EQ(back, big);
  // No prefix left: a short length prefix is a failure without an OS code.
  EXPECT_EQ(s.readBlock(back.data(), len, done), kStreamFailed);
}

TEST(PFileStream, ReadStringCapacityCases) {
  struct Case {
    uint16_t capacity;
    std::string stored;
    uint32_t status;
    uint16_t lengthOut;
    int64_t tellAfter;  // what the call consumed
  };
  // capacity includes the terminating NUL; tellAfter shows that a failing call with room for the
  // NUL has still consumed the 2-byte prefix, while capacity 0 fails before reading anything.
  const Case cases[] = {
      {10, "0123456789", kStreamFailed, 10, 2},  // text and its NUL would need 11
      {10, "012345678", 0, 9, 11},
      {10, "", 0, 0, 2},
      {1, "", 0, 0, 2},
      {0, "abc", kStreamFailed, 0, 0},  // no room even for the NUL: nothing read
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("stored '" + c.stored + "' capacity " + std::to_string(c.capacity));
    std::string path = dir.file("s.bin");
    std::string raw;
    // The prefix is built by hand, low byte first, so this test does not depend on writeBlock.
    raw += static_cast<char>(c.stored.size() & 0xFF);
    raw += static_cast<char>(c.stored.size() >> 8);
    raw += c.stored;
    writeFile(path, raw);
    PFileStream s;
    ASSERT_EQ(openRead(s, path), 0u);
    char buf[16];
    // Filling with 'Z' lets the capacity-0 case prove buf was left untouched.
    memset(buf, 'Z', sizeof buf);
    uint16_t len = c.capacity;
    uint32_t done = 0;
    EXPECT_EQ(s.readString(buf, len, done), c.status);
    EXPECT_EQ(s.tell(), c.tellAfter);
    if (c.status == 0) {
      EXPECT_EQ(len, c.lengthOut);
      EXPECT_EQ(std::string(buf), c.stored);
      EXPECT_EQ(done, c.stored.size() + 2);
    } else if (c.capacity == 0) {
      EXPECT_EQ(buf[0], 'Z');
    }
  }
}

TEST(PFileStream, WriteStringWritesNoLengthAndNoTerminator) {
  TempDir dir;
  std::string path = dir.file("t.txt");
  PFileStream s;
  ASSERT_EQ(s.openForWrite(path.c_str(), 0), 0u);
  EXPECT_EQ(s.writeString("hello"), 0u);
  EXPECT_EQ(s.writeString(""), 0u);
  EXPECT_EQ(s.close(), 0u);
  // Neither string got a prefix or a NUL, and the empty string added nothing.
  EXPECT_EQ(fileContents(path), "hello");
}

TEST(PFileStream, ReadAtEndGivesNothingAndEof) {
  TempDir dir;
  std::string path = dir.file("e.bin");
  writeFile(path, "abc");
  PFileStream s;
  ASSERT_EQ(openRead(s, path), 0u);
  EXPECT_EQ(s.eof(), 0);
  char buf[8];
  uint32_t done = 0;
  EXPECT_EQ(s.read(buf, 8, done), 0u);  // meets the end: the bytes that were there
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(s.read(buf, 8, done), 0u);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(s.eof(), 1);
}

TEST(PFileStream, EofIsOneWhenSizeUnknown) {
  PFileStream s;  // never opened: tell and getSize both fail
  EXPECT_EQ(s.getSize(), -1);
  EXPECT_EQ(s.tell(), -1);
  // With both unknown, eof reports 1 rather than 0.
  EXPECT_EQ(s.eof(), 1);
}

TEST(PFileStream, GetFileSizeOfNamedFiles) {
  TempDir dir;
  writeFile(dir.file("empty"), "");
  writeFile(dir.file("five"), "12345");
  PFileStream s;
  // A missing file gives -1 while an empty one gives 0, so -1 never stands for a size.
  EXPECT_EQ(s.getFileSize(dir.file("missing").c_str()), -1);
  EXPECT_EQ(s.getFileSize(dir.file("empty").c_str()), 0);
  EXPECT_EQ(s.getFileSize(dir.file("five").c_str()), 5);
  // The platform's separator works too.
  std::string back = dir.path() + "\\five";
  EXPECT_EQ(s.getFileSize(back.c_str()), 5);
  // getFileSize looks files up by name and does not open the stream.
  EXPECT_EQ(s.getOpenCount(), 0u);
}

TEST(PFileStream, OpenForWriteAppendsOnlyWhenLowBitsAreOne) {
  struct Case {
    uint32_t flags;
    std::string expect;
  };
  // Only values whose two low bits are 01 append: 1 and 5 do, while 0, 2 (10) and 3 (11) truncate
  // the old contents.
  const Case cases[] = {{1, "oldnew"}, {5, "oldnew"}, {0, "new"}, {2, "new"}, {3, "new"}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    std::string path = dir.file("w.txt");
    writeFile(path, "old");
    PFileStream s;
    ASSERT_EQ(s.openForWrite(path.c_str(), c.flags), 0u);
    EXPECT_EQ(s.getOpenCount(), 1u);
    EXPECT_EQ(s.writeString("new"), 0u);
    EXPECT_EQ(s.close(), 0u);
    EXPECT_EQ(s.getOpenCount(), 0u);
    EXPECT_EQ(fileContents(path), c.expect);
  }
  // Append creates a missing file.
  PFileStream s;
  ASSERT_EQ(s.openForWrite(dir.file("fresh.txt").c_str(), 1), 0u);
  EXPECT_EQ(s.writeString("x"), 0u);
  EXPECT_EQ(s.close(), 0u);
  EXPECT_EQ(fileContents(dir.file("fresh.txt")), "x");
}

TEST(PFileStream, NullNamesClearOrReuseTheStoredName) {
  TempDir dir;
  std::string path = dir.file("n.txt");
  PFileStream s;
  // setFile stores the name and modes; the null name passed to openForWrite then falls back to
  // that stored name.
  ASSERT_EQ(s.setFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
  ASSERT_NE(s.getName(), nullptr);
  ASSERT_EQ(s.openForWrite(nullptr, 0), 0u);  // reuses the stored name
  EXPECT_EQ(s.writeString("kept"), 0u);
  EXPECT_EQ(s.close(), 0u);
  EXPECT_EQ(fileContents(path), "kept");
  // setFile with a null name clears the stored one, after which open has no file and returns a
  // nonzero status.
  EXPECT_EQ(s.setFile(nullptr, PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
  EXPECT_EQ(s.getName(), nullptr);
  EXPECT_NE(s.open(), 0u);
  EXPECT_EQ(s.getOpenCount(), 0u);
}

TEST(PFileStream, OpenStatusCodes) {
  TempDir dir;
  mkdir(dir.file("sub").c_str(), 0755);
  struct Case {
    std::string path;
    uint32_t mode;
    uint32_t status;
  };
  // Each case fixes the status of one failing open: a missing file, a missing folder for reading
  // and for creation, a folder given as the file, and an over-long name.
  const Case cases[] = {
      {dir.file("missing.txt"), 0, 2}, {dir.file("nofolder/missing.txt"), 0, 3},  {dir.file("nofolder/new.txt"), 2, 3},
      {dir.file("sub"), 0, 5},  // a folder is not a file
      {dir.file("sub"), 2, 5},         {dir.file(std::string(300, 'n')), 2, 206},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
    PFileStream s;
    EXPECT_EQ(s.openFile(c.path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, c.mode), c.status);
    // A failed open never leaves the stream counted as open.
    EXPECT_EQ(s.getOpenCount(), 0u);
  }
  PFileStream s;
  // openForWrite reports the same status as openFile when the path is a folder.
  EXPECT_EQ(s.openForWrite(dir.file("sub").c_str(), 0), 5u);
  EXPECT_EQ(s.getOpenCount(), 0u);
  EXPECT_EQ(s.close(), 6u);  // nothing to close: bad handle
}

TEST(PFileStream, ModesOpenExistingOrCreateForSequentialScan) {
  TempDir dir;
  std::string path = dir.file("seq.txt");
  PFileStream s;
  // Mode 4 needs an existing file; mode 6 with read and write access creates it.
  EXPECT_EQ(s.openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 4), 2u);  // must exist
  ASSERT_EQ(s.openFile(path.c_str(), PFileStream::kAccessRead | PFileStream::kAccessWrite, PFileStream::kShareRead, 6),
            0u);
  EXPECT_EQ(s.writeString("abc"), 0u);
  EXPECT_EQ(s.close(), 0u);
  ASSERT_EQ(s.openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 4), 0u);
  char buf[4] = {};
  uint32_t done = 0;
  EXPECT_EQ(s.read(buf, 3, done), 0u);
  EXPECT_STREQ(buf, "abc");
  // Opening again without closing does not stack handles.
  ASSERT_EQ(s.open(), 0u);
  EXPECT_EQ(s.getOpenCount(), 1u);
  EXPECT_EQ(s.tell(), 0);
  // Mode 3 empties it.
  ASSERT_EQ(s.openFile(path.c_str(), PFileStream::kAccessRead | PFileStream::kAccessWrite, PFileStream::kShareRead, 3),
            0u);
  // A size of 0 shows the 3 bytes written earlier are gone.
  EXPECT_EQ(s.getSize(), 0);
}

TEST(PFileStream, SeekTruncateAndNegativeSeek) {
  TempDir dir;
  std::string path = dir.file("seek.bin");
  PFileStream s;
  ASSERT_EQ(s.openForWrite(path.c_str(), 0), 0u);
  EXPECT_EQ(s.writeString("0123456789"), 0u);
  EXPECT_EQ(s.seekSet(4), 0u);
  EXPECT_EQ(s.tell(), 4);
  EXPECT_EQ(s.seekCur(2), 0u);
  EXPECT_EQ(s.tell(), 6);
  EXPECT_EQ(s.seekEnd(-1), 0u);
  EXPECT_EQ(s.tell(), 9);
  // Negative targets, direct or relative (9 - 100), are refused with 131 and leave the position at
  // 9.
  EXPECT_EQ(s.seekSet(-1), 131u);
  EXPECT_EQ(s.seekCur(-100), 131u);
  EXPECT_EQ(s.tell(), 9);
  EXPECT_EQ(s.seekSet(7), 0u);
  // truncate cuts the file at the current position 7, dropping "789".
  EXPECT_EQ(s.truncate(), 0u);
  EXPECT_EQ(s.getSize(), 7);
  EXPECT_EQ(s.flush(), 0u);
  EXPECT_EQ(s.close(), 0u);
  EXPECT_EQ(fileContents(path), "0123456");
  // Changing a read-only stream is refused by the system as denied (5).
  ASSERT_EQ(openRead(s, path), 0u);
  EXPECT_EQ(s.truncate(), 5u);
  uint32_t done = 0;
  // done is set to 0 when the write fails.
  EXPECT_EQ(s.write("x", 1, done), 5u);
  EXPECT_EQ(done, 0u);
  // flush on a read-only stream fails with kStreamFailed rather than the code 5 returned by
  // truncate and write; close still succeeds.
  EXPECT_EQ(s.flush(), kStreamFailed);
  EXPECT_EQ(s.close(), 0u);
  EXPECT_EQ(fileContents(path), "0123456");
}

TEST(PFileStream, SixtyFourBitOffsetsOnASparseFile) {
  TempDir dir;
  std::string path = dir.file("sparse.bin");
  // 5 GiB lies past 32-bit offsets, so every seek, tell and size below needs 64 bits.
  const int64_t five = 5LL << 30;
  PFileStream w;
  ASSERT_EQ(w.openForWrite(path.c_str(), 0), 0u);
  ASSERT_EQ(w.seekSet(five), 0u);
  uint32_t done = 0;
  // Writing one byte after seeking past the end makes a sparse file; where the file system refuses
  // it, the test is skipped instead of failed.
  if (w.write("Z", 1, done) != 0 || done != 1) {
    GTEST_SKIP() << "the file system refuses a sparse 5 GiB file here";
  }
  EXPECT_EQ(w.tell(), five + 1);
  EXPECT_EQ(w.close(), 0u);

  PFileStream r;
  ASSERT_EQ(openRead(r, path), 0u);
  EXPECT_EQ(r.getSize(), five + 1);
  // getFileSize by name agrees with getSize on the open stream.
  EXPECT_EQ(r.getFileSize(path.c_str()), five + 1);
  EXPECT_EQ(r.seekEnd(-1), 0u);
  EXPECT_EQ(r.tell(), five);
  char c = 0;
  EXPECT_EQ(r.read(&c, 1, done), 0u);
  EXPECT_EQ(c, 'Z');
  EXPECT_EQ(r.eof(), 1);
  // five - 2 + 1 = five - 1 lies in the unwritten hole, which reads back as a zero byte.
  EXPECT_EQ(r.seekSet(five - 2), 0u);
  EXPECT_EQ(r.seekCur(1), 0u);
  EXPECT_EQ(r.tell(), five - 1);
  EXPECT_EQ(r.read(&c, 1, done), 0u);
  EXPECT_EQ(c, 0);
}
