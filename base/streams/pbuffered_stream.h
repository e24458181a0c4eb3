#pragma once
// A stream over another stream (the inner stream) that moves data in blocks
// of a fixed size, so that many small reads or writes become few large ones.
//
// Read mode loads blocks from the inner stream on demand (every load is one
// seekSet and one read of the inner stream); write mode collects written
// bytes and passes them on a block at a time, at the inner stream's current
// position. The inner stream is not owned: it must outlive this stream and is
// never closed or deleted by its destructor, which only passes on bytes still
// held for writing.

#include "base/streams/pstream.h"

class PBufferedStream : public PStream {
 public:
  enum Mode : uint32_t { kRead = 0, kWrite = 1 };

  PBufferedStream(uint32_t mode, PStream* inner, uint32_t bufferSize);
  ~PBufferedStream() override;
  PBufferedStream(const PBufferedStream&) = delete;
  PBufferedStream& operator=(const PBufferedStream&) = delete;

  // Rebinds to an inner stream, mode and block size and starts afresh (bytes
  // still held for writing are not passed on). A size of 0 is refused with
  // -1: the stream then fails every operation until a valid init.
  uint32_t init(uint32_t mode, PStream* inner, uint32_t bufferSize);

  // The inner stream's open.
  uint32_t open() override;
  // Passes held bytes on, then closes the inner stream: 0 when both worked, else 1.
  uint32_t close() override;
  // Passes held bytes on, then flushes the inner stream: 0 when both worked, else 1.
  uint32_t flush() override;
  uint32_t write(const void* bytes, uint32_t count, uint32_t& done) override;
  uint32_t writeString(const char* text) override;
  // A read at or beyond the end delivers 0 bytes with status 0.
  uint32_t read(void* buffer, uint32_t count, uint32_t& done) override;
  uint32_t seekSet(int64_t position) override;
  uint32_t seekCur(int64_t offset) override;
  uint32_t seekEnd(int64_t offset) override;
  // Passes held bytes on, then the inner stream's size; 0 without an inner stream.
  int64_t getSize() override;
  int64_t tell() override;
  int eof() override;
  // The inner stream's; 0 without one.
  uint32_t getOpenCount() override;

 private:
  bool usable() const { return inner_ && buffer_; }
  uint32_t writeBack();
  uint32_t makeCurrent();
  void empty(uint64_t start);

  unsigned char* buffer_;
  uint32_t bufferSize_;
  PStream* inner_;
  uint64_t blockStart_;
  uint32_t cursor_;
  uint32_t valid_;
  bool loaded_;
  bool atEnd_;
  bool dirty_;
  uint32_t mode_;
};
