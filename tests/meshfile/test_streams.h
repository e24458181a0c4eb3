/*
 * MemStream implements PStream over a std::string with one read/write position, and TempFile names
 * a file in the build tree that it can fill, read back and removes when destroyed. MemStream keeps
 * `pos`, the total bytes `written` and a `writeLimit`; once the limit is reached, writes are cut
 * short and report failure. Seeks past the end are allowed, and the next write fills the gap with
 * zero bytes. Reads never fail: a short or empty read shows only in `done`.
 */
#pragma once
// In-memory streams and temporary files for the mesh-file tests.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/streams/pstream.h"

namespace zntest {

// A stream over a std::string; writes may be made to fail once `writeLimit`
// bytes have been written (a full disk).
class MemStream : public PStream {
 public:
  MemStream() {}
  explicit MemStream(const std::string& bytes) : data(bytes) {}

  uint32_t open() override { return 0; }
  uint32_t close() override { return 0; }
  uint32_t flush() override { return 0; }
  uint32_t write(const void* bytes, uint32_t count, uint32_t& done) override {
    done = 0;
    // Bytes still allowed before the limit. For example, writeLimit 10, written 8 and count 5 give
    // room 2, so only 2 bytes are written, done is 2 and 112 is returned.
    uint64_t room = writeLimit > written ? writeLimit - written : 0;
    uint32_t n = count <= room ? count : static_cast<uint32_t>(room);
    // A write after a seek beyond the end grows the string, and resize fills the skipped bytes
    // with zeros.
    if (pos + n > data.size()) data.resize(pos + n);
    if (n) std::memcpy(&data[pos], bytes, n);
    pos += n;
    written += n;
    done = n;
    return n == count ? 0 : 112;  // disk full
  }
  uint32_t writeString(const char* text) override {
    uint32_t d;
    return write(text, static_cast<uint32_t>(std::strlen(text)), d);
  }
  uint32_t read(void* buffer, uint32_t count, uint32_t& done) override {
    // Left is 0 when pos is at or past the end, so the read returns 0 with done 0.
    uint64_t left = pos < data.size() ? data.size() - pos : 0;
    uint32_t n = count <= left ? count : static_cast<uint32_t>(left);
    if (n) std::memcpy(buffer, &data[pos], n);
    pos += n;
    done = n;
    return 0;
  }
  uint32_t seekSet(int64_t offset) override {
    // A negative target is refused with 131 and pos is left as it was; this also covers seekCur
    // and seekEnd before the start.
    if (offset < 0) return 131;
    pos = static_cast<uint64_t>(offset);
    return 0;
  }
  uint32_t seekCur(int64_t offset) override { return seekSet(static_cast<int64_t>(pos) + offset); }
  uint32_t seekEnd(int64_t offset) override { return seekSet(static_cast<int64_t>(data.size()) + offset); }
  int64_t getSize() override { return static_cast<int64_t>(data.size()); }
  int64_t tell() override { return static_cast<int64_t>(pos); }
  int eof() override { return pos >= data.size() ? 1 : 0; }
  uint32_t getOpenCount() override { return 1; }

  std::string data;
  uint64_t pos = 0;
  // Counts every byte written across calls, overwrites after a seek included, and is never reset,
  // so the limit bounds the stream's whole life.
  uint64_t written = 0;
  uint64_t writeLimit = UINT64_MAX;
};

// A file in the build tree that is removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& tag) {
    std::ostringstream name;
    // The pid and the per-process counter keep names distinct between concurrent test processes
    // and between files in one process.
    name << ZARN_BINARY_DIR << "/meshfile_" << tag << "_" << getpid() << "_" << counter()++ << ".znmesh";
    path = name.str();
  }
  TempFile(const std::string& tag, const std::string& bytes) : TempFile(tag) { write(bytes); }
  ~TempFile() { std::remove(path.c_str()); }
  void write(const std::string& bytes) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read() const {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  const char* c_str() const { return path.c_str(); }

  std::string path;

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace zntest
