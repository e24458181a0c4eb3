/*
 * Tests the enciphered file stream. A file holds an 8-byte header, made of the text "XAES" and
 * then the plain length as a little-endian u32. The plain bytes follow, padded with zeros to whole
 * 16-byte blocks, each block enciphered on its own. Writers and readers are set up by setFile,
 * open and initCipher in that order, and reads, seeks and tell use plain positions. The bytes on
 * disk are checked against single blocks from CRijndael and, where it can be started, the openssl
 * tool, and the status codes of open, read, write and the probe isAESFile are walked case by case.
 */
#include "base/streams/paes_file_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/streams/rijndael.h"
#include "stream_test_util.h"
#include "tests/common/files.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

using streamtest::kTestKey;
using ztest::fileContents;
using ztest::TempDir;
using ztest::writeFile;

namespace {

// Given to openssl as the hex key; it must name the same bytes as kTestKey for the decrypted text
// to match.
const char* kTestKeyHex = "000102030405060708090a0b0c0d0e0f";

// Little-endian encoding, as the header stores the length: 20 becomes the bytes 0x14, 0, 0, 0.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Letters stepping by 7 modulo 26 (A, H, O, ...), so a byte read from the wrong place is likely to
// differ.
std::string patterned(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('A' + (i * 7) % 26);
  return s;
}

// Writes content through a stream named with setFile and opened with open.
void writeEnciphered(const std::string& path, const std::string& content) {
  PAESFileStream w;
  ASSERT_EQ(w.setFile(path.c_str(), PFileStream::kAccessWrite, PFileStream::kShareRead, 3), 0u);
  ASSERT_EQ(w.open(), 0u);
  w.initCipher(kTestKey);
  if (!content.empty()) {
    uint32_t done = 0;
    ASSERT_EQ(w.write(content.data(), static_cast<uint32_t>(content.size()), done), 0u);
    ASSERT_EQ(done, content.size());
    // tell counts plain bytes written, not file bytes, which include the header and padding.
    EXPECT_EQ(w.tell(), static_cast<int64_t>(content.size()));
  }
  ASSERT_EQ(w.close(), 0u);
  EXPECT_EQ(w.close(), 0u);  // a second close does nothing
}

// Enciphers one block alone with the test key, giving the expected bytes for each block of the
// file independently of the stream.
std::string encipherBlock(const std::string& plain16) {
  CRijndael r;
  r.makeKey(kTestKey, nullptr, 16, 16);
  unsigned char out[16];
  r.encryptBlock(reinterpret_cast<const unsigned char*>(plain16.data()), out);
  return std::string(reinterpret_cast<char*>(out), 16);
}

}  // namespace

TEST(PAESFileStream, TwentyBytesGiveAFortyByteFile) {
  TempDir dir;
  std::string path = dir.file("twenty.xaes");
  std::string plain = "twenty plain bytes!!";
  ASSERT_EQ(plain.size(), 20u);
  writeEnciphered(path, plain);
  std::string raw = fileContents(path);
  // 8 header bytes plus 20 plain bytes padded to two blocks: 8 + 32 = 40.
  ASSERT_EQ(raw.size(), 40u);
  EXPECT_EQ(raw.substr(0, 4), "XAES");
  EXPECT_EQ(raw.substr(4, 4), le32(20));
  EXPECT_EQ(raw.substr(8, 16), encipherBlock(plain.substr(0, 16)));
  // The second block holds the last 4 plain bytes followed by 12 zero bytes of padding.
  EXPECT_EQ(raw.substr(24, 16), encipherBlock(plain.substr(16) + std::string(12, '\0')));
  EXPECT_TRUE(PAESFileStream::isAESFile(path.c_str()));
}

TEST(PAESFileStream, PayloadDecryptsWithAnIndependentTool) {
  // Skipped, not failed, when openssl cannot be started.
  if (!ztest::runProgram("openssl", {"version"}).started) GTEST_SKIP() << "openssl is not installed";
  TempDir dir;
  std::string path = dir.file("x.xaes");
  std::string plain = "twenty plain bytes!!";
  writeEnciphered(path, plain);
  std::string raw = fileContents(path);
  ASSERT_EQ(raw.size(), 40u);
  // Only the blocks after the 8-byte header go to the tool; ECB without padding decrypts each
  // block alone, so a match shows there is no chaining between blocks.
  writeFile(dir.file("payload"), raw.substr(8));
  const ztest::ProgramRun r = ztest::runProgram("openssl", {"enc", "-d", "-aes-128-ecb", "-nopad", "-K", kTestKeyHex,
                                                            "-in", dir.file("payload"), "-out", dir.file("plain")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fileContents(dir.file("plain")), plain + std::string(12, '\0'));
}

TEST(PAESFileStream, EmptyContentGivesTheHeaderAlone) {
  TempDir dir;
  std::string path = dir.file("empty.xaes");
  writeEnciphered(path, "");
  EXPECT_EQ(fileContents(path), std::string("XAES") + le32(0));
  EXPECT_FALSE(PAESFileStream::isAESFile(path.c_str()));  // the probe needs a block
  PAESFileStream r;
  ASSERT_EQ(r.setFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
  ASSERT_EQ(r.open(), 0u);  // open accepts it
  r.initCipher(kTestKey);
  char c;
  uint32_t done = 7;
  // A read at the end succeeds with no bytes, overwriting the 7 in done.
  EXPECT_EQ(r.read(&c, 1, done), 0u);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(r.getSize(), 0);
  EXPECT_EQ(r.eof(), 1);
}

TEST(PAESFileStream, ReadsAndSeeksInPlainPositions) {
  TempDir dir;
  std::string path = dir.file("r.xaes");
  std::string plain = "twenty plain bytes!!";
  writeEnciphered(path, plain);

  PAESFileStream r;
  // The inner stream opened by openFile, the outer access by setFile.
  ASSERT_EQ(r.openFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0), 0u);
  r.setFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0);
  ASSERT_EQ(r.open(), 0u);
  EXPECT_EQ(r.getOpenCount(), 1u);
  r.initCipher(kTestKey);
  EXPECT_EQ(r.getSize(), 20);
  EXPECT_EQ(r.tell(), 0);
  // 14 is not a block boundary, so the read must start in the middle of the first block and cross
  // into the second.
  ASSERT_EQ(r.seekSet(14), 0u);
  char buf[32] = {};
  uint32_t done = 0;
  ASSERT_EQ(r.read(buf, 5, done), 0u);
  EXPECT_EQ(std::string(buf, done), plain.substr(14, 5));
  EXPECT_EQ(r.tell(), 19);  // the inner stream stands at file offset 27
  EXPECT_EQ(r.eof(), 0);
  // Position 19 of 20, so one byte comes back and eof turns on.
  ASSERT_EQ(r.read(buf, 32, done), 0u);  // only L - q bytes remain
  EXPECT_EQ(std::string(buf, done), "!");
  EXPECT_EQ(r.eof(), 1);
  ASSERT_EQ(r.read(buf, 32, done), 0u);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(r.seekEnd(0), 0u);
  EXPECT_EQ(r.tell(), 20);
  // seekEnd counts from the plain length: 20 - 3 = 17, the last three characters.
  ASSERT_EQ(r.seekEnd(-3), 0u);
  ASSERT_EQ(r.read(buf, 3, done), 0u);
  EXPECT_EQ(std::string(buf, done), "s!!");
  ASSERT_EQ(r.seekSet(3), 0u);
  // seekCur adds to the plain position: 3 + 2 = 5.
  ASSERT_EQ(r.seekCur(2), 0u);
  ASSERT_EQ(r.read(buf, 4, done), 0u);
  EXPECT_EQ(std::string(buf, done), "y pl");
  // A stream that has been moved writes no more.
  EXPECT_EQ(r.write("x", 1, done), 1u);
  EXPECT_EQ(r.close(), 0u);
  EXPECT_EQ(r.getOpenCount(), 0u);
}

TEST(PAESFileStream, LargeContentInOddPieces) {
  TempDir dir;
  std::string path = dir.file("big.xaes");
  // 100003 is not a multiple of 16, so the last block carries padding.
  std::string plain = patterned(100003);
  {
    PAESFileStream w;
    w.setFile(path.c_str(), PFileStream::kAccessWrite, PFileStream::kShareRead, 3);
    ASSERT_EQ(w.open(), 0u);
    w.initCipher(kTestKey);
    size_t at = 0, step = 1;
    while (at < plain.size()) {
      size_t n = std::min(step, plain.size() - at);
      uint32_t done = 0;
      ASSERT_EQ(w.write(plain.data() + at, static_cast<uint32_t>(n), done), 0u);
      at += n;
      // Write sizes run 1, 4, 13, 40, ... and stay between 1 and 9973, so pieces start and end at
      // many offsets within blocks.
      step = step * 3 % 9973 + 1;
    }
    ASSERT_EQ(w.close(), 0u);
  }
  EXPECT_TRUE(PAESFileStream::isAESFile(path.c_str()));
  PAESFileStream r;
  r.setFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0);
  ASSERT_EQ(r.open(), 0u);
  r.initCipher(kTestKey);
  std::string back;
  std::vector<char> buf(70000);
  size_t step = 5;
  for (;;) {
    uint32_t done = 0;
    ASSERT_EQ(r.read(buf.data(), static_cast<uint32_t>(step), done), 0u);
    if (done == 0) break;
    back.append(buf.data(), done);
    // Read sizes start at 5 and stay below 65522, within the 70000-byte buffer.
    step = step * 7 % 65521 + 1;
  }
  EXPECT_EQ(back, plain);
  // An unaligned seek far into the file; 50001 + 40000 = 90001 stays within the 100003 bytes, so
  // the whole read is returned.
  ASSERT_EQ(r.seekSet(50001), 0u);
  uint32_t done = 0;
  ASSERT_EQ(r.read(buf.data(), 40000, done), 0u);
  EXPECT_EQ(std::string(buf.data(), done), plain.substr(50001, 40000));
}

TEST(PAESFileStream, IsAESFileTable) {
  TempDir dir;
  std::string block(16, 'b');
  struct Case {
    const char* name;
    std::string bytes;
    bool recognised;
  };
  // The file must hold the header and one or more whole blocks, and the block count must fit the
  // stored length: 17 needs two blocks, so one is too few, and 16 fits in one, so two are too
  // many. A zero length with one block is still recognised.
  const Case cases[] = {
      {"one_block", "XAES" + le32(4) + block, true},
      {"two_blocks", "XAES" + le32(32) + block + block, true},
      {"zero_length_one_block", "XAES" + le32(0) + block, true},
      {"size_not_8_mod_16", "XAES" + le32(4) + block + "x", false},
      {"length_needs_more", "XAES" + le32(17) + block, false},
      {"length_needs_fewer", "XAES" + le32(16) + block + block, false},
      {"bad_magic", "XAEZ" + le32(4) + block, false},
      {"header_only", "XAES" + le32(0), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file(c.name), c.bytes);
    EXPECT_EQ(PAESFileStream::isAESFile(dir.file(c.name).c_str()), c.recognised);
  }
  EXPECT_FALSE(PAESFileStream::isAESFile(dir.file("missing").c_str()));
}

TEST(PAESFileStream, OpenStatusCodes) {
  TempDir dir;
  std::string block(16, 'b');
  writeFile(dir.file("short"), "XAES");
  writeFile(dir.file("magic"), "ZAES" + le32(4) + block);
  writeFile(dir.file("size"), "XAES" + le32(40) + block);
  // A length near 4 GiB must not wrap round to a small expected size.
  writeFile(dir.file("wrap"), "XAES" + le32(0xFFFFFFF1u));
  writeFile(dir.file("good"), "XAES" + le32(4) + block);
  struct Case {
    const char* name;
    uint32_t access;
    uint32_t status;
  };
  // Expected codes: 1 for an access other than read alone, 2 for a file shorter than the header, 3
  // for a wrong magic, 4 when the length does not match the file size, and 0 on success.
  const Case cases[] = {
      {"good", PFileStream::kAccessRead | PFileStream::kAccessWrite, 1},
      {"good", 0, 1},
      {"short", PFileStream::kAccessRead, 2},
      {"magic", PFileStream::kAccessRead, 3},
      {"size", PFileStream::kAccessRead, 4},
      {"wrap", PFileStream::kAccessRead, 4},
      {"missing", PFileStream::kAccessRead, 2},  // the inner stream's own code
      {"good", PFileStream::kAccessRead, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " access " + std::to_string(c.access));
    PAESFileStream s;
    s.setFile(dir.file(c.name).c_str(), c.access, PFileStream::kShareRead, 0);
    EXPECT_EQ(s.open(), c.status);
  }
}

TEST(PAESFileStream, RefusalsWithoutKeyAfterSeekAndWhileWriting) {
  TempDir dir;
  std::string path = dir.file("k.xaes");
  writeEnciphered(path, "some content");
  char buf[8];
  uint32_t done = 0;
  {
    PAESFileStream r;
    r.setFile(path.c_str(), PFileStream::kAccessRead, PFileStream::kShareRead, 0);
    // Before open the read is refused with 1; after open but with no key, with 2.
    EXPECT_EQ(r.read(buf, 4, done), 1u);  // not open
    ASSERT_EQ(r.open(), 0u);
    EXPECT_EQ(r.read(buf, 4, done), 2u);  // no key
    EXPECT_EQ(r.close(), 2u);
  }
  {
    PAESFileStream w;
    w.setFile(dir.file("w.xaes").c_str(), PFileStream::kAccessWrite, PFileStream::kShareRead, 3);
    // The codes for writing: 2 with no key, 3 when the inner stream is not open or is closed, and
    // 1 for any seek while writing.
    EXPECT_EQ(w.write("a", 1, done), 2u);  // no key
    w.initCipher(nullptr);                 // refused quietly
    EXPECT_EQ(w.write("a", 1, done), 2u);
    w.initCipher(kTestKey);
    EXPECT_EQ(w.write("a", 1, done), 3u);  // inner stream not open
    ASSERT_EQ(w.open(), 0u);
    EXPECT_EQ(w.seekSet(0), 1u);  // no seeking while writing
    EXPECT_EQ(w.seekCur(0), 1u);
    EXPECT_EQ(w.seekEnd(0), 1u);
    EXPECT_EQ(w.write("a", 1, done), 0u);
    // The plain length is a u32: a write that would pass it is refused whole.
    EXPECT_EQ(w.write(buf, 0xFFFFFFFFu, done), kStreamFailed);
    EXPECT_EQ(done, 0u);
    // The refused write leaves the position at the one byte already written.
    EXPECT_EQ(w.tell(), 1);
    EXPECT_EQ(w.close(), 0u);
    EXPECT_EQ(w.write("a", 1, done), 3u);  // closed
  }
  // The header's length counts only the one byte that was accepted.
  EXPECT_EQ(fileContents(dir.file("w.xaes")).substr(0, 8), "XAES" + le32(1));
  {
    // Default outer access (read and write): seeks are allowed and then writing is not.
    PAESFileStream m;
    ASSERT_EQ(m.openFile(dir.file("m.xaes").c_str(), PFileStream::kAccessRead | PFileStream::kAccessWrite, 0, 3), 0u);
    m.initCipher(kTestKey);
    EXPECT_EQ(m.seekSet(0), 0u);
    // Once a seek has been made on a stream with both access bits, writing is refused with 1.
    EXPECT_EQ(m.write("a", 1, done), 1u);
  }
}
