#pragma once
// A stream over an enciphered file: "XAES", the plain length L as u32
// little-endian, then the plain content in 16-byte blocks, the last one
// zero-filled, each enciphered on its own with Rijndael (16-byte key and
// block, codebook mode). The length is stored in clear and nothing
// authenticates the content: this keeps content unreadable without the key,
// it does not detect tampering.
//
// An inner PFileStream does the file access. The system holds no key: a key
// reaches a stream only through initCipher.
//
// Writing: setFile(name, GENERIC_WRITE, share, mode) and open (or openFile on
// the inner stream), initCipher, write..., close (writes the last block and
// the true header). Reading: setFile(name, GENERIC_READ, ...) and open, or
// openFile then open; initCipher; read and seek. A stream that has been moved
// by a seek no longer writes.
//
// Own statuses (the inner stream's are passed on unchanged):
//   open:  1 access neither exactly read nor exactly write, 2 header not read
//          whole, 3 magic not "XAES", 4 size does not match the stored length
//   write: 1 moved by a seek, 2 no cipher, 3 closed or inner not open,
//          4 writing a block failed, 5 writing the header failed,
//          -1 the plain length would pass 0xFFFFFFFF
//   read:  1 inner not open or a block came short, 2 no cipher
//   seeks: 1 the stream is writing
//   close: 2 no cipher

#include "base/streams/pfile_stream.h"

class CRijndael;

class PAESFileStream : public PFileStream {
 public:
  static constexpr int kHeaderSize = 8;
  static constexpr int kBlockSize = 16;
  static constexpr uint32_t kMaxPlainLength = 0xFFFFFFFFu;

  PAESFileStream();
  ~PAESFileStream() override;

  uint32_t open() override;
  uint32_t close() override;
  uint32_t flush() override;
  uint32_t write(const void* bytes, uint32_t count, uint32_t& done) override;
  uint32_t writeString(const char* text) override;
  uint32_t read(void* buffer, uint32_t count, uint32_t& done) override;
  uint32_t seekSet(int64_t offset) override;
  uint32_t seekCur(int64_t offset) override;
  uint32_t seekEnd(int64_t offset) override;
  // L while reading, else 0.
  int64_t getSize() override;
  // The plain position: the inner position less the header while reading,
  // the bytes taken so far while writing; -1 when the inner stream is closed.
  int64_t tell() override;
  // 1 once the plain position has reached L (always 1 while writing).
  int eof() override;
  // The inner stream's open counter.
  uint32_t getOpenCount() override;

  // Names and opens the inner stream; the outer fields stay as they are.
  uint32_t openFile(const char* name, uint32_t access, uint32_t share, uint32_t mode) override;
  // Names both the outer stream and the inner one, so that open works after it.
  uint32_t setFile(const char* name, uint32_t access, uint32_t share, uint32_t mode) override;

  // Sets up the cipher with a 16-byte key; does nothing once set up or for a
  // null key.
  void initCipher(const unsigned char key[16]);

  // True when path has the size, magic and length of an enciphered file with
  // at least one block.
  static bool isAESFile(const char* path);

 private:
  bool reading() const { return access_ == kAccessRead; }
  bool writing() const { return access_ == kAccessWrite; }

  PFileStream* inner_;
  bool ownsInner_;
  bool cipherReady_;
  bool moved_;
  bool closed_;
  bool headerPending_;
  CRijndael* cipher_;
  unsigned char block_[kBlockSize];
  uint32_t fill_;
  uint32_t written_;
  uint32_t plainLength_;
};
