#include "tools/zarnhost/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zhost::cli {

namespace {

// The signals that stop a run from a terminal or a job manager, held back
// while the text has a name that is not the target's: one that comes then
// takes effect once the rename is done, and leaves no second name behind.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
    held_ = pthread_sigmask(SIG_BLOCK, &stops, &previous_) == 0;
  }
  ~StopSignalsHeld() {
    if (held_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
  bool held_ = false;
};

// A hidden name beside the target that no file has yet, made or linked by
// make (errno EEXIST when the name is taken).
template <typename Make>
bool takeTemporaryName(const std::string& dir, const std::string& target, std::string* name, Make make) {
  const size_t slash = target.find_last_of('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = dir + "." + base + ".zarnhost-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    if (make(*name)) return true;
    if (errno != EEXIST) break;
  }
  name->clear();
  return false;
}

}  // namespace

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
  if (exists && !S_ISREG(st.st_mode)) return openPipeOrDevice(st.st_mode);
  const size_t slash = target_.find_last_of('/');
  dir_ = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  // In the target's folder, on its file system, so that the rename is one
  // step; without a name until then, so that the kernel drops it with the
  // process however that ends. 0666: the process's umask decides, as for
  // any file the tool makes.
  fd_ = ::open(dir_.empty() ? "." : dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  unnamed_ = fd_ >= 0;
  // A file system without unnamed files (EOPNOTSUPP; a kernel that does not
  // know them takes the folder for the file, EISDIR): a hidden file beside
  // the target, removed on every failure, though a SIGKILL leaves it.
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) openNamedTemporary();
  if (fd_ < 0) {
    fail();
    return false;
  }
  // A file replaced keeps its permissions.
  if (exists) (void)fchmod(fd_, st.st_mode & 07777);
  return true;
}

bool OutputFile::openPipeOrDevice(mode_t mode) {
  if (S_ISSOCK(mode)) {
    error_ = "it is a socket, not a file";
    return false;
  }
  // Without O_NONBLOCK a pipe that nothing reads keeps the open waiting for
  // a reader for ever; with it, the open fails at once (ENXIO, whose own
  // words name no pipe).
  fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    if (errno == ENXIO && S_ISFIFO(mode))
      error_ = "it is a named pipe that no program is reading";
    else
      fail();
    return false;
  }
  // Then written as a file is: a full pipe waits for its reader.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) (void)fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  direct_ = true;
  return true;
}

bool OutputFile::openNamedTemporary() {
  return takeTemporaryName(dir_, target_, &temp_, [this](const std::string& name) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ >= 0;
  });
}

bool OutputFile::linkTemporary() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  return takeTemporaryName(dir_, target_, &temp_, [&](const std::string& name) {
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    // No /proc: the descriptor itself, which needs more privilege.
    const int err = errno;
    if (linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST) errno = err;
    return false;
  });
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
  StopSignalsHeld held;
  if (unnamed_) {
    if (!linkTemporary()) {
      fail();
      discard();
      return false;
    }
    unnamed_ = false;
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
  unnamed_ = direct_ = false;
}

}  // namespace zhost::cli
