#include "base/streams/pzfile_stream.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/file.h"

const char PZFileStream::kTag[PZFileStream::kTagSize] = {'P', 'Z', 'F', 'I', 'L', 'E', 'S', 'T', 'R', 'E', 'A', 'M', 0};

namespace {

gzFile gzOpenPath(const char* name, const char* mode) {
  std::string native = zplat::nativePath(name);
  return gzopen(native.c_str(), mode);
}

bool readTag(gzFile gz) {
  char head[PZFileStream::kTagSize];
  int n = gzread(gz, head, PZFileStream::kTagSize);
  return n == PZFileStream::kTagSize && memcmp(head, PZFileStream::kTag, PZFileStream::kTagSize) == 0;
}

}  // namespace

PZFileStream::PZFileStream() : zaccess_(0), zshare_(0), zmode_(2), gz_(nullptr) { zname_[0] = 0; }

PZFileStream::~PZFileStream() {
  if (gz_) gzclose(gz_);
  gz_ = nullptr;
}

bool PZFileStream::storeName(const char* name) {
  size_t n = name ? strlen(name) : 0;
  if (!name || n > static_cast<size_t>(kMaxName)) {
    zname_[0] = 0;
    return false;
  }
  if (name != zname_) memcpy(zname_, name, n + 1);
  return true;
}

uint32_t PZFileStream::setFile(const char* name, uint32_t access, uint32_t share, uint32_t mode) {
  zaccess_ = access;
  zshare_ = share;
  zmode_ = mode;
  return storeName(name) ? 0 : kStreamFailed;
}

uint32_t PZFileStream::openGz(const char* gzMode, bool checkTag, bool writeTag) {
  if (gz_) {  // opening twice would leak the first handle
    gzclose(gz_);
    gz_ = nullptr;
    if (openCount_) openCount_--;
  }
  if (!zname_[0]) return kStreamFailed;
  gzFile gz = gzOpenPath(zname_, gzMode);
  if (!gz) return kStreamFailed;
  if (checkTag && !readTag(gz)) {
    gzclose(gz);
    return kStreamFailed;
  }
  if (writeTag && gzwrite(gz, kTag, kTagSize) != kTagSize) {
    gzclose(gz);
    return kStreamFailed;
  }
  gz_ = gz;
  openCount_++;
  return 0;
}

uint32_t PZFileStream::open() {
  if (zaccess_ & kAccessRead) return openGz("rb", true, false);
  if (zaccess_ & kAccessWrite) {
    if (zmode_ & 3) return openGz("wb", false, true);
    return openGz("ab", false, false);
  }
  return openGz("rb", false, false);
}

uint32_t PZFileStream::openForWrite(const char* name, uint32_t flags) {
  if (!storeName(name)) return kStreamFailed;
  if (flags & 1) return openGz("ab", false, false);
  return openGz("wb", false, true);
}

uint32_t PZFileStream::close() {
  if (!gz_) return kStreamFailed;
  int r = gzclose(gz_);
  gz_ = nullptr;
  if (openCount_) openCount_--;
  return static_cast<uint32_t>(r);
}

uint32_t PZFileStream::flush() {
  if (!gz_) return static_cast<uint32_t>(Z_STREAM_ERROR);
  int r = gzflush(gz_, Z_SYNC_FLUSH);
  if (r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR) return 0;
  return static_cast<uint32_t>(r);
}

uint32_t PZFileStream::write(const void* bytes, uint32_t count, uint32_t& done) {
  done = 0;
  if (!gz_ || !bytes) return kStreamFailed;
  // gzwrite takes an unsigned count but answers with an int: feed it in
  // pieces that fit.
  const char* p = static_cast<const char*>(bytes);
  while (done < count) {
    uint32_t piece = count - done;
    if (piece > 0x40000000u) piece = 0x40000000u;
    int n = gzwrite(gz_, p + done, piece);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
    if (static_cast<uint32_t>(n) < piece) break;
  }
  return done ? 0 : kStreamFailed;
}

uint32_t PZFileStream::writeString(const char* text) {
  uint32_t done = 0;
  return write(text, text ? static_cast<uint32_t>(strlen(text)) : 0, done);
}

uint32_t PZFileStream::read(void* buffer, uint32_t count, uint32_t& done) {
  if (!gz_) return kStreamFailed;
  char* p = static_cast<char*>(buffer);
  uint32_t got = 0;
  while (got < count) {
    uint32_t piece = count - got;
    if (piece > 0x40000000u) piece = 0x40000000u;
    int n = gzread(gz_, p + got, piece);
    if (n < 0) return kStreamFailed;
    got += static_cast<uint32_t>(n);
    if (static_cast<uint32_t>(n) < piece) {
      done = got;
      // zlib ends a stream that stops before its end marker and check value
      // like a complete one and only notes the cut as a soft error (it may do
      // so while bytes before the cut are still held): once those are
      // delivered, a cut file must not read as a shorter valid one.
      int err = Z_OK;
      gzerror(gz_, &err);
      return err == Z_BUF_ERROR ? kStreamFailed : 0;
    }
  }
  done = got;
  return 0;
}

uint32_t PZFileStream::seekSet(int64_t offset) {
  // Offsets may come from file data: one the tag would push past the 64-bit
  // range is refused rather than overflowed.
  if (!gz_ || offset < -kTagSize || offset > INT64_MAX - kTagSize) return kStreamFailed;
  return gzseek64(gz_, static_cast<z_off64_t>(offset + kTagSize), SEEK_SET) < 0 ? kStreamFailed : 0;
}

uint32_t PZFileStream::seekCur(int64_t offset) {
  if (!gz_) return kStreamFailed;
  z_off64_t here = gztell64(gz_);
  if (here < 0 || (offset > 0 && offset > INT64_MAX - static_cast<int64_t>(here))) return kStreamFailed;
  return gzseek64(gz_, static_cast<z_off64_t>(offset), SEEK_CUR) < 0 ? kStreamFailed : 0;
}

uint32_t PZFileStream::seekEnd(int64_t) { return kStreamFailed; }

int64_t PZFileStream::getSize() { return -1; }

int64_t PZFileStream::tell() {
  if (!gz_) return -1;
  z_off64_t pos = gztell64(gz_);
  return pos < 0 ? -1 : static_cast<int64_t>(pos) - kTagSize;
}

int PZFileStream::eof() { return gz_ && gzeof(gz_) ? 1 : 0; }

int64_t PZFileStream::getFileSize(const char*) { return -1; }

bool PZFileStream::isPZFile(const char* path) {
  if (!path) return false;
  gzFile gz = gzOpenPath(path, "rb");
  if (!gz) return false;
  bool ok = readTag(gz);
  gzclose(gz);
  return ok;
}
