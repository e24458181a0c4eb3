#include "tools/zarnhost/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tools/common/write_all.h"

namespace zhost::cli {

namespace {

// The signals whose default ends the process: a run stopped by any of
// them (from a terminal, a job manager, a limit: SIGXCPU at ulimit -t,
// timers, a reader that went away) must leave no file beside the target.
// SIGKILL and SIGSTOP cannot be caught. SIGXFSZ is among them, though the
// tools set it aside (tools/common/file_size_limit.h), and so it stays.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Calls f with each of those signals, the real-time ones too (their
// default ends the process as well).
template <class F>
void forEachEndingSignal(F f) {
  for (int s : kEndingSignals) f(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

sigset_t endingSignals() {
  sigset_t all;
  sigemptyset(&all);
  forEachEndingSignal([&all](int s) { sigaddset(&all, s); });
  return all;
}

// Those signals held back in this thread: one that comes meanwhile takes
// effect when they are let go.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    const sigset_t all = endingSignals();
    held_ = pthread_sigmask(SIG_BLOCK, &all, &previous_) == 0;
  }
  ~EndingSignalsHeld() {
    if (held_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
  bool held_ = false;
};

// The hidden name the text has, for the handlers: the folder's descriptor
// while a hidden file may be there (set before the file is made or linked,
// so that a signal in any thread meanwhile removes it), else -1.
std::atomic<int> g_hiddenDir{-1};
char g_hiddenName[NAME_MAX + 1];

void setHiddenName(int dir, const std::string& name) {
  g_hiddenDir = -1;
  std::snprintf(g_hiddenName, sizeof g_hiddenName, "%s", name.c_str());
  g_hiddenDir = dir;
}

// SIGPIPE while a file is open: noted, so that a write to a reader that
// went away fails as a write (EPIPE), and the run drops its file before it
// ends by that signal.
volatile sig_atomic_t g_pipeSignalled = 0;

void notePipe(int) { g_pipeSignalled = 1; }

// Any other: the hidden name goes, and the run ends by the signal at its
// default, as it would have without the file.
void removeHiddenAndEnd(int sig) {
  const int dir = g_hiddenDir;
  if (dir >= 0) (void)unlinkat(dir, g_hiddenName, 0);
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  (void)sigaction(sig, &byDefault, nullptr);
  // Held until this handler returns, then taken at its default.
  (void)raise(sig);
}

// What each signal did before it was caught, to be put back.
struct sigaction g_before[_NSIG];
bool g_caught[_NSIG];

// Handlers, not SIG_IGN, so that the programs the run starts get each
// signal at its default; a signal the user or the shell set aside (nohup)
// or one another handler answers (a sanitizer's) stays as it is.
void catchEndingSignals() {
  forEachEndingSignal([](int s) {
    g_caught[s] = false;
    struct sigaction now;
    if (sigaction(s, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) return;
    struct sigaction caught = {};
    caught.sa_handler = s == SIGPIPE ? notePipe : removeHiddenAndEnd;
    sigemptyset(&caught.sa_mask);
    g_caught[s] = sigaction(s, &caught, &g_before[s]) == 0;
  });
}

// What each signal did before, where it is still ours: a handler that
// the plug-in or a library put in its place meanwhile stays.
void releaseEndingSignals() {
  g_hiddenDir = -1;
  forEachEndingSignal([](int s) {
    struct sigaction now;
    if (g_caught[s] && sigaction(s, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
        (now.sa_handler == notePipe || now.sa_handler == removeHiddenAndEnd))
      (void)sigaction(s, &g_before[s], nullptr);
    g_caught[s] = false;
  });
}

// The name the links from path lead to: the name itself when it is no
// link, or the name the last link gives, whether or not a file has it.
std::string followLinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char to[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), to, sizeof to - 1);
    if (n <= 0) return at;
    const std::string next(to, static_cast<size_t>(n));
    const size_t slash = at.find_last_of('/');
    at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
  }
  return at;  // a loop: the open says so
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::pipeSignalled() { return g_pipeSignalled != 0; }

bool OutputFile::open(const std::string& target) {
  discard();
  error_.clear();
  target_ = target;
  // Before anything is made: a signal that comes once the file has a name
  // must find its handler.
  catchEndingSignals();
  signalsCaught_ = true;
  struct stat st;
  // The name as the kernel follows it: /dev/stdout and /proc/self/fd/N lead
  // to the process's own descriptors, whose files may have no name to follow.
  const bool exists = stat(target.c_str(), &st) == 0;
  bool opened;
  if (exists && writeThroughStream(target, st)) {
    opened = fd_ >= 0;
  } else if (exists && !S_ISREG(st.st_mode)) {
    opened = openPipeOrDevice(st.st_mode);
  } else {
    // A link keeps being a link: the file it names is the one replaced or made.
    target_ = followLinks(target);
    const bool there = lstat(target_.c_str(), &st) == 0;
    opened = openInFolder(there ? &st : nullptr);
  }
  if (!opened) {
    const std::string why = error_;
    discard();
    error_ = why;
  }
  return opened;
}

namespace {

// The descriptor a name such as /proc/self/fd/N or /dev/fd/N gives by its
// number, or -1.
int namedDescriptor(const std::string& target) {
  const std::string heads[] = {"/proc/self/fd/", "/dev/fd/", "/proc/" + std::to_string(getpid()) + "/fd/"};
  for (const std::string& head : heads) {
    if (target.compare(0, head.size(), head) != 0 || target.size() == head.size()) continue;
    char* end = nullptr;
    const long fd = std::strtol(target.c_str() + head.size(), &end, 10);
    if (*end == '\0' && target[head.size()] >= '0' && target[head.size()] <= '9' && fd <= INT_MAX)
      return static_cast<int>(fd);
  }
  return -1;
}

}  // namespace

bool OutputFile::writeThroughStream(const std::string& target, const struct stat& st) {
  auto sameFile = [&](int fd) {
    struct stat open;
    const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(fd, &open) == 0 && open.st_dev == st.st_dev &&
           open.st_ino == st.st_ino;
  };
  // Standard output and error by any name of their files; another
  // descriptor the process was given only by its own name: one left open by
  // the program that started the run may stand anywhere in its file.
  int found = -1;
  for (int fd : {STDOUT_FILENO, STDERR_FILENO, namedDescriptor(target)})
    if (found < 0 && sameFile(fd)) found = fd;
  if (found < 0) return false;
  // The stream's own open file: where it stands, appending when it was
  // opened to append.
  fd_ = fcntl(found, F_DUPFD_CLOEXEC, 3);
  if (fd_ < 0) fail();
  direct_ = stream_ = fd_ >= 0;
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

bool OutputFile::openInFolder(const struct stat* existing) {
  const size_t slash = target_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : slash == 0 ? "/" : target_.substr(0, slash);
  name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (name_.empty() || name_ == "." || name_ == "..") {
    errno = EISDIR;
    fail();
    return false;
  }
  if (!folder.empty()) {
    folder_ = folder;
  } else if (char* here = getcwd(nullptr, 0)) {
    folder_ = here;
    std::free(here);
  } else {
    folder_ = ".";
  }
  auto folderRefuses = [this]() {
    error_ = std::string("no file can be made in its folder ") + folder_ + ": " + std::strerror(errno);
    return false;
  };
  // Held open: the links that led here may be re-pointed while the run goes on.
  folderPath_ = folder.empty() ? "." : folder;
  dirFd_ = ::open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return folderRefuses();
  // Before any frame is computed: a name the folder cannot hold fails only
  // at the rename.
  const long nameMax = fpathconf(dirFd_, _PC_NAME_MAX);
  nameMax_ = nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX;
  if (name_.size() > nameMax_) {
    errno = ENAMETOOLONG;
    fail();
    return false;
  }
  if (existing && S_ISLNK(existing->st_mode)) {
    errno = ELOOP;  // links that lead to each other
    fail();
    return false;
  }
  // In the target's folder, on its file system, so that the rename is one
  // step; without a name until then, so that the kernel drops it with the
  // process however that ends. 0666: the process's umask decides, as for
  // any file the tool makes.
  fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  unnamed_ = fd_ >= 0;
  // A file system without unnamed files (EOPNOTSUPP; a kernel that does not
  // know them takes the folder for the file, EISDIR): a hidden file beside
  // the target, removed on every failure and by the stop signals, though a
  // SIGKILL leaves it.
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) openNamedTemporary();
  if (fd_ < 0) return folderRefuses();
  // A file replaced keeps its permissions.
  if (existing) (void)fchmod(fd_, existing->st_mode & 07777);
  return true;
}

// A hidden name beside the target, within the longest name its folder
// takes: the target's name is cut short where it would not fit (at a
// character's first byte).
std::string OutputFile::hiddenName(int attempt) const {
  const std::string tail = ".zarnhost-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
  const size_t room = nameMax_ > tail.size() + 1 ? nameMax_ - tail.size() - 1 : 0;
  size_t keep = name_.size() < room ? name_.size() : room;
  while (keep > 0 && keep < name_.size() && (static_cast<unsigned char>(name_[keep]) & 0xC0) == 0x80) --keep;
  return "." + name_.substr(0, keep) + tail;
}

bool OutputFile::openNamedTemporary() {
  EndingSignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = hiddenName(attempt);
    setHiddenName(dirFd_, name);
    fd_ = ::openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  const int err = errno;
  g_hiddenDir = -1;
  errno = err;
  return false;
}

bool OutputFile::linkTemporary() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = hiddenName(attempt);
    setHiddenName(dirFd_, name);
    int done = linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW);
    if (done != 0 && errno == ENOENT) {
      // No /proc: the descriptor itself, which needs more privilege.
      const int err = errno;
      done = linkat(fd_, "", dirFd_, name.c_str(), AT_EMPTY_PATH);
      if (done != 0 && errno != EEXIST) errno = err;
    }
    if (done == 0) {
      temp_ = name;
      return true;
    }
    if (errno != EEXIST) break;
  }
  const int err = errno;
  g_hiddenDir = -1;
  errno = err;
  return false;
}

bool OutputFile::replaces(struct stat* st) const {
  if (stream_) return fd_ >= 0 && fstat(fd_, st) == 0 && S_ISREG(st->st_mode);
  return !direct_ && dirFd_ >= 0 && fstatat(dirFd_, name_.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

void OutputFile::write(const char* data, size_t size) {
  if (fd_ < 0 || !error_.empty()) return;
  // What was printed so far comes first: the two may share a file (the
  // stream itself, a terminal by another name).
  if (direct_) {
    std::cout.flush();
    std::fflush(stdout);
  }
  if (ztools::writeAll(fd_, data, size) < size) fail();
}

void OutputFile::refuse(const std::string& why) {
  if (error_.empty()) error_ = why;
}

bool OutputFile::finishWriting() {
  if (fd_ < 0 || !error_.empty()) return false;
  if (!direct_) {
    // The name the user gave still leads to the folder held.
    struct stat named, held;
    if (stat(folderPath_.c_str(), &named) != 0 || fstat(dirFd_, &held) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
      error_ = "its folder " + folder_ + " was moved or replaced while the run went on";
      return false;
    }
  }
  // A file system may report a failed write only at the close (NFS, for
  // one): a file with a name is closed, one without is asked through a
  // duplicate, as its descriptor is what gives it a name.
  if (unnamed_) {
    const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    if (copy < 0 || ::close(copy) != 0) {
      fail();
      return false;
    }
    return true;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    fail();
    return false;
  }
  return true;
}

bool OutputFile::commit() {
  if (!error_.empty() || (unnamed_ && fd_ < 0)) {
    discard();
    return false;
  }
  // Between the hidden name and the target's, the ending signals wait in
  // this thread; in another, their handler removes the hidden name.
  EndingSignalsHeld held;
  if (unnamed_) {
    if (!linkTemporary()) {
      fail();
      discard();
      return false;
    }
    unnamed_ = false;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      fail();
      discard();
      return false;
    }
  }
  if (!temp_.empty()) {
    if (renameat(dirFd_, temp_.c_str(), dirFd_, name_.c_str()) != 0) {
      fail();
      discard();
      return false;
    }
    g_hiddenDir = -1;
    temp_.clear();
  }
  discard();  // nothing left to drop: lets go of the folder and the signals
  return true;
}

void OutputFile::fail() {
  if (error_.empty()) error_ = std::strerror(errno);
}

void OutputFile::discard() {
  EndingSignalsHeld held;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlinkat(dirFd_, temp_.c_str(), 0);
  temp_.clear();
  if (signalsCaught_) releaseEndingSignals();
  signalsCaught_ = false;
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
  unnamed_ = direct_ = stream_ = false;
}

}  // namespace zhost::cli
