#pragma once
// Running a piece of a test in a forked child to learn how much memory it
// takes at its peak, optionally under a limit of the child's address space,
// so that a regression fails the test instead of exhausting the machine.
// The child should not use worker threads the parent started: they do not
// exist in it.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace zarntest {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The process's address space now, in bytes (0 when unknown).
inline size_t addressSpaceBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0;
  const int read = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return read == 1 && pageSize > 0 ? pages * static_cast<size_t>(pageSize) : 0;
}

// Peak memory (kB) that running f in a child process adds, and whether f
// returned true there; -1 when the child did not end normally. With
// extraAddressSpace, the child may map at most that many bytes beyond what
// it holds when f starts (not under AddressSanitizer, whose shadow memory
// is reserved up front: there only the peak tells).
template <typename F>
long childPeakGrowthKb(F f, bool* ok, size_t extraAddressSpace = 0) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    if (extraAddressSpace && !kAddressSanitizer) {
      const rlimit limit{addressSpaceBytes() + extraAddressSpace, addressSpaceBytes() + extraAddressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    }
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const bool result = f();
    getrusage(RUSAGE_SELF, &after);
    const long out[2] = {after.ru_maxrss - before.ru_maxrss, result ? 1 : 0};
    const ssize_t written = write(fds[1], out, sizeof out);
    _exit(written == static_cast<ssize_t>(sizeof out) ? 0 : 1);
  }
  close(fds[1]);
  long in[2] = {-1, 0};
  const ssize_t got = read(fds[0], in, sizeof in);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != static_cast<ssize_t>(sizeof in) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  *ok = in[1] != 0;
  return in[0];
}

}  // namespace zarntest
