#pragma once
// Runs a function in a child process and reports how much it raised the
// child's peak memory: a test of a bound on memory that neither the rest of
// the test program's history nor a failure of the bound can spoil (the
// child may use what it likes; the parent only reads the figure).

#include "tests/common/sanitizers.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace ztest {

constexpr long kShadowFactor = kThreadSanitizer ? 8 : 1;
constexpr bool kPeakIsTheProgramsOwn = !kThreadSanitizer;

namespace detail {

// Runs setUp() and then f in a child process and returns what figure makes
// of the child's resource use before and after f, and in *ok whether f
// returned true there; -1 when the child did not end normally.
template <typename F, typename SetUp, typename Figure>
long inChild(F f, SetUp setUp, Figure figure, bool* ok) {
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
    setUp();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const bool result = f();
    getrusage(RUSAGE_SELF, &after);
    const long out[2] = {figure(before, after), result ? 1 : 0};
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

}  // namespace detail

// The peak resident memory (kB) that f added in a child process, and in *ok
// whether f returned true there; -1 when the child did not end normally.
// With limitKb, the child ends (abnormally) as soon as its resident memory
// passes that many kB: a regression fails the test instead of exhausting
// the machine (an address-space limit would not do under AddressSanitizer,
// which reserves terabytes). Under ThreadSanitizer the limit is
// kShadowFactor times that: its shadow memory is resident too, several
// times what the program touches, so a bound on memory is checked only
// without it (kPeakIsTheProgramsOwn).
template <typename F>
long childPeakGrowthKb(F f, bool* ok, long limitKb = 0) {
  const auto watch = [limitKb] {
    if (limitKb <= 0) return;
    std::thread([limitKb] {
      const long pageKb = sysconf(_SC_PAGESIZE) / 1024;
      for (;;) {
        long size = 0, resident = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = 0;
          std::fclose(statm);
        }
        if (resident * pageKb > limitKb * kShadowFactor) _exit(3);
        usleep(10000);
      }
    }).detach();
  };
  return detail::inChild(
      f, watch, [](const rusage& before, const rusage& after) { return after.ru_maxrss - before.ru_maxrss; }, ok);
}

// The minor page faults (pages the system had to give the child afresh)
// that f caused in a child process, and in *ok whether f returned true
// there; -1 when the child did not end normally. A count of what f made the
// system do, not of how long it took: it holds on a loaded machine.
template <typename F>
long childMinorFaults(F f, bool* ok) {
  return detail::inChild(
      f, [] {}, [](const rusage& before, const rusage& after) { return after.ru_minflt - before.ru_minflt; }, ok);
}

// The same, counted from after setUp() ran in the same child: f's own
// faults, without those of what it needs made first.
template <typename SetUp, typename F>
long childMinorFaults(SetUp setUp, F f, bool* ok) {
  return detail::inChild(
      f, setUp, [](const rusage& before, const rusage& after) { return after.ru_minflt - before.ru_minflt; }, ok);
}

}  // namespace ztest
