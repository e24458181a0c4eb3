/*
 * Implements the enciphered stream. open checks the header against the inner file's size. write
 * collects plain bytes in block_ and enciphers each full block before passing it to the inner
 * stream. close pads and writes the last block, then rewrites the header with the true length.
 * read maps a plain position onto whole blocks and deciphers them in chunks. The header written
 * first carries a zero length, so the file only becomes valid once close has run. Seeks are
 * refused while writing and mark the stream moved, which stops later writes.
 */
#include "base/streams/paes_file_stream.h"

#include <cstdint>
#include <cstring>

#include "base/streams/rijndael.h"

namespace {

const char kMagic[4] = {'X', 'A', 'E', 'S'};

// File size for a plain length, computed wide so that no length wraps.
int64_t expectedFileSize(uint32_t plainLength, bool atLeastOneBlock) {
  // Rounds up to whole blocks: L = 17 gives 2 blocks and a size of 8 + 32 = 40. L = 0 gives 0
  // blocks (size 8) unless at least one block is asked for (size 24).
  int64_t blocks = (static_cast<int64_t>(plainLength) + 15) / 16;
  if (atLeastOneBlock && blocks < 1) blocks = 1;
  return PAESFileStream::kHeaderSize + 16 * blocks;
}

uint32_t readLE32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void writeLE32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Scratch for reading many blocks at once.
constexpr uint32_t kChunkBlocks = 256;

}  // namespace

PAESFileStream::PAESFileStream()
    : inner_(new PFileStream()),
      ownsInner_(true),
      cipherReady_(false),
      moved_(false),
      closed_(false),
      headerPending_(true),
      cipher_(nullptr),
      fill_(0),
      written_(0),
      plainLength_(0) {
  memset(block_, 0, sizeof block_);
}

PAESFileStream::~PAESFileStream() {
  // Called before cipher_ is deleted, because close of a writing stream still enciphers the
  // pending block and writes the true header through the inner stream.
  PAESFileStream::close();
  delete cipher_;
  if (ownsInner_) delete inner_;
  // Plain bytes of a block never written out.
  volatile unsigned char* p = block_;
  // Written through a volatile pointer so that these clearing stores are not dropped as dead.
  for (int i = 0; i < kBlockSize; i++) p[i] = 0;
}

uint32_t PAESFileStream::openFile(const char* name, uint32_t access, uint32_t share, uint32_t mode) {
  return inner_->openFile(name, access, share, mode);
}

uint32_t PAESFileStream::setFile(const char* name, uint32_t access, uint32_t share, uint32_t mode) {
  // The outer copy keeps access_, which reading() and writing() test; the inner copy names the
  // file that open hands to the platform.
  PFileStream::setFile(name, access, share, mode);
  return inner_->setFile(name, access, share, mode);
}

void PAESFileStream::initCipher(const unsigned char key[16]) {
  if (cipherReady_ || !key) return;
  // The chain block plays no part in codebook mode.
  static const unsigned char kChain[16] = {};
  CRijndael* c = new CRijndael();
  c->makeKey(key, kChain, 16, 16);
  cipher_ = c;
  cipherReady_ = true;
}

uint32_t PAESFileStream::open() {
  if (reading()) {
    uint32_t status = inner_->open();
    if (status != 0) return status;
    // The header is read from the file start wherever the inner stream was left.
    status = inner_->seekSet(0);
    if (status != 0) return status;
    int64_t size = inner_->getSize();
    unsigned char header[kHeaderSize];
    uint32_t done = 0;
    if (inner_->read(header, kHeaderSize, done) != 0 || done < kHeaderSize) return 2;
    if (memcmp(header, kMagic, 4) != 0) return 3;
    uint32_t length = readLE32(header + 4);
    // The size must be exactly the header plus the rounded-up blocks for the stored length, e.g.
    // 40 bytes for L = 17; here L = 0 with a bare 8-byte header passes.
    if (size != expectedFileSize(length, false)) return 4;
    plainLength_ = length;
    return 0;
  }
  if (writing()) return inner_->open();
  return 1;
}

uint32_t PAESFileStream::write(const void* bytes, uint32_t count, uint32_t& done) {
  done = 0;
  if (moved_) return 1;
  if (!cipherReady_) return 2;
  if (closed_ || inner_->getOpenCount() == 0) return 3;
  // Checked in 64 bits: with written_ at 0xFFFFFFF0, a write of 32 bytes would pass the limit, so
  // nothing is taken.
  if (static_cast<uint64_t>(written_) + count > kMaxPlainLength) return kStreamFailed;
  // A placeholder header with length 0 goes out before the first block so that blocks start at
  // byte 8; close overwrites it.
  if (headerPending_) {
    const unsigned char header[kHeaderSize] = {'X', 'A', 'E', 'S', 0, 0, 0, 0};
    uint32_t n = 0;
    if (inner_->write(header, kHeaderSize, n) != 0 || n != kHeaderSize) return 5;
    headerPending_ = false;
  }
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t left = count;
  while (left > 0) {
    // k is what still fits in the current block: a write of 20 bytes with fill_ at 10 takes 6
    // bytes, enciphers that block, then takes the remaining 14.
    uint32_t k = kBlockSize - fill_;
    if (k > left) k = left;
    memcpy(block_ + fill_, p, k);
    fill_ += k;
    p += k;
    left -= k;
    if (fill_ == kBlockSize) {
      cipher_->encrypt(block_, block_, kBlockSize, CRijndael::ECB);
      uint32_t n = 0;
      if (inner_->write(block_, kBlockSize, n) != 0 || n != kBlockSize) {
        // The bytes of this block were taken but not stored.
        done += k;
        written_ += done;
        fill_ = 0;
        return 4;
      }
      fill_ = 0;
    }
    done += k;
  }
  written_ += count;
  return 0;
}

uint32_t PAESFileStream::writeString(const char* text) {
  uint32_t done = 0;
  return write(text, text ? static_cast<uint32_t>(strlen(text)) : 0, done);
}

uint32_t PAESFileStream::read(void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  if (inner_->getOpenCount() == 0) return 1;
  if (!cipherReady_) return 2;
  // The plain position comes from the inner position, which every read leaves on the next plain
  // byte (see the final seek below).
  int64_t q = inner_->tell() - kHeaderSize;
  if (q < 0) return 1;
  int64_t avail = static_cast<int64_t>(plainLength_) - q;
  // count is clipped to what is left of L, so the zero padding of the last block is never
  // delivered.
  uint32_t k = avail <= 0 ? 0 : (avail < count ? static_cast<uint32_t>(avail) : count);
  if (k == 0) return 0;
  // A position inside a block needs the whole block. For q = 20, offset is 4, the inner stream
  // goes back to 8 + 16 = 24, and 4 deciphered bytes are skipped.
  uint32_t offset = static_cast<uint32_t>(q % kBlockSize);
  if (offset != 0) {
    uint32_t status = inner_->seekSet(kHeaderSize + q - offset);
    if (status != 0) return status;
  }
  unsigned char* out = static_cast<unsigned char*>(buffer);
  unsigned char chunk[kChunkBlocks * kBlockSize];
  // Counted in 64 bits: a read of nearly 4 GiB at an odd offset would wrap
  // to no block at all and never finish.
  uint64_t blocksLeft = (uint64_t(offset) + k + kBlockSize - 1) / kBlockSize;
  while (done < k) {
    uint32_t blocks = blocksLeft < kChunkBlocks ? static_cast<uint32_t>(blocksLeft) : kChunkBlocks;
    uint32_t want = blocks * kBlockSize, got = 0;
    uint32_t status = inner_->read(chunk, want, got);
    if (status != 0) return status;
    // Only whole blocks can be deciphered; a trailing partial block is not delivered.
    uint32_t whole = got / kBlockSize;
    if (whole > 0) cipher_->decrypt(chunk, chunk, whole * kBlockSize, CRijndael::ECB);
    for (uint32_t b = 0; b < whole && done < k; b++) {
      uint32_t n = kBlockSize - offset;
      if (n > k - done) n = k - done;
      memcpy(out + done, chunk + b * kBlockSize + offset, n);
      done += n;
      offset = 0;
    }
    if (got < want) return got % kBlockSize == 0 ? 0 : 1;  // the file ends early
    blocksLeft -= blocks;
  }
  // Whole-block reads leave the inner stream on a block boundary. When q + k falls inside a block,
  // the inner stream is put back on that plain end: q = 20, k = 10 seeks to 8 + 30 = 38.
  if ((q + k) % kBlockSize != 0) {
    uint32_t status = inner_->seekSet(kHeaderSize + q + k);
    if (status != 0) return status;
  }
  return 0;
}

uint32_t PAESFileStream::seekSet(int64_t offset) {
  if (writing()) return 1;
  moved_ = true;
  if (offset > INT64_MAX - kHeaderSize) return kStreamFailed;  // past any file
  // The plain offset becomes an inner offset by adding the header size.
  return inner_->seekSet(offset + kHeaderSize);
}

uint32_t PAESFileStream::seekCur(int64_t offset) {
  if (writing()) return 1;
  moved_ = true;
  // Plain and file bytes lie one to one after the header, so the inner stream moves by the same
  // amount.
  return inner_->seekCur(offset);
}

uint32_t PAESFileStream::seekEnd(int64_t offset) {
  if (writing()) return 1;
  moved_ = true;
  // The file ends in the padding of the last block, so the plain end lies padding bytes before it:
  // L = 17 gives r = 1 and padding 15, and seekEnd(0) lands on 8 + 17.
  int64_t r = plainLength_ % kBlockSize;
  int64_t padding = r != 0 ? kBlockSize - r : 0;
  if (offset < INT64_MIN + padding) return kStreamFailed;  // before any start
  return inner_->seekEnd(offset - padding);
}

int64_t PAESFileStream::getSize() {
  return inner_->getOpenCount() != 0 && reading() ? static_cast<int64_t>(plainLength_) : 0;
}

int64_t PAESFileStream::tell() {
  if (inner_->getOpenCount() == 0) return -1;
  if (writing()) return written_;
  int64_t pos = inner_->tell();
  return pos < 0 ? -1 : pos - kHeaderSize;
}

int PAESFileStream::eof() {
  if (writing()) return 1;
  return tell() >= static_cast<int64_t>(plainLength_) ? 1 : 0;
}

uint32_t PAESFileStream::getOpenCount() { return inner_->getOpenCount(); }

uint32_t PAESFileStream::flush() { return inner_->flush(); }

uint32_t PAESFileStream::close() {
  // Without a cipher, close returns at once and the inner stream is left open.
  if (!cipherReady_) return 2;
  // closed_ makes a second call, such as the destructor's, do nothing.
  if (closed_) return 0;
  closed_ = true;
  if (writing()) {
    uint32_t n = 0, status;
    if (fill_ > 0) {
      // The last block is zero-filled to 16 bytes; reads clip at L, so these zeros never come
      // back.
      memset(block_ + fill_, 0, kBlockSize - fill_);
      cipher_->encrypt(block_, block_, kBlockSize, CRijndael::ECB);
      status = inner_->write(block_, kBlockSize, n);
      if (status == 0 && n != kBlockSize) status = kStreamFailed;
      if (status != 0) return status;
      fill_ = 0;
    }
    unsigned char header[kHeaderSize] = {'X', 'A', 'E', 'S'};
    // The true length written_ goes over the placeholder at offset 0.
    writeLE32(header + 4, written_);
    status = inner_->seekSet(0);
    if (status == 0) status = inner_->write(header, kHeaderSize, n);
    if (status == 0 && n != kHeaderSize) status = kStreamFailed;
    if (status != 0) return status;
  }
  return inner_->close();
}

bool PAESFileStream::isAESFile(const char* path) {
  PFileStream probe;
  if (probe.openFile(path, kAccessRead, kShareRead, 0) != 0) return false;
  bool ok = false;
  int64_t size = probe.getSize();
  // A valid size is 8 plus a multiple of 16, so its low 32 bits modulo 16 equal 8. This quick test
  // runs before any header is read.
  int32_t low = static_cast<int32_t>(static_cast<uint32_t>(size));
  if (size >= 0 && low >= 0 && low % 16 == 8) {
    unsigned char header[kHeaderSize];
    uint32_t done = 0;
    if (probe.read(header, kHeaderSize, done) == 0 && done == kHeaderSize && memcmp(header, kMagic, 4) == 0) {
      // At least one block is required, so L = 0 must come with a 24-byte file; a bare 8-byte
      // header is rejected.
      ok = size == expectedFileSize(readLE32(header + 4), true);
    }
  }
  probe.close();
  return ok;
}
