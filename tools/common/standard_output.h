#pragma once
// What a tool printed has reached its reader only once standard output is
// flushed and its file has taken it all: a full disk says so at a write, at
// the last flush or only at the close. A tool that prints its result there
// checks it at the end and fails, naming the file and the reason, instead of
// exiting 0 with its output cut short.
//
// stdio forgets why a write failed (it keeps only its error flag), so while
// a CheckedStandardOutput lives, standard output (stdout, which printf and
// the plug-in's own texts use, and std::cout over it, in one order) goes
// through a stream of ours that keeps the first failure's reason.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ext/stdio_sync_filebuf.h>
#include <iostream>
#include <string>

#include "tools/common/standard_descriptors.h"
#include "tools/common/write_all.h"

namespace ztools {

class CheckedStandardOutput {
 public:
  enum Buffering {
    kAsStdio,  // as stdio buffers descriptor 1 itself: by line on a terminal, else in blocks
    // By line wherever it goes: the lines may share a file with standard
    // error (2>&1) or with what the tool writes to that file through a
    // descriptor of its own, and each must reach it whole, in the order
    // written (a block ends anywhere, and a line of the other between two
    // blocks splits one).
    kByLine,
  };

  explicit CheckedStandardOutput(Buffering buffering = kAsStdio) {
    cookie_io_functions_t io = {};
    io.write = &CheckedStandardOutput::writeOut;
    file_ = fopencookie(this, "w", io);
    if (!file_) return;  // the plain stream stays, and only the flag is checked
    const bool byLine = buffering == kByLine || isatty(STDOUT_FILENO);
    std::setvbuf(file_, nullptr, byLine ? _IOLBF : _IOFBF, BUFSIZ);
    std::fflush(stdout);
    std::cout.flush();
    previous_ = stdout;
    stdout = file_;
    buf_ = new __gnu_cxx::stdio_sync_filebuf<char>(file_);
    previousBuf_ = std::cout.rdbuf(buf_);
  }
  ~CheckedStandardOutput() { restore(); }
  CheckedStandardOutput(const CheckedStandardOutput&) = delete;
  CheckedStandardOutput& operator=(const CheckedStandardOutput&) = delete;

  // Flushes what was printed so far and asks its file (as a close would)
  // whether it took it all; the reason it did not (an errno value), else 0.
  // A tool that replaces a file once it is done asks this first: a run whose
  // output failed must leave that file as it was.
  int check() {
    std::cout.flush();
    if (!std::cout && error_ == 0) error_ = EIO;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (error_ == 0 && !flushed) error_ = errno != 0 ? errno : EIO;
    // Some file systems report a failed write only when the file is closed
    // (NFS, for one): closing a duplicate asks them without closing it.
    const int fd = dup(STDOUT_FILENO);
    if (fd >= 0 && close(fd) != 0 && error_ == 0) error_ = errno;
    return error_;
  }

  // Whether a write of standard output failed already (as far as it was flushed).
  bool failed() const { return error_ != 0 || !std::cout || std::ferror(stdout); }

  // Flushes what was written and puts the plain stream back; the exit
  // status 1, said on standard error with the file and the reason, when not
  // all of it reached the file, else 0.
  int finish(const char* tool) {
    check();
    restore();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (error_ == 0 && !flushed) error_ = errno != 0 ? errno : EIO;
    if (error_ == 0) return 0;
    std::cerr << tool << ": cannot write " << name() << ": " << std::strerror(error_) << "\n";
    return 1;
  }

 private:
  static ssize_t writeOut(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<CheckedStandardOutput*>(cookie);
    const size_t done = writeAll(STDOUT_FILENO, data, size);
    if (done < size && self->error_ == 0) self->error_ = errno;
    // What was written, never -1: stdio takes a cookie's count as unsigned,
    // and a write of a block larger than its buffer then copies past the
    // block's end.
    return static_cast<ssize_t>(done);
  }

  void restore() {
    if (!file_) return;
    std::cout.rdbuf(previousBuf_);
    stdout = previous_;
    std::fclose(file_);  // flushes: a failure is kept by writeOut
    file_ = nullptr;
    delete buf_;
    buf_ = nullptr;
  }

  // Standard output by the file it is ("/dev/full", a path), or by its
  // name where it is no file with a path (a pipe, a closed descriptor).
  static std::string name() {
    if (standardOutputWasClosed()) return "standard output";
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/fd/1", path, sizeof path - 1);
    if (n <= 0 || path[0] != '/') return "standard output";
    return "standard output (" + std::string(path, static_cast<size_t>(n)) + ")";
  }

  FILE* file_ = nullptr;
  FILE* previous_ = nullptr;
  __gnu_cxx::stdio_sync_filebuf<char>* buf_ = nullptr;
  std::streambuf* previousBuf_ = nullptr;
  int error_ = 0;
};

}  // namespace ztools
