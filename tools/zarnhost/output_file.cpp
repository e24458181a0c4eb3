#include "tools/zarnhost/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zhost::cli {

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& target) {
  discard();
  error_.clear();
  target_ = target;
  // A link keeps being a link: the file it names is the one replaced.
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(target.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fail();
    return fd_ >= 0;
  }
  // Beside the target, on its file system, so that the rename is one step;
  // hidden by its dot from listings while it is written.
  const size_t slash = target_.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = dir + "." + base + ".zarnhost-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    // 0666: the process's umask decides, as for any file the tool makes.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    fail();
    temp_.clear();
    return false;
  }
  // A file replaced keeps its permissions.
  if (exists) (void)fchmod(fd_, st.st_mode & 07777);
  return true;
}

void OutputFile::write(const char* data, size_t size) {
  if (fd_ < 0 || !error_.empty()) return;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail();
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

bool OutputFile::commit() {
  if (fd_ < 0 || !error_.empty()) {
    discard();
    return false;
  }
  // A file system may report a failed write only at the close (NFS, for one).
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    fail();
    discard();
    return false;
  }
  if (!temp_.empty()) {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      fail();
      discard();
      return false;
    }
    temp_.clear();
  }
  return true;
}

void OutputFile::fail() {
  if (error_.empty()) error_ = std::strerror(errno);
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace zhost::cli
