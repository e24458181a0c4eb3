#pragma once
// A stream over a gzip-compressed file. The uncompressed content starts with
// the 13-byte tag "PZFILESTREAM\0"; offsets given to seekSet and returned by
// tell count from the first byte after it. zlib's reader passes data that is
// not compressed through unchanged, so a plain file that starts with the tag
// reads as well.
//
// The file's identity lives in this class's own fields; the base's name,
// access, share, mode and handle stay unused. Statuses are 0 or -1, except
// that close and flush pass zlib's negative codes on.

#include <zlib.h>

#include "base/streams/pfile_stream.h"

class PZFileStream : public PFileStream {
 public:
  static constexpr int kTagSize = 13;
  static const char kTag[kTagSize];
  // Longest name kept (a longer one is refused rather than cut, since a cut
  // name could open, or truncate, a different file).
  static constexpr int kMaxName = 259;

  PZFileStream();
  ~PZFileStream() override;

  // GENERIC_READ: reads and checks the tag. Else GENERIC_WRITE: mode bits
  // 0-1 nonzero create or truncate and write the tag, zero appends a new gzip
  // member without one. Neither: reads without checking.
  uint32_t open() override;
  uint32_t close() override;
  uint32_t flush() override;
  // Writing 0 bytes reports -1.
  uint32_t write(const void* bytes, uint32_t count, uint32_t& done) override;
  uint32_t writeString(const char* text) override;
  // A compressed stream that ends before its end marker and check value (a
  // cut file) is a read error: -1, with done the bytes that came before the
  // cut, and -1 again on every later read.
  uint32_t read(void* buffer, uint32_t count, uint32_t& done) override;
  uint32_t seekSet(int64_t offset) override;
  uint32_t seekCur(int64_t offset) override;
  // Not supported by the gz functions: always -1.
  uint32_t seekEnd(int64_t offset) override;
  // The uncompressed size is not known: -1.
  int64_t getSize() override;
  int64_t tell() override;
  int eof() override;

  int64_t getFileSize(const char* name) override;
  // Refuses (-1) a null name or one of more than kMaxName characters; the
  // stream is then left without a name.
  uint32_t setFile(const char* name, uint32_t access, uint32_t share, uint32_t mode) override;
  // flags bit 0 set appends a member without a tag; clear creates or
  // truncates and writes the tag.
  uint32_t openForWrite(const char* name, uint32_t flags) override;

  // True when path holds, uncompressed, the tag at its start.
  static bool isPZFile(const char* path);

  const char* getZName() const { return zname_; }

 private:
  uint32_t openGz(const char* gzMode, bool checkTag, bool writeTag);
  bool storeName(const char* name);

  char zname_[kMaxName + 1];
  uint32_t zaccess_;
  uint32_t zshare_;
  uint32_t zmode_;
  gzFile gz_;
};
