#pragma once
// A stream over one platform file handle. It reads and writes straight
// through to the operating system and keeps no buffer of its own; failed
// system calls report the platform's last-error code.

#include "base/streams/pstream.h"

namespace zplat {
struct FileObject;
}

class PFileStream : public PStream {
 public:
  // Access words of openFile and setFile (either or both).
  static constexpr uint32_t kAccessRead = 0x80000000u;
  static constexpr uint32_t kAccessWrite = 0x40000000u;
  // Share words (kept, and ignored by this platform's files).
  static constexpr uint32_t kShareRead = 0x1u;
  static constexpr uint32_t kShareWrite = 0x2u;

  // Open mode word: bits 0-1 creation (0, 1 open existing; 2 open or create;
  // 3 create or truncate), bit 2 sequential scan.
  static constexpr uint32_t kModeOpenExisting = 0;
  static constexpr uint32_t kModeOpenAlways = 2;
  static constexpr uint32_t kModeCreateAlways = 3;
  static constexpr uint32_t kModeSequentialScan = 4;

  // openForWrite flags: bits 0-1 equal to 1 append, anything else truncates.
  static constexpr uint32_t kWriteAppend = 1;

  PFileStream();
  ~PFileStream() override;
  PFileStream(const PFileStream&) = delete;
  PFileStream& operator=(const PFileStream&) = delete;

  // Opens the file named by setFile. An already open stream is closed first.
  uint32_t open() override;
  uint32_t close() override;
  uint32_t flush() override;
  uint32_t write(const void* bytes, uint32_t count, uint32_t& done) override;
  uint32_t writeString(const char* text) override;
  uint32_t read(void* buffer, uint32_t count, uint32_t& done) override;
  uint32_t seekSet(int64_t offset) override;
  uint32_t seekCur(int64_t offset) override;
  uint32_t seekEnd(int64_t offset) override;
  int64_t getSize() override;
  uint32_t truncate() override;
  int64_t tell() override;
  int eof() override;
  uint32_t getOpenCount() override;

  // setFile, then open. A nonzero status of setFile is returned as is.
  virtual uint32_t openFile(const char* name, uint32_t access, uint32_t share, uint32_t mode);
  // Size of any named file (not this stream's), -1 when it does not exist.
  virtual int64_t getFileSize(const char* name);
  // Names the file and stores access, share and mode; opens nothing.
  virtual uint32_t setFile(const char* name, uint32_t access, uint32_t share, uint32_t mode);
  // Opens for writing with read/write access: flags bits 0-1 == 1 appends,
  // anything else creates or truncates. A null name reuses the stored one.
  virtual uint32_t openForWrite(const char* name, uint32_t flags);

  const char* getName() const { return name_; }

 protected:
  uint32_t openCount_;
  char* name_;
  uint32_t access_;
  uint32_t share_;
  uint32_t mode_;
  zplat::FileObject* handle_;

 private:
  uint32_t seek(int64_t offset, uint32_t method);
  void dropHandle();
};
