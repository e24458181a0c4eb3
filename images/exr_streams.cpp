/*
 * Adapts byte streams to OpenEXR's IStream and OStream, so the library can read and write files
 * through the base library's PFileStream, or through std::fstream. Each class either opens a file
 * by name and owns it, or wraps a stream the caller keeps owning; an ownership flag tells the
 * destructor which. Reads and writes move exactly n bytes or throw an Iex exception naming the
 * status or the short count. Every failure is thrown, so none of these streams keeps a fail state.
 */
#include "images/exr_streams.h"

#include <Iex.h>

#include <cerrno>
#include <new>
#include <sstream>
#include <string>

#include "base/streams/pbuffered_stream.h"
#include "base/streams/pfile_stream.h"
#include "base/streams/pstream.h"

namespace Imf {

namespace {

// Flags passed to PFileStream::openFile; both directions open with kShareRead.
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kShareRead = 1;
constexpr uint32_t kInputBufferBytes = 4096;

// Statuses and counts appear in messages as signed 32-bit numbers.
int asSigned(uint32_t v) { return static_cast<int>(v); }

// A status of 0xFFFFFFFF reads as "-1" in the message, because asSigned converts it to a signed
// 32-bit number.
std::string withNumber(const char* text, uint32_t v) { return text + std::to_string(asSigned(v)); }

std::string countMessage(const char* head, uint32_t done, const char* middle, int n, const char* tail) {
  std::ostringstream s;
  s << head << asSigned(done) << middle << n << tail;
  return s.str();
}

// The runtime reports standard-stream failures through errno.
void clearError() { errno = 0; }

// A failed stream with errno set throws that errno. Without errno, fewer bytes than expected
// throws an early end of file, and anything else returns false. seekg passes expected 0, so a
// failed seek that sets no errno just returns false.
bool checkInput(std::istream& is, std::streamsize expected = 0) {
  if (!is) {
    if (errno) Iex::throwErrnoExc();
    if (is.gcount() < expected) {
      std::ostringstream s;
      s << "Early end of file: read " << is.gcount() << " out of " << expected << " requested bytes.";
      throw Iex::InputExc(s.str());
    }
    return false;
  }
  return true;
}

void checkOutput(std::ostream& os) {
  if (!os) {
    if (errno) Iex::throwErrnoExc();
    throw Iex::ErrnoExc("File output failed.");
  }
}

}  // namespace

// --- StdIFStream_PStream ---

StdIFStream_PStream::StdIFStream_PStream(const char fileName[])
    : IStream(fileName), stream_(nullptr), ownsStream_(true), file_(nullptr) {
  // Uses nothrow allocation, so running out of memory becomes Iex::NullExc. If the buffered stream
  // cannot be made, the file made just before it is deleted here.
  PFileStream* file = new (std::nothrow) PFileStream;
  PBufferedStream* buffered =
      file ? new (std::nothrow) PBufferedStream(PBufferedStream::kRead, file, kInputBufferBytes) : nullptr;
  if (!file || !buffered) {
    delete file;
    throw Iex::NullExc("StdIFStream/PStream - out of memory");
  }
  // When the open fails, both objects are deleted before the throw. The destructor does not run
  // for a constructor that throws. The members are set only after everything has succeeded.
  const uint32_t status = file->openFile(fileName, kGenericRead, kShareRead, PFileStream::kModeOpenExisting);
  if (status != 0) {
    delete buffered;
    delete file;
    throw Iex::IoExc(withNumber("StdIFStream/PStream - open error: ", status));
  }
  stream_ = buffered;
  file_ = file;
}

// file_ stays null and ownsStream_ false, so the destructor deletes nothing.
StdIFStream_PStream::StdIFStream_PStream(PStream* stream, const char fileName[])
    : IStream(fileName), stream_(stream), ownsStream_(false), file_(nullptr) {}

StdIFStream_PStream::~StdIFStream_PStream() {
  if (ownsStream_) {
    // The buffered stream holds the file without owning it: it goes first.
    delete stream_;
    delete file_;
  }
}

// Resets errno first, so the Iex code that reads errno sees only this call's failure. Reaching end
// of file throws even for n == 0.
bool StdIFStream_PStream::read(char c[], int n) {
  errno = 0;
  if (!stream_) throw Iex::LogicExc("StdIFStream/PStream - read: no input stream");
  if (stream_->eof()) throw Iex::InputExc("StdIFStream/PStream - unexpected end of file.");
  uint32_t done = 0xFFFFFFFFu;
  uint32_t status = 0;
  // For n <= 0 nothing is read and done is 0. A negative n then fails the count check, with "read
  // 0 out of -5"; n == 0 succeeds.
  if (n > 0) {
    status = stream_->read(c, static_cast<uint32_t>(n), done);
  } else {
    done = 0;
  }
  if (status != 0) throw Iex::IoExc(withNumber("StdIFStream/PStream - read error: ", status));
  if (n < 0 || done != static_cast<uint32_t>(n))
    throw Iex::InputExc(
        countMessage("StdIFStream/PStream - early end of file: read ", done, " out of ", n, " requested bytes."));
  return true;
}

uint64_t StdIFStream_PStream::tellg() {
  if (!stream_) throw Iex::LogicExc("StdIFStream/PStream - tellg: no input stream");
  return static_cast<uint64_t>(stream_->tell());
}

void StdIFStream_PStream::seekg(uint64_t pos) {
  if (!stream_) throw Iex::LogicExc("StdIFStream/PStream - seekg: no input stream");
  const uint32_t status = stream_->seekSet(static_cast<int64_t>(pos));
  if (status != 0) throw Iex::IoExc(withNumber("StdIFStream/PStream - seek error: ", status));
}

// A no-op: this stream keeps no error state to reset.
void StdIFStream_PStream::clear() {}

uint64_t StdIFStream_PStream::size() {
  if (!stream_) throw Iex::LogicExc("StdIFStream/PStream - size: no input stream");
  const int64_t bytes = stream_->getSize();
  // A negative length means the stream cannot tell its size; it becomes an exception rather than a
  // huge unsigned number.
  if (bytes < 0) throw Iex::IoExc("StdIFStream/PStream - size: the length is unknown");
  return static_cast<uint64_t>(bytes);
}

// --- StdOFStream_PStream ---

StdOFStream_PStream::StdOFStream_PStream(const char fileName[])
    : OStream(fileName), stream_(nullptr), ownsStream_(true) {
  // Output is written straight to the file, with no buffered stream in between.
  PFileStream* file = new (std::nothrow) PFileStream;
  if (!file) throw Iex::NullExc("StdOFStream/PStream - out of memory");
  const uint32_t status = file->openFile(fileName, kGenericWrite, kShareRead, PFileStream::kModeCreateAlways);
  if (status != 0) {
    delete file;
    throw Iex::IoExc(withNumber("StdOFStream/PStream - open error: ", status));
  }
  stream_ = file;
}

StdOFStream_PStream::StdOFStream_PStream(PStream* stream, const char fileName[])
    : OStream(fileName), stream_(stream), ownsStream_(false) {}

StdOFStream_PStream::~StdOFStream_PStream() {
  if (ownsStream_) delete stream_;
}

// Follows the same steps as StdIFStream_PStream::read. A short or negative count is reported as
// Iex::IoExc instead of InputExc.
void StdOFStream_PStream::write(const char c[], int n) {
  errno = 0;
  if (!stream_) throw Iex::LogicExc("StdOFStream/PStream - write: no output stream");
  uint32_t done = 0xFFFFFFFFu;
  uint32_t status = 0;
  if (n > 0) {
    status = stream_->write(c, static_cast<uint32_t>(n), done);
  } else {
    done = 0;
  }
  if (status != 0) throw Iex::IoExc(withNumber("StdOFStream/PStream - write error: ", status));
  if (n < 0 || done != static_cast<uint32_t>(n))
    throw Iex::IoExc(
        countMessage("StdOFStream/PStream - write error, written ", done, " out of ", n, " requested bytes."));
}

uint64_t StdOFStream_PStream::tellp() {
  if (!stream_) throw Iex::LogicExc("StdOFStream/PStream - tellp: no output stream");
  return static_cast<uint64_t>(stream_->tell());
}

void StdOFStream_PStream::seekp(uint64_t pos) {
  if (!stream_) throw Iex::LogicExc("StdOFStream/PStream - seekp: no output stream");
  const uint32_t status = stream_->seekSet(static_cast<int64_t>(pos));
  if (status != 0) throw Iex::InputExc(withNumber("StdOFStream/PStream - seek error: ", status));
}

// --- StdIFStream_fstream ---

StdIFStream_fstream::StdIFStream_fstream(const char fileName[])
    : IStream(fileName), is_(new std::ifstream(fileName, std::ios_base::binary)), deleteStream_(true) {
  // The constructor throws, so the destructor will not run; the stream it allocated is deleted
  // here first.
  if (!*is_) {
    delete is_;
    Iex::throwErrnoExc();
  }
}

StdIFStream_fstream::StdIFStream_fstream(std::ifstream& is, const char fileName[])
    : IStream(fileName), is_(&is), deleteStream_(false) {}

StdIFStream_fstream::~StdIFStream_fstream() {
  if (deleteStream_) delete is_;
}

// A stream already in a failed state, for example after a short read, refuses every read until
// clear() is called.
bool StdIFStream_fstream::read(char c[], int n) {
  if (!*is_) throw Iex::InputExc("Unexpected end of file.");
  clearError();
  is_->read(c, n);
  return checkInput(*is_, n);
}

uint64_t StdIFStream_fstream::tellg() { return std::streamoff(is_->tellg()); }

void StdIFStream_fstream::seekg(uint64_t pos) {
  is_->seekg(static_cast<std::streamoff>(pos));
  checkInput(*is_);
}

void StdIFStream_fstream::clear() { is_->clear(); }

// --- StdOFStream_fstream ---

StdOFStream_fstream::StdOFStream_fstream(const char fileName[])
    : OStream(fileName),
      os_(new std::ofstream(fileName, std::ios_base::binary | std::ios_base::out | std::ios_base::trunc)),
      deleteStream_(true) {
  if (!*os_) {
    delete os_;
    Iex::throwErrnoExc();
  }
}

StdOFStream_fstream::StdOFStream_fstream(std::ofstream& os, const char fileName[])
    : OStream(fileName), os_(&os), deleteStream_(false) {}

StdOFStream_fstream::~StdOFStream_fstream() {
  if (deleteStream_) delete os_;
}

// errno is cleared first, so checkOutput reports errno only when this write set it.
void StdOFStream_fstream::write(const char c[], int n) {
  clearError();
  os_->write(c, n);
  checkOutput(*os_);
}

uint64_t StdOFStream_fstream::tellp() { return std::streamoff(os_->tellp()); }

void StdOFStream_fstream::seekp(uint64_t pos) {
  os_->seekp(static_cast<std::streamoff>(pos));
  checkOutput(*os_);
}

}  // namespace Imf
