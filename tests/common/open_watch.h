#pragma once
// Counts the opens of one file by every process (the test's own, a tool it
// runs, the HDF5 server), whatever the name or descriptor link it is opened
// by: the kernel's inotify reports each open of the watched file, the same
// in a sanitizer build, with no tracer (strace, ptrace) that a container may
// forbid and no preloaded library that a sanitizer's runtime would contend
// with.
//
// inotify merges an event into the one queued just before it when both are
// alike, so that two opens in a row would count as one: the file's folder is
// watched too, and each open of the file by a name in that folder queues an
// event of each watch, the two alternating. Open the file only by names in
// its folder (or by /proc/self/fd, which reaches the same entry).

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ztest {

class OpenWatch {
 public:
  // Starts counting the opens of path, whose folder is folder.
  OpenWatch(const std::string& folder, const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
      why_ = std::string("inotify_init1: ") + std::strerror(errno);
      return;
    }
    folderWatch_ = inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    fileWatch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    if (folderWatch_ < 0 || fileWatch_ < 0) why_ = "inotify_add_watch " + path + ": " + std::strerror(errno);
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Empty when the watch stands; else why the system refused it (a test
  // skips then: a limit of inotify instances, a file system without it).
  const std::string& whyNot() const { return why_; }

  // The opens since the watch began, -1 when events were lost (the queue
  // overflowed). Every open that has returned is counted: the kernel queues
  // the event before the open returns.
  int opens() {
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
        if (e->mask & IN_Q_OVERFLOW) lost_ = true;
        if (e->wd == fileWatch_ && (e->mask & IN_OPEN)) ++opens_;
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      }
    }
    return lost_ ? -1 : opens_;
  }

 private:
  int fd_ = -1;
  int folderWatch_ = -1;
  int fileWatch_ = -1;
  int opens_ = 0;
  bool lost_ = false;
  std::string why_;
};

}  // namespace ztest
