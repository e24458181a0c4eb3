/*
 * Maps the stream calls onto the platform's file service. setFile stores a name with the access,
 * share and mode words, and open creates the handle from them. Each read, write and seek is one
 * platform call, and a failure turns into the platform's last error. openCount_ stays at 0 or 1,
 * since open and openForWrite first drop any handle they hold and close counts down.
 */
#include "base/streams/pfile_stream.h"

#include <cstdlib>
#include <cstring>

#include "platform/file.h"

// The stream's access and share words go to the platform's file service as
// they are.
static_assert(PFileStream::kAccessRead == zplat::GENERIC_READ && PFileStream::kAccessWrite == zplat::GENERIC_WRITE,
              "access words");
static_assert(PFileStream::kShareRead == zplat::FILE_SHARE_READ && PFileStream::kShareWrite == zplat::FILE_SHARE_WRITE,
              "share words");

namespace {

uint32_t creationFromMode(uint32_t mode) {
  // The low two bits of mode choose creation: 2 opens or creates, 3 uses CREATE_ALWAYS, and 0 and
  // 1 open only an existing file.
  switch (mode & 3) {
    case 2: return zplat::OPEN_ALWAYS;
    case 3: return zplat::CREATE_ALWAYS;
    default: return zplat::OPEN_EXISTING;
  }
}

// The last error after a failed call; never 0, so a failure never reads as success.
uint32_t lastErrorStatus() {
  uint32_t e = zplat::getLastError();
  return e ? e : zplat::ERROR_GEN_FAILURE;
}

char* copyName(const char* name) {
  if (!name) return nullptr;
  // The name is copied with its terminator; a failed allocation leaves a null name.
  size_t n = strlen(name) + 1;
  char* c = static_cast<char*>(malloc(n));
  if (c) memcpy(c, name, n);
  return c;
}

}  // namespace

PFileStream::PFileStream()
    : openCount_(0),
      name_(nullptr),
      access_(kAccessRead | kAccessWrite),
      share_(kShareRead),
      mode_(2),
      handle_(nullptr) {}

PFileStream::~PFileStream() {
  if (handle_) zplat::closeHandle(handle_);
  free(name_);
}

void PFileStream::dropHandle() {
  if (!handle_) return;
  zplat::closeHandle(handle_);
  handle_ = nullptr;
  // The counter never goes below 0.
  if (openCount_) openCount_--;
}

uint32_t PFileStream::setFile(const char* name, uint32_t access, uint32_t share, uint32_t mode) {
  // When the stream's own stored name is passed in, it is kept rather than freed before being
  // copied.
  if (name != name_) {
    char* copy = copyName(name);
    free(name_);
    name_ = copy;
  }
  access_ = access;
  share_ = share;
  mode_ = mode;
  return 0;
}

uint32_t PFileStream::open() {
  // Opening twice would leak the first handle; start afresh instead.
  dropHandle();
  // Only the sequential-scan bit of mode reaches the flags; the low two bits choose creation.
  uint32_t flags = (mode_ & kModeSequentialScan) ? zplat::FILE_FLAG_SEQUENTIAL_SCAN : 0;
  zplat::FileHandle h = zplat::createFile(name_, access_, share_, creationFromMode(mode_), flags);
  if (!h) return lastErrorStatus();
  handle_ = h;
  openCount_++;
  return 0;
}

uint32_t PFileStream::openFile(const char* name, uint32_t access, uint32_t share, uint32_t mode) {
  uint32_t status = setFile(name, access, share, mode);
  if (status != 0) return status;
  return open();
}

uint32_t PFileStream::openForWrite(const char* name, uint32_t flags) {
  if (name && name != name_) {
    char* copy = copyName(name);
    free(name_);
    name_ = copy;
  }
  dropHandle();
  // Only kWriteAppend in the low two bits opens for appending; any other value uses CREATE_ALWAYS.
  bool append = (flags & 3) == kWriteAppend;
  zplat::FileHandle h = zplat::createFile(name_, zplat::GENERIC_READ | zplat::GENERIC_WRITE, zplat::FILE_SHARE_READ,
                                          append ? zplat::OPEN_ALWAYS : zplat::CREATE_ALWAYS, 0);
  if (!h) return lastErrorStatus();
  // When moving to the end fails, the new handle is closed, so the stream is left without a
  // handle.
  if (append && !zplat::setFilePointerEx(h, 0, nullptr, zplat::FILE_END)) {
    uint32_t status = lastErrorStatus();
    zplat::closeHandle(h);
    return status;
  }
  handle_ = h;
  openCount_++;
  return 0;
}

uint32_t PFileStream::close() {
  if (!handle_) return zplat::ERROR_INVALID_HANDLE;
  zplat::FileHandle h = handle_;
  // The handle is cleared before the close call, so even a failed close leaves the stream without
  // it; the counter then keeps its value.
  handle_ = nullptr;
  if (!zplat::closeHandle(h)) return lastErrorStatus();
  if (openCount_) openCount_--;
  return 0;
}

uint32_t PFileStream::flush() { return zplat::flushFileBuffers(handle_) ? 0 : kStreamFailed; }

uint32_t PFileStream::write(const void* bytes, uint32_t count, uint32_t& done) {
  done = 0;
  return zplat::writeFile(handle_, bytes, count, &done) ? 0 : lastErrorStatus();
}

uint32_t PFileStream::writeString(const char* text) {
  uint32_t done = 0;
  return write(text, text ? static_cast<uint32_t>(strlen(text)) : 0, done);
}

uint32_t PFileStream::read(void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  return zplat::readFile(handle_, buffer, count, &done) ? 0 : lastErrorStatus();
}

uint32_t PFileStream::seek(int64_t offset, uint32_t method) {
  return zplat::setFilePointerEx(handle_, offset, nullptr, method) ? 0 : lastErrorStatus();
}

uint32_t PFileStream::seekSet(int64_t offset) { return seek(offset, zplat::FILE_BEGIN); }
uint32_t PFileStream::seekCur(int64_t offset) { return seek(offset, zplat::FILE_CURRENT); }
uint32_t PFileStream::seekEnd(int64_t offset) { return seek(offset, zplat::FILE_END); }

int64_t PFileStream::getSize() {
  int64_t size = -1;
  return zplat::getFileSizeEx(handle_, &size) ? size : -1;
}

uint32_t PFileStream::truncate() { return zplat::setEndOfFile(handle_) ? 0 : lastErrorStatus(); }

int64_t PFileStream::tell() {
  int64_t pos = -1;
  // The position is read by a zero move from the current place.
  return zplat::setFilePointerEx(handle_, 0, &pos, zplat::FILE_CURRENT) ? pos : -1;
}

// When both calls fail, -1 >= -1 makes eof report 1.
int PFileStream::eof() { return tell() >= getSize() ? 1 : 0; }

uint32_t PFileStream::getOpenCount() { return openCount_; }

int64_t PFileStream::getFileSize(const char* name) {
  zplat::FindData data;
  // Sizes a file by name without opening it, from the entry the first match returns, joining the
  // two 32-bit halves.
  zplat::FindHandle h = zplat::findFirstFile(name, &data);
  if (!h) return -1;
  zplat::findClose(h);
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}
