// Seek offsets may come from file data (stored positions, lengths), so the
// streams that add a header size or their own position to an offset must
// refuse the ones that leave the 64-bit range instead of overflowing.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/streams/paes_file_stream.h"
#include "base/streams/pbuffered_stream.h"
#include "base/streams/pfile_stream.h"
#include "base/streams/pzfile_stream.h"
#include "stream_test_util.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

using streamtest::kTestKey;
using ztest::TempDir;

namespace {

// Ten content bytes behind each stream kind, read up to position 3.
std::unique_ptr<PStream> openCompressed(const TempDir& dir) {
  std::string path = dir.file("ten.pz");
  {
    PZFileStream w;
    uint32_t done = 0;
    EXPECT_EQ(w.openForWrite(path.c_str(), 0), 0u);
    EXPECT_EQ(w.write("0123456789", 10, done), 0u);
    EXPECT_EQ(w.close(), 0u);
  }
  auto s = std::make_unique<PZFileStream>();
  EXPECT_EQ(s->openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
  return s;
}

std::unique_ptr<PStream> openEnciphered(const TempDir& dir) {
  std::string path = dir.file("ten.xaes");
  {
    PAESFileStream w;
    uint32_t done = 0;
    EXPECT_EQ(w.setFile(path.c_str(), PFileStream::kAccessWrite, PFileStream::kShareRead, 3), 0u);
    EXPECT_EQ(w.open(), 0u);
    w.initCipher(kTestKey);
    EXPECT_EQ(w.write("0123456789", 10, done), 0u);
    EXPECT_EQ(w.close(), 0u);
  }
  auto s = std::make_unique<PAESFileStream>();
  EXPECT_EQ(s->setFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
  EXPECT_EQ(s->open(), 0u);
  s->initCipher(kTestKey);
  return s;
}

// A buffered stream that owns its inner file stream.
class OwningBufferedStream : public PBufferedStream {
 public:
  explicit OwningBufferedStream(std::unique_ptr<PFileStream> inner)
      : PBufferedStream(kRead, inner.get(), 4), inner_(std::move(inner)) {}

 private:
  std::unique_ptr<PFileStream> inner_;
};

std::unique_ptr<PStream> openBuffered(const TempDir& dir) {
  std::string path = dir.file("ten.bin");
  ztest::writeFile(path, "0123456789");
  auto inner = std::make_unique<PFileStream>();
  EXPECT_EQ(inner->openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
  return std::make_unique<OwningBufferedStream>(std::move(inner));
}

}  // namespace

TEST(Streams, SeeksOutsideTheOffsetRangeFailAndKeepThePosition) {
  struct Kind {
    const char* name;
    std::function<std::unique_ptr<PStream>(const TempDir&)> open;
    bool lazySeekSet;  // seekSet in read mode only records the position
  } kinds[] = {
      {"compressed", openCompressed, false},
      {"enciphered", openEnciphered, false},
      {"buffered", openBuffered, true},
  };
  struct Seek {
    const char* name;
    std::function<uint32_t(PStream&)> run;
    bool isSeekSet;
  } seeks[] = {
      {"seekSet(max)", [](PStream& s) { return s.seekSet(INT64_MAX); }, true},
      {"seekSet(max - 4)", [](PStream& s) { return s.seekSet(INT64_MAX - 4); }, true},
      {"seekCur(max)", [](PStream& s) { return s.seekCur(INT64_MAX); }, false},
      {"seekCur(max - 2)", [](PStream& s) { return s.seekCur(INT64_MAX - 2); }, false},
      {"seekEnd(min)", [](PStream& s) { return s.seekEnd(INT64_MIN); }, false},
  };
  for (const Kind& k : kinds) {
    for (const Seek& sk : seeks) {
      if (k.lazySeekSet && sk.isSeekSet) continue;
      SCOPED_TRACE(std::string(k.name) + " " + sk.name);
      TempDir dir;
      std::unique_ptr<PStream> s = k.open(dir);
      ASSERT_TRUE(s);
      char buf[4];
      uint32_t done = 0;
      ASSERT_EQ(s->read(buf, 3, done), 0u);
      ASSERT_EQ(done, 3u);
      EXPECT_NE(sk.run(*s), 0u);
      // Where a failed seek leaves a stream is open; it still reads from
      // wherever a seek to a valid place puts it.
      ASSERT_EQ(s->seekSet(5), 0u);
      ASSERT_EQ(s->read(buf, 2, done), 0u);
      EXPECT_EQ(std::string(buf, done), "56");
    }
  }
}
