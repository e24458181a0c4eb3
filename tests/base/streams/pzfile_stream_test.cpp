/*
 * Tests PZFileStream, which reads and writes gzip-compressed files whose decompressed data starts
 * with a 13-byte tag; positions, reads and returned content all leave the tag out. The helpers
 * build inputs with zlib's gz functions and check outputs with raw inflate, so the stream's own gz
 * calls are never used to check themselves. Cases cover tag recognition in gzip and plain files,
 * appending as new gzip members, seeking in decompressed data from the start or the current
 * position, refusal of over-long names, a never-opened stream, offsets past 4 GiB, and detection
 * of cut-off compressed input.
 */
#include "base/streams/pzfile_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

using ztest::fileContents;
using ztest::TempDir;
using ztest::writeFile;

namespace {

// The tag is 13 bytes including its trailing NUL; giving the length keeps that NUL, which
// constructing from a C string would drop.
const std::string kTag("PZFILESTREAM\0", 13);

// Writes content as one gzip member; empty content still gives a gzip file with no data.
void writeGz(const std::string& path, const std::string& content) {
  gzFile gz = gzopen(path.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  if (!content.empty()) {
    ASSERT_EQ(gzwrite(gz, content.data(), static_cast<unsigned>(content.size())), static_cast<int>(content.size()));
  }
  ASSERT_EQ(gzclose(gz), Z_OK);
}

// Decompresses every gzip member of a file with inflate, independent of the
// gz file functions the stream uses. members gets how many there were.
std::string inflateAll(const std::string& raw, int* members) {
  std::string out;
  *members = 0;
  z_stream z;
  memset(&z, 0, sizeof z);
  // Window bits 15 + 16 make inflate accept only the gzip wrapper, the format the stream writes.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "<init failed>";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  char buf[4096];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    int r = inflate(&z, Z_NO_FLUSH);
    // Output from this call is kept before the result is checked, so bytes produced just before an
    // end or an error are not lost.
    out.append(buf, sizeof buf - z.avail_out);
    if (r == Z_STREAM_END) {
      ++*members;
      // A member has ended; if input remains, inflateReset starts on the next concatenated member,
      // so members counts every one.
      if (z.avail_in == 0) break;
      inflateReset(&z);
      continue;
    }
    // Any other result, including input that runs out inside a member, ends with a marker that no
    // expected string contains.
    if (r != Z_OK) {
      out += "<inflate error>";
      break;
    }
  }
  inflateEnd(&z);
  return out;
}

std::string readAll(PStream& s) {
  std::string out;
  char buf[7];  // small on purpose: many reads
  for (;;) {
    uint32_t done = 0;
    // Stops at the first failure or zero-byte read and drops the failure status.
    if (s.read(buf, sizeof buf, done) != 0 || done == 0) break;
    out.append(buf, done);
  }
  return out;
}

}  // namespace

TEST(PZFileStream, RecognisesFilesByTheirTag) {
  TempDir dir;
  struct Case {
    const char* name;
    bool compressed;
    std::string content;
    bool recognised;
  };
  // Recognition needs all 13 tag bytes, NUL included, in gzip and plain files alike: 12 bytes, a
  // 13th byte other than NUL, foreign text and an empty file are all rejected.
  const Case cases[] = {
      {"gz_tag", true, kTag + "data", true},
      {"gz_tag_only", true, kTag, true},
      {"plain_tag", false, kTag + "data", true},
      {"gz_short", true, kTag.substr(0, 12), false},
      {"plain_short", false, kTag.substr(0, 12), false},
      {"gz_tag_not_nul", true, "PZFILESTREAMXdata", false},
      {"plain_tag_not_nul", false, "PZFILESTREAM!data", false},
      {"plain_other", false, "Some scene text that is long enough", false},
      {"empty", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(c.name);
    if (c.compressed)
      writeGz(path, c.content);
    else
      writeFile(path, c.content);
    EXPECT_EQ(PZFileStream::isPZFile(path.c_str()), c.recognised);
    PZFileStream s;
    uint32_t status = s.openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0);
    // Opening an unrecognised file fails with kStreamFailed and leaves the stream closed.
    EXPECT_EQ(status, c.recognised ? 0u : kStreamFailed);
    EXPECT_EQ(s.getOpenCount(), c.recognised ? 1u : 0u);
    if (c.recognised) {
      // Position 0 is the first byte after the tag, and reading returns the content from offset
      // 13.
      EXPECT_EQ(s.tell(), 0);
      EXPECT_EQ(readAll(s), c.content.substr(13));
    }
  }
  EXPECT_FALSE(PZFileStream::isPZFile(dir.file("missing").c_str()));
  // A missing file or a null name gives false rather than an error.
  EXPECT_FALSE(PZFileStream::isPZFile(nullptr));
}

TEST(PZFileStream, WrittenFileIsGzipOfTagAndData) {
  TempDir dir;
  std::string path = dir.file("abc.pz");
  {
    PZFileStream w;
    // Mode 3 with write access creates or empties the file, and the stream writes the tag before
    // any data.
    ASSERT_EQ(w.openFile(path.c_str(), PFileStream::kAccessWrite, 0, 3), 0u);
    uint32_t done = 0;
    EXPECT_EQ(w.write("abc", 3, done), 0u);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(w.write("abc", 0, done), kStreamFailed);  // an empty write reports failure
    EXPECT_EQ(w.flush(), 0u);
    EXPECT_EQ(w.close(), 0u);
    EXPECT_EQ(w.getOpenCount(), 0u);
  }
  std::string raw = fileContents(path);
  ASSERT_GE(raw.size(), 2u);
  // The gzip header starts with the bytes 1f 8b, so the written file is gzip rather than plain.
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
  int members = 0;
  EXPECT_EQ(inflateAll(raw, &members), kTag + "abc");
  // One member holds tag plus "abc": neither the write nor the flush started a second member.
  EXPECT_EQ(members, 1);

  PZFileStream r;
  ASSERT_EQ(r.openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
  char buf[8] = {};
  uint32_t done = 0;
  ASSERT_EQ(r.read(buf, 3, done), 0u);
  EXPECT_EQ(std::string(buf, done), "abc");
  // Seeking back to 1 inside the decompressed data, then reading 2, gives "bc".
  EXPECT_EQ(r.seekSet(1), 0u);
  EXPECT_EQ(r.tell(), 1);
  ASSERT_EQ(r.read(buf, 2, done), 0u);
  EXPECT_EQ(std::string(buf, done), "bc");
  EXPECT_EQ(r.flush(), static_cast<uint32_t>(Z_STREAM_ERROR));  // not for a read stream
}

TEST(PZFileStream, TellSeekAndEnd) {
  TempDir dir;
  std::string path = dir.file("ten.pz");
  writeGz(path, kTag + "0123456789");
  PZFileStream s;
  ASSERT_EQ(s.openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
  EXPECT_EQ(s.tell(), 0);
  char buf[16];
  uint32_t done = 0;
  ASSERT_EQ(s.read(buf, 5, done), 0u);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(s.tell(), 5);
  EXPECT_EQ(s.seekEnd(0), kStreamFailed);
  // End-relative positions are not offered: seekEnd fails and both size queries return -1, even
  // the one by name.
  EXPECT_EQ(s.getSize(), -1);
  EXPECT_EQ(s.getFileSize(path.c_str()), -1);
  // Relative seeks work: 5 - 2 = 3, and seeking back to the mark rereads "34".
  EXPECT_EQ(s.seekCur(-2), 0u);
  EXPECT_EQ(s.tell(), 3);
  int64_t mark = s.tell();
  ASSERT_EQ(s.read(buf, 2, done), 0u);
  EXPECT_EQ(s.seekSet(mark), 0u);
  ASSERT_EQ(s.read(buf, 2, done), 0u);
  EXPECT_EQ(std::string(buf, 2), "34");
  EXPECT_EQ(s.eof(), 0);
  // From 5, ten data bytes leave five, so a 16-byte request gets 5 and eof turns 1; a further read
  // returns 0 bytes with success.
  ASSERT_EQ(s.read(buf, 16, done), 0u);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(s.eof(), 1);
  ASSERT_EQ(s.read(buf, 16, done), 0u);
  EXPECT_EQ(done, 0u);
}

TEST(PZFileStream, AppendAddsAMemberWithoutATag) {
  TempDir dir;
  std::string path = dir.file("app.pz");
  PZFileStream s;
  // Flags 0 create the file with the tag; flags 1 append a new gzip member holding only "def",
  // without a second tag.
  ASSERT_EQ(s.openForWrite(path.c_str(), 0), 0u);
  EXPECT_EQ(s.writeString("abc"), 0u);
  EXPECT_EQ(s.close(), 0u);
  ASSERT_EQ(s.openForWrite(path.c_str(), 1), 0u);
  EXPECT_EQ(s.writeString("def"), 0u);
  EXPECT_EQ(s.close(), 0u);
  // Write access with creation bits zero appends as well.
  ASSERT_EQ(s.openFile(path.c_str(), PFileStream::kAccessWrite, 0, 0), 0u);
  EXPECT_EQ(s.writeString("ghi"), 0u);
  EXPECT_EQ(s.close(), 0u);
  int members = 0;
  EXPECT_EQ(inflateAll(fileContents(path), &members), kTag + "abcdefghi");
  // Three members but one tag; the reader continues across member boundaries and readAll returns
  // the nine data bytes.
  EXPECT_EQ(members, 3);

  PZFileStream r;
  ASSERT_EQ(r.openFile(path.c_str(), PFileStream::kAccessRead, 0, 0), 0u);
  EXPECT_EQ(readAll(r), "abcdefghi");
}

TEST(PZFileStream, LongNamesAreRefusedNotCut) {
  TempDir dir;
  // A real file whose path is 259 characters long, in nested folders.
  std::string folder = dir.path();
  // Each level adds up to 100 characters, but the folder path is capped at 239, so the file name
  // can pad cut to exactly 259, which the assertion checks.
  while (folder.size() + 1 + 100 < 259) {
    folder += "/" + std::string(100 - 1, 'd');
    folder.resize(std::min<size_t>(folder.size(), 259 - 20));
    mkdir(folder.c_str(), 0755);
  }
  std::string cut = folder + "/" + std::string(259 - folder.size() - 1, 'f');
  ASSERT_EQ(cut.size(), 259u);
  writeFile(cut, "precious");
  // One character too long; a stream that shortened names to 259 would open cut and wipe its
  // contents.
  std::string longer = cut + "x";

  PZFileStream s;
  EXPECT_EQ(s.openForWrite(longer.c_str(), 0), kStreamFailed);
  EXPECT_EQ(s.openFile(longer.c_str(), PFileStream::kAccessWrite, 0, 3), kStreamFailed);
  EXPECT_EQ(s.getOpenCount(), 0u);
  EXPECT_EQ(fileContents(cut), "precious");  // the cut name was never opened
  // At exactly 259 the name is accepted and stored unchanged.
  EXPECT_EQ(s.setFile(cut.c_str(), PFileStream::kAccessWrite, 0, 3), 0u);
  EXPECT_STREQ(s.getZName(), cut.c_str());
  EXPECT_EQ(s.openForWrite(nullptr, 0), kStreamFailed);
}

TEST(PZFileStream, ClosedStreamFailsQuietly) {
  PZFileStream s;
  char c;
  uint32_t done = 0;
  EXPECT_EQ(s.open(), kStreamFailed);  // no name yet
  EXPECT_EQ(s.read(&c, 1, done), kStreamFailed);
  EXPECT_EQ(s.write("a", 1, done), kStreamFailed);
  EXPECT_EQ(s.close(), kStreamFailed);
  EXPECT_EQ(s.getOpenCount(), 0u);
  // Unlike PFileStream, eof on a never-opened stream is 0 while tell is -1.
  EXPECT_EQ(s.tell(), -1);
  EXPECT_EQ(s.eof(), 0);
}

TEST(PZFileStream, SeeksPastFourGigabytesOfContent) {
  // 4.5 GiB of zeros, then "END": one member with the tag, then one member of
  // 64 MiB of zeros repeated (the reader runs straight through concatenated
  // members), then a member with the marker.
  TempDir dir;
  std::string path = dir.file("big.pz");
  // 64 MiB per zero member times 72 = 4608 MiB, or 4.5 GiB, so the end marker lies beyond 32-bit
  // offsets.
  const int64_t chunk = 64LL << 20;
  const int repeats = 72;
  std::string zeroMember;
  {
    std::string one = dir.file("one.gz");
    // The 64 MiB of zeros are compressed once at level 9, and the member's bytes are then copied
    // 72 times.
    gzFile gz = gzopen(one.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    std::string zeros(1 << 20, '\0');
    for (int i = 0; i < 64; i++) ASSERT_EQ(gzwrite(gz, zeros.data(), 1 << 20), 1 << 20);
    ASSERT_EQ(gzclose(gz), Z_OK);
    zeroMember = fileContents(one);
  }
  // path serves as scratch to capture the tag member and the end member, then is overwritten by
  // the concatenation below.
  writeGz(path, kTag);
  std::string tagMember = fileContents(path);
  writeGz(path, "END");
  std::string endMember = fileContents(path);
  {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    bool ok = fwrite(tagMember.data(), 1, tagMember.size(), f) == tagMember.size();
    for (int i = 0; ok && i < repeats; i++)
      ok = fwrite(zeroMember.data(), 1, zeroMember.size(), f) == zeroMember.size();
    ok = ok && fwrite(endMember.data(), 1, endMember.size(), f) == endMember.size();
    ASSERT_EQ(fclose(f), 0);
    if (!ok) GTEST_SKIP() << "could not write the test file";
  }
  const int64_t endPos = chunk * repeats;  // 4.5 GiB
  PZFileStream s;
  ASSERT_EQ(s.openFile(path.c_str(), PFileStream::kAccessRead, 0, 0), 0u);
  // endPos - 4 + 2 = endPos - 2, two zero bytes before "END".
  ASSERT_EQ(s.seekSet(endPos - 4), 0u);
  EXPECT_EQ(s.tell(), endPos - 4);
  ASSERT_EQ(s.seekCur(2), 0u);
  EXPECT_EQ(s.tell(), endPos - 2);
  char buf[8] = {};
  uint32_t done = 0;
  ASSERT_EQ(s.read(buf, 8, done), 0u);
  // Of 8 bytes asked, only 2 zeros and the 3 marker bytes exist, so 5 arrive and tell ends at
  // endPos + 3.
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(std::string(buf, 5), std::string("\0\0END", 5));
  EXPECT_EQ(s.tell(), endPos + 3);
}

namespace {

// Reads to the end in small pieces. Returns the status of the last read;
// text gets every byte delivered, also by a failing read.
uint32_t readToEnd(PStream& s, std::string* text) {
  char buf[7];
  for (;;) {
    uint32_t done = 0;
    uint32_t status = s.read(buf, sizeof buf, done);
    text->append(buf, done);
    if (status != 0 || done == 0) return status;
  }
}

}  // namespace

TEST(PZFileStream, TruncatedCompressedFileIsAReadError) {
  // Two parts with a sync flush between them: the compressed bytes up to the
  // flush decompress to exactly the first part, so a file cut there (an
  // interrupted copy) would otherwise read as a valid shorter one.
  TempDir dir;
  const std::string first = "Node a { p = 1; }\n";
  const std::string second = "Node b { p = 2; }\nNode c { p = 3; }\n";
  const std::string whole = dir.file("whole.pz");
  // atFlush is the compressed file size just after the sync flush, measured while the gz file is
  // still open.
  long long atFlush = 0;
  {
    gzFile gz = gzopen(whole.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, (kTag + first).data(), static_cast<unsigned>(kTag.size() + first.size())),
              static_cast<int>(kTag.size() + first.size()));
    ASSERT_EQ(gzflush(gz, Z_SYNC_FLUSH), Z_OK);
    atFlush = ztest::fileSize(whole);
    ASSERT_EQ(gzwrite(gz, second.data(), static_cast<unsigned>(second.size())), static_cast<int>(second.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
  }
  const std::string raw = fileContents(whole);
  // These bounds keep every cut point below inside the file and the flush point away from the
  // header and trailer.
  ASSERT_GT(atFlush, 10);
  ASSERT_GT(static_cast<long long>(raw.size()), atFlush + 8);
  struct Case {
    const char* name;
    size_t keep;  // bytes of the compressed file left
    bool complete;
  };
  // Only the whole file may end cleanly; removing all or part of the 8-byte gzip trailer (CRC-32
  // and length), or anything before it, must fail.
  const Case cases[] = {
      {"whole file", raw.size(), true},
      {"cut at the flush", static_cast<size_t>(atFlush), false},
      {"cut inside the second part", static_cast<size_t>(atFlush) + 3, false},
      {"no trailer", raw.size() - 8, false},
      {"half a trailer", raw.size() - 4, false},
      {"one byte short", raw.size() - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("cut.pz");
    writeFile(path, raw.substr(0, c.keep));
    PZFileStream s;
    ASSERT_EQ(s.openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
    std::string text;
    // A cut file must end in kStreamFailed, not in a zero-byte read with success.
    EXPECT_EQ(readToEnd(s, &text), c.complete ? 0u : kStreamFailed);
    // What came before the cut is delivered; nothing past it is made up.
    EXPECT_EQ(text, (first + second).substr(0, text.size()));
    // A file kept at least up to the flush must deliver all of first before it fails.
    EXPECT_GE(text.size(), c.keep >= static_cast<size_t>(atFlush) ? first.size() : 0u);
    if (c.complete) {
      EXPECT_EQ(text, first + second);
    }
    // Asking again does not turn the cut into a clean end.
    uint32_t done = 9;
    char b;
    EXPECT_EQ(s.read(&b, 1, done), c.complete ? 0u : kStreamFailed);
    EXPECT_EQ(done, 0u);
  }
}
