#pragma once
// The byte-stream interface of the base library: reading, writing, 64-bit
// seeking, size and position, with length-prefixed blocks and strings shared
// by every stream.
//
// Every operation reports its outcome as a 32-bit status instead of throwing:
// 0 success, a Win32 error code after a failed system call, kStreamFailed (-1)
// for a failure without one, or a small code of the derived stream. Sizes and
// positions are signed 64-bit, -1 when unknown. Byte counts are unsigned
// 32-bit; the bytes actually moved come back through done.

#include <cstdint>

// A failure without an operating-system code.
constexpr uint32_t kStreamFailed = 0xFFFFFFFFu;

class PStream {
 public:
  virtual ~PStream();

  virtual uint32_t open() = 0;
  virtual uint32_t close() = 0;
  virtual uint32_t flush() = 0;
  virtual uint32_t write(const void* bytes, uint32_t count, uint32_t& done) = 0;
  // Writes the characters of a NUL-terminated text, with no length and no terminator.
  virtual uint32_t writeString(const char* text) = 0;
  // A block: u16 little-endian length, then that many bytes. done is length + 2.
  virtual uint32_t writeBlock(const void* bytes, uint16_t length, uint32_t& done);
  // A read at the end of the data succeeds with done 0.
  virtual uint32_t read(void* buffer, uint32_t count, uint32_t& done) = 0;
  // Reads one block into buffer (room for 65535 bytes); length gets its length.
  // A short read is not an error: compare done with length + 2.
  virtual uint32_t readBlock(void* buffer, uint16_t& length, uint32_t& done);
  // Reads one block as a string: length holds the buffer's capacity on entry
  // and the string's length on success; the text is NUL-terminated. A string
  // that does not fit with its NUL (or a capacity below 1) gives kStreamFailed.
  virtual uint32_t readString(char* buffer, uint16_t& length, uint32_t& done);
  virtual uint32_t seekSet(int64_t offset) = 0;
  virtual uint32_t seekCur(int64_t offset) = 0;
  virtual uint32_t seekEnd(int64_t offset) = 0;
  virtual int64_t getSize() = 0;
  // Cuts the data at the current position; not supported by default.
  virtual uint32_t truncate();
  virtual int64_t tell() = 0;
  // 1 at the end of the data, else 0.
  virtual int eof() = 0;
  // Nonzero while the stream is open.
  virtual uint32_t getOpenCount() = 0;
};
