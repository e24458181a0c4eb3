/*
 * Holds one block of the inner stream in buffer_, placed at blockStart_. cursor_ is the position
 * inside the block and valid_ the bytes it holds, so tell is blockStart_ + cursor_. read and write
 * copy between the caller and the block and call makeCurrent when the cursor runs off its end.
 * makeCurrent loads the block around the position in read mode; in write mode it passes a full
 * block on through writeBack. dirty_ marks bytes not yet passed on, and writeBack sends them out
 * before the inner position changes.
 */
#include "base/streams/pbuffered_stream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

PBufferedStream::PBufferedStream(uint32_t mode, PStream* inner, uint32_t bufferSize)
    : buffer_(nullptr),
      bufferSize_(0),
      inner_(nullptr),
      blockStart_(0),
      cursor_(0),
      valid_(0),
      loaded_(false),
      atEnd_(false),
      dirty_(false),
      mode_(kRead) {
  // The members start empty, so init frees a null buffer_ and allocates afresh.
  init(mode, inner, bufferSize);
}

PBufferedStream::~PBufferedStream() {
  // Bytes written but not yet passed on would otherwise be lost.
  if (dirty_ && usable()) writeBack();
  free(buffer_);
}

uint32_t PBufferedStream::init(uint32_t mode, PStream* inner, uint32_t bufferSize) {
  inner_ = inner;
  mode_ = mode;
  // A size of 0 leaves no buffer, so usable() fails and init reports kStreamFailed.
  if (bufferSize == 0) {
    free(buffer_);
    buffer_ = nullptr;
    bufferSize_ = 0;
  } else if (!buffer_ || bufferSize != bufferSize_) {
    free(buffer_);
    buffer_ = static_cast<unsigned char*>(malloc(bufferSize));
    bufferSize_ = buffer_ ? bufferSize : 0;
  }
  empty(0);
  atEnd_ = false;
  dirty_ = false;
  return buffer_ ? 0 : kStreamFailed;
}

void PBufferedStream::empty(uint64_t start) {
  blockStart_ = start;
  cursor_ = 0;
  valid_ = 0;
  loaded_ = false;
}

uint32_t PBufferedStream::writeBack() {
  // There is nothing to pass on unless written bytes sit in a loaded block.
  if (!dirty_ || !loaded_) return 0;
  if (mode_ != kWrite) {
    // The block came from blockStart_; put it back there.
    uint32_t status = inner_->seekSet(static_cast<int64_t>(blockStart_));
    if (status != 0) return status;
  }
  uint32_t done = 0;
  // All valid_ bytes go out, including any before the cursor that were only read; in read mode the
  // whole block is rewritten in place.
  uint32_t status = inner_->write(buffer_, valid_, done);
  if (status == 0 && done < valid_) status = kStreamFailed;
  if (status != 0) return status;
  dirty_ = false;
  if (mode_ == kWrite) {
    // Those bytes are out: start the next block at the stream's position, so
    // that no byte is ever passed on twice.
    if (cursor_ < valid_) {
      // E.g. valid_ 100 and cursor_ 60: the write leaves the inner stream 40 bytes past the
      // logical position, so it moves back 40.
      status = inner_->seekCur(-static_cast<int64_t>(valid_ - cursor_));
      if (status != 0) return status;
    }
    blockStart_ += cursor_;
    cursor_ = 0;
    valid_ = 0;
  }
  return 0;
}

uint32_t PBufferedStream::makeCurrent() {
  if (mode_ == kWrite) {
    // In write mode nothing is read: a full block is passed on and the next one starts empty at
    // the following position.
    if (valid_ >= bufferSize_) {
      uint32_t status = writeBack();
      if (status != 0) return status;
      blockStart_ += cursor_;
      cursor_ = 0;
      valid_ = 0;
      atEnd_ = true;
    }
    loaded_ = true;
    return 0;
  }
  if (dirty_) {
    uint32_t status = writeBack();
    if (status != 0) return status;
  }
  uint64_t p = blockStart_ + cursor_;
  // Loads the aligned block that holds the position: with size 4096 and position 5000, b = 4096
  // and the cursor lands on 904.
  uint64_t b = p - p % bufferSize_;
  uint32_t status = inner_->seekSet(static_cast<int64_t>(b));
  if (status != 0) return status;
  uint32_t got = 0;
  // A short read at the end of the data leaves valid_ below the block size, and read stops when
  // the cursor reaches it.
  status = inner_->read(buffer_, bufferSize_, got);
  valid_ = got;
  blockStart_ = b;
  cursor_ = static_cast<uint32_t>(p - b);
  atEnd_ = inner_->eof() != 0;
  loaded_ = true;
  return status;
}

uint32_t PBufferedStream::open() { return inner_ ? inner_->open() : kStreamFailed; }

uint32_t PBufferedStream::close() {
  if (!usable()) return kStreamFailed;
  uint32_t a = writeBack();
  // The inner stream is closed even when passing bytes on failed.
  uint32_t b = inner_->close();
  // What could not be passed on is given up with the inner stream.
  dirty_ = false;
  empty(0);
  atEnd_ = false;
  return a == 0 && b == 0 ? 0 : 1;
}

uint32_t PBufferedStream::flush() {
  if (!usable()) return kStreamFailed;
  uint32_t a = writeBack();
  // The block is marked unloaded, so the next read or write loads it again from the inner stream.
  loaded_ = false;
  uint32_t b = inner_->flush();
  return a == 0 && b == 0 ? 0 : 1;
}

uint32_t PBufferedStream::read(void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  if (!usable()) return kStreamFailed;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  while (done < count) {
    if (!loaded_ || cursor_ >= valid_) {
      uint32_t status = makeCurrent();
      if (status != 0) return status;
    }
    // k of 0 right after a load means the inner stream had no bytes at this position.
    uint32_t k = valid_ > cursor_ ? valid_ - cursor_ : 0;
    if (k > count - done) k = count - done;
    if (k == 0) break;  // the end of the inner data
    memcpy(out + done, buffer_ + cursor_, k);
    cursor_ += k;
    done += k;
  }
  return 0;
}

uint32_t PBufferedStream::write(const void* bytes, uint32_t count, uint32_t& done) {
  done = 0;
  if (!usable()) return kStreamFailed;
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  while (done < count) {
    if (!loaded_ || cursor_ >= valid_) {
      uint32_t status = makeCurrent();
      if (status != 0) return status;
    }
    // Writes may fill the block up to bufferSize_, past what was loaded; valid_ grows with the
    // cursor so that writeBack passes the new bytes on.
    uint32_t k = bufferSize_ > cursor_ ? bufferSize_ - cursor_ : 0;
    if (k > count - done) k = count - done;
    if (k == 0) break;
    memcpy(buffer_ + cursor_, in + done, k);
    cursor_ += k;
    if (cursor_ > valid_) valid_ = cursor_;
    dirty_ = true;
    done += k;
  }
  return 0;
}

uint32_t PBufferedStream::writeString(const char* text) {
  uint32_t done = 0;
  return write(text, text ? static_cast<uint32_t>(strlen(text)) : 0, done);
}

uint32_t PBufferedStream::seekSet(int64_t position) {
  if (!usable()) return kStreamFailed;
  if (position < 0) return kStreamFailed;
  uint64_t p = static_cast<uint64_t>(position);
  // In write mode the held bytes go out at the current inner position first, then both positions
  // move together.
  if (mode_ == kWrite) {
    uint32_t a = writeBack();
    uint32_t b = inner_->seekSet(position);
    empty(p);
    return a != 0 ? a : b;
  }
  // A target within the loaded bytes only moves the cursor, with no inner call.
  if (p >= blockStart_ && p < blockStart_ + valid_) {
    cursor_ = static_cast<uint32_t>(p - blockStart_);
    return 0;
  }
  if (dirty_) {
    uint32_t status = writeBack();
    if (status != 0) return status;
  }
  // Otherwise the block is dropped; nothing reaches the inner stream until the next read or write
  // loads the block around p.
  empty(p);
  atEnd_ = false;
  return 0;
}

uint32_t PBufferedStream::seekCur(int64_t offset) {
  if (!usable()) return kStreamFailed;
  // A target past the 64-bit range is refused rather than overflowed.
  const uint64_t here = blockStart_ + cursor_;
  if (here > static_cast<uint64_t>(INT64_MAX) || (offset > 0 && offset > INT64_MAX - static_cast<int64_t>(here)))
    return kStreamFailed;
  // A move that stays inside the loaded bytes only shifts the cursor. Any other target falls to
  // seekSet, which also refuses negative targets.
  int64_t target = static_cast<int64_t>(cursor_) + offset;
  if (target >= 0 && target < static_cast<int64_t>(valid_)) {
    cursor_ = static_cast<uint32_t>(target);
    return 0;
  }
  return seekSet(static_cast<int64_t>(blockStart_ + cursor_) + offset);
}

uint32_t PBufferedStream::seekEnd(int64_t offset) {
  if (!usable()) return kStreamFailed;
  // Held bytes go out before the inner position moves; the new position is then read back from the
  // inner stream.
  if (mode_ == kWrite || dirty_) writeBack();
  uint32_t status = inner_->seekEnd(offset);
  int64_t pos = inner_->tell();
  empty(pos >= 0 ? static_cast<uint64_t>(pos) : 0);
  dirty_ = false;
  atEnd_ = false;
  return status;
}

int64_t PBufferedStream::getSize() {
  if (!inner_) return 0;
  if (buffer_) writeBack();
  return inner_->getSize();
}

int64_t PBufferedStream::tell() { return static_cast<int64_t>(blockStart_ + cursor_); }

// eof needs both the inner stream's end flag from the last load and the cursor at the end of the
// loaded bytes.
int PBufferedStream::eof() { return atEnd_ && cursor_ >= valid_ ? 1 : 0; }

uint32_t PBufferedStream::getOpenCount() { return inner_ ? inner_->getOpenCount() : 0; }
