/*
 * Tests PBufferedStream over an in-memory MockStream that logs every read, seek and write, so each
 * test checks both the bytes returned and which calls reached the inner stream. In read mode the
 * buffered stream loads whole blocks at block-aligned offsets and serves seeks inside the loaded
 * block without touching the inner stream. In write mode it holds bytes and passes on only full
 * blocks until flush, close or destruction writes the rest. Later tests cover a short write-back,
 * a null inner stream or zero buffer size, and length-prefixed blocks over a real PFileStream.
 */
#include "base/streams/pbuffered_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/streams/pfile_stream.h"
#include "tests/common/temp_dir.h"

namespace {

// An in-memory stream that records what is asked of it.
class MockStream : public PStream {
 public:
  explicit MockStream(std::string data = std::string()) : data(std::move(data)) {}

  uint32_t open() override {
    opens++;
    openCount = 1;
    return 0;
  }
  uint32_t close() override {
    closes++;
    openCount = 0;
    return 0;
  }
  uint32_t flush() override {
    flushes++;
    return 0;
  }
  // Lets through at most writeLimit bytes in total across all calls, and reports the shortened
  // count in done while still returning success, so a short write shows only in done; data grows
  // when a write runs past its end.
  uint32_t write(const void* bytes, uint32_t count, uint32_t& done) override {
    writes.push_back(count);
    done = std::min(count, writeLimit);
    writeLimit -= done;
    if (pos + done > data.size()) data.resize(pos + done);
    memcpy(&data[pos], bytes, done);
    pos += done;
    return 0;
  }
  uint32_t writeString(const char* text) override {
    uint32_t done;
    return write(text, static_cast<uint32_t>(strlen(text)), done);
  }
  // Counts every read; once pos is at or past the end it returns 0 bytes with success.
  uint32_t read(void* buffer, uint32_t count, uint32_t& done) override {
    reads++;
    size_t avail = pos < data.size() ? data.size() - pos : 0;
    done = static_cast<uint32_t>(std::min<size_t>(count, avail));
    memcpy(buffer, data.data() + pos, done);
    pos += done;
    return 0;
  }
  // Records every offset asked for, so tests can check where the buffered stream moved it; a later
  // read from beyond the end yields nothing.
  uint32_t seekSet(int64_t offset) override {
    seeks.push_back(offset);
    pos = static_cast<size_t>(offset);
    return 0;
  }
  uint32_t seekCur(int64_t offset) override { return seekSet(static_cast<int64_t>(pos) + offset); }
  uint32_t seekEnd(int64_t offset) override { return seekSet(static_cast<int64_t>(data.size()) + offset); }
  int64_t getSize() override { return static_cast<int64_t>(data.size()); }
  int64_t tell() override { return static_cast<int64_t>(pos); }
  int eof() override { return pos >= data.size() ? 1 : 0; }
  uint32_t getOpenCount() override { return openCount; }

  // Sums reads, seeks and writes but not opens, closes or flushes, so an unchanged value proves an
  // operation was served from the buffer.
  int calls() const { return reads + static_cast<int>(seeks.size() + writes.size()); }

  std::string data;
  size_t pos = 0;
  // Starts unlimited; a test lowers it to force a short write-back.
  uint32_t writeLimit = 0xFFFFFFFFu;
  int reads = 0, opens = 0, closes = 0, flushes = 0;
  // Starts at 1 so the stream counts as already open when it is wrapped.
  uint32_t openCount = 1;
  std::vector<int64_t> seeks;
  std::vector<uint32_t> writes;
};

// Byte values change with the index, so a byte taken from the wrong offset shows up in a
// comparison.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(i * 31 + i / 256);
  return s;
}

}  // namespace

TEST(PBufferedStream, ReadAcrossABlockBoundary) {
  MockStream inner(pattern(10000));
  PBufferedStream s(PBufferedStream::kRead, &inner, 4096);
  char buf[200];
  uint32_t done = 0;
  ASSERT_EQ(s.read(buf, 10, done), 0u);  // loads the block at 0
  // With 4096-byte blocks, offset 4090 leaves 6 bytes in the first block; the other 94 need the
  // block at 4096, so the inner stream sees seeks to 0 and 4096, two reads, and the position ends
  // at 4090 + 100 = 4190.
  ASSERT_EQ(s.seekSet(4090), 0u);
  ASSERT_EQ(s.read(buf, 100, done), 0u);
  EXPECT_EQ(done, 100u);
  EXPECT_EQ(std::string(buf, 100), inner.data.substr(4090, 100));
  EXPECT_EQ(inner.seeks, (std::vector<int64_t>{0, 4096}));
  EXPECT_EQ(inner.reads, 2);
  EXPECT_EQ(s.tell(), 4190);
}

TEST(PBufferedStream, ReadToTheEnd) {
  MockStream inner(pattern(10000));
  PBufferedStream s(PBufferedStream::kRead, &inner, 4096);
  std::vector<char> buf(6000);
  uint32_t done = 0;
  ASSERT_EQ(s.read(buf.data(), 5000, done), 0u);
  EXPECT_EQ(done, 5000u);
  EXPECT_EQ(std::string(buf.data(), 5000), inner.data.substr(0, 5000));
  EXPECT_EQ(s.eof(), 0);
  // Asking for 6000 with 5000 left delivers the 5000, sets eof, and still returns success.
  ASSERT_EQ(s.read(buf.data(), 6000, done), 0u);
  EXPECT_EQ(done, 5000u);
  EXPECT_EQ(std::string(buf.data(), 5000), inner.data.substr(5000));
  EXPECT_EQ(s.eof(), 1);
  ASSERT_EQ(s.read(buf.data(), 10, done), 0u);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(s.eof(), 1);
  // Beyond the end: nothing, and no error.
  ASSERT_EQ(s.seekSet(20000), 0u);
  ASSERT_EQ(s.read(buf.data(), 10, done), 0u);
  EXPECT_EQ(done, 0u);
}

TEST(PBufferedStream, SeeksInsideTheLoadedBlockStayInTheBuffer) {
  MockStream inner(pattern(10000));
  PBufferedStream s(PBufferedStream::kRead, &inner, 4096);
  char c;
  uint32_t done = 0;
  ASSERT_EQ(s.read(&c, 1, done), 0u);
  int before = inner.calls();
  // The 1-byte read loaded block 0..4095; 4000 and then 4000 - 3000 = 1000 both stay inside it, so
  // calls() must stay the same.
  EXPECT_EQ(s.seekSet(4000), 0u);
  EXPECT_EQ(s.seekCur(-3000), 0u);
  ASSERT_EQ(s.read(&c, 1, done), 0u);
  EXPECT_EQ(c, inner.data[1000]);
  EXPECT_EQ(inner.calls(), before);
  // Outside it: the inner stream moves only at the next read.
  EXPECT_EQ(s.seekCur(8000), 0u);
  EXPECT_EQ(inner.calls(), before);
  EXPECT_EQ(s.tell(), 9001);
  ASSERT_EQ(s.read(&c, 1, done), 0u);
  EXPECT_EQ(c, inner.data[9001]);
  EXPECT_EQ(inner.seeks.back(), 8192);
  // seekEnd goes through to the inner stream.
  EXPECT_EQ(s.seekEnd(-1), 0u);
  EXPECT_EQ(s.tell(), 9999);
  ASSERT_EQ(s.read(&c, 1, done), 0u);
  EXPECT_EQ(c, inner.data[9999]);
}

TEST(PBufferedStream, WritesPassWholeBlocksAndTheRestAtFlush) {
  for (int how = 0; how < 3; how++) {  // flush, close, destructor
    SCOPED_TRACE(how);
    MockStream inner;
    std::string data = pattern(10000);
    auto s = std::make_unique<PBufferedStream>(PBufferedStream::kWrite, &inner, 4096);
    uint32_t done = 0;
    // Ten writes of 1000: a full block goes out when 4096 and again when 8192 bytes are held,
    // leaving 10000 - 8192 = 1808 held until flush, close or the destructor.
    for (size_t at = 0; at < data.size(); at += 1000) {
      ASSERT_EQ(s->write(data.data() + at, 1000, done), 0u);
      EXPECT_EQ(done, 1000u);
    }
    EXPECT_EQ(inner.writes, (std::vector<uint32_t>{4096, 4096}));
    EXPECT_EQ(s->tell(), 10000);
    if (how == 0) {
      EXPECT_EQ(s->flush(), 0u);
    } else if (how == 1) {
      EXPECT_EQ(s->close(), 0u);
    } else {
      s.reset();
    }
    EXPECT_EQ(inner.writes, (std::vector<uint32_t>{4096, 4096, 1808}));
    EXPECT_EQ(inner.data, data);
    EXPECT_EQ(inner.closes, how == 1 ? 1 : 0);  // the destructor never closes it
    // Only flush() flushes the inner stream; close and the destructor just pass on the held bytes.
    EXPECT_EQ(inner.flushes, how == 0 ? 1 : 0);
  }
}

TEST(PBufferedStream, BytesArePassedOnOnceAcrossFlushAndSize) {
  MockStream inner;
  PBufferedStream s(PBufferedStream::kWrite, &inner, 4096);
  EXPECT_EQ(s.writeString("first-"), 0u);
  EXPECT_EQ(s.flush(), 0u);
  EXPECT_EQ(s.writeString("second-"), 0u);
  // "first-" already went out at flush; getSize counts those 6 plus the 7 held bytes as 13, and
  // the final data shows none were passed on twice.
  EXPECT_EQ(s.getSize(), 13);
  EXPECT_EQ(s.writeString("third"), 0u);
  // Overwrite inside the held bytes.
  EXPECT_EQ(s.seekCur(-5), 0u);
  EXPECT_EQ(s.writeString("THI"), 0u);
  EXPECT_EQ(s.tell(), 16);
  EXPECT_EQ(s.close(), 0u);
  EXPECT_EQ(inner.data, "first-second-THIrd");
  // A seek in write mode passes the held bytes on, then moves the inner stream.
  MockStream other;
  PBufferedStream w(PBufferedStream::kWrite, &other, 8);
  EXPECT_EQ(w.writeString("abcdef"), 0u);
  EXPECT_EQ(w.seekSet(2), 0u);
  EXPECT_EQ(w.writeString("XY"), 0u);
  EXPECT_EQ(w.flush(), 0u);
  // The 8-byte buffer still held "abcdef" at the seek; it reached the inner stream first, so "XY"
  // lands over "cd".
  EXPECT_EQ(other.data, "abXYef");
}

TEST(PBufferedStream, ShortWriteBackFailsCloseButStillClosesTheInnerStream) {
  MockStream inner;
  inner.writeLimit = 5;
  PBufferedStream s(PBufferedStream::kWrite, &inner, 4096);
  uint32_t done = 0;
  // The 10 bytes are only held, so the write succeeds; close then gets just 5 through, returns 1,
  // and still closes the inner stream.
  ASSERT_EQ(s.write("0123456789", 10, done), 0u);
  EXPECT_EQ(s.close(), 1u);
  EXPECT_EQ(inner.closes, 1);
  MockStream inner2;
  inner2.writeLimit = 5;
  PBufferedStream f(PBufferedStream::kWrite, &inner2, 4096);
  ASSERT_EQ(f.write("0123456789", 10, done), 0u);
  // Flush reports the same failure yet still calls the inner flush.
  EXPECT_EQ(f.flush(), 1u);
  EXPECT_EQ(inner2.flushes, 1);
}

TEST(PBufferedStream, MissingInnerStreamOrEmptyBuffer) {
  MockStream inner("abc");
  PBufferedStream none(PBufferedStream::kRead, nullptr, 4096);
  PBufferedStream zero(PBufferedStream::kRead, &inner, 16);
  // A zero buffer size makes init fail and leaves zero failing every operation below, just like
  // the stream with no inner stream.
  EXPECT_EQ(zero.init(PBufferedStream::kRead, &inner, 0), kStreamFailed);
  char buf[4];
  uint32_t done = 0;
  for (PBufferedStream* s : {&none, &zero}) {
    EXPECT_EQ(s->read(buf, 1, done), kStreamFailed);
    EXPECT_EQ(s->write("a", 1, done), kStreamFailed);
    EXPECT_EQ(s->seekSet(0), kStreamFailed);
    EXPECT_EQ(s->seekCur(0), kStreamFailed);
    EXPECT_EQ(s->seekEnd(0), kStreamFailed);
    EXPECT_EQ(s->flush(), kStreamFailed);
    EXPECT_EQ(s->close(), kStreamFailed);
  }
  EXPECT_EQ(none.open(), kStreamFailed);
  EXPECT_EQ(none.getSize(), 0);
  EXPECT_EQ(none.getOpenCount(), 0u);
  EXPECT_EQ(zero.getSize(), 3);  // still answers through its inner stream
  // None of the failed calls reached the inner stream's read.
  EXPECT_EQ(inner.reads, 0);
  // A valid init makes it usable again.
  EXPECT_EQ(zero.init(PBufferedStream::kRead, &inner, 2), 0u);
  // After init with a 2-byte buffer, a 3-byte read still returns all of "abc" by loading more than
  // one block.
  ASSERT_EQ(zero.read(buf, 3, done), 0u);
  EXPECT_EQ(std::string(buf, done), "abc");
}

TEST(PBufferedStream, BlocksAndStringsOverAFile) {
  ztest::TempDir dir;
  std::string path = dir.file("b.bin");
  PFileStream file;
  ASSERT_EQ(file.openForWrite(path.c_str(), 0), 0u);
  {
    // The 64-byte buffer is far smaller than the 50 blocks together, so blocks cross buffer
    // boundaries on both write and read.
    PBufferedStream w(PBufferedStream::kWrite, &file, 64);
    uint32_t done = 0;
    for (int i = 0; i < 50; i++) {
      std::string s = "string number " + std::to_string(i);
      ASSERT_EQ(w.writeBlock(s.data(), static_cast<uint16_t>(s.size()), done), 0u);
      // Each block adds a 2-byte length prefix before its bytes.
      EXPECT_EQ(done, s.size() + 2);
    }
    EXPECT_EQ(w.close(), 0u);
  }
  ASSERT_EQ(file.openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
  PBufferedStream r(PBufferedStream::kRead, &file, 64);
  for (int i = 0; i < 50; i++) {
    char buf[64];
    uint16_t len = sizeof buf;
    uint32_t done = 0;
    // readString takes the prefix and text and leaves buf NUL-terminated, as the C-string
    // comparison below requires.
    ASSERT_EQ(r.readString(buf, len, done), 0u);
    EXPECT_EQ(std::string(buf), "string number " + std::to_string(i));
  }
  char c;
  uint32_t done = 0;
  EXPECT_EQ(r.read(&c, 1, done), 0u);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(r.eof(), 1);
}
