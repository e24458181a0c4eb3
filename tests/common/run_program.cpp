#include "tests/common/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace ztest {

namespace {

// Both ends close on exec, so that a child started meanwhile by another
// thread does not hold them open; the child's own ends are duplicated onto
// its stdout and stderr, which keep theirs.
bool makePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads both pipes until the child has closed them; reading one at a time
// could stall a child that fills the other.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = errFd >= 0 ? 2 : 1;
  char buf[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// Starts exe like posix_spawnp with the given stdout and stderr, under
// limits: forked, so that the limits are set in the child before it runs.
// Only async-signal-safe calls after the fork (the parent may have threads).
int spawnLimited(pid_t* pid, const std::string& exe, int outFd, int errFd, char* const* argv,
                 const ProgramLimits& limits) {
  const pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(127);
    if (limits.cpuSeconds != 0) {
      // The soft limit sends SIGXCPU; the hard one, a second later, kills.
      const struct rlimit cpu = {limits.cpuSeconds, limits.cpuSeconds + 1};
      if (::setrlimit(RLIMIT_CPU, &cpu) != 0) ::_exit(127);
    }
    if (limits.addressSpaceBytes != 0) {
      const struct rlimit as = {limits.addressSpaceBytes, limits.addressSpaceBytes};
      if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(127);
    }
    if (limits.fileSizeBytes != 0) {
      const struct rlimit fsize = {limits.fileSizeBytes, limits.fileSizeBytes};
      struct sigaction byDefault = {};
      byDefault.sa_handler = SIG_DFL;
      if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0 || ::sigaction(SIGXFSZ, &byDefault, nullptr) != 0) ::_exit(127);
    }
    // Kept across the exec.
    if (limits.watchdogSeconds != 0) {
      struct sigaction byDefault = {};
      byDefault.sa_handler = SIG_DFL;
      if (::sigaction(SIGALRM, &byDefault, nullptr) != 0) ::_exit(127);
      ::alarm(limits.watchdogSeconds);
    }
    ::execve(exe.c_str(), argv, environ);
    ::_exit(127);
  }
  *pid = child;
  return 0;
}

}  // namespace

ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args, Stderr how,
                      const ProgramLimits& limits) {
  ProgramRun run;
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  const bool merged = how == Stderr::kMerged;
  if (!makePipe(outPipe) || (!merged && !makePipe(errPipe))) {
    run.err = std::string("cannot make a pipe: ") + std::strerror(errno);
    closeFd(outPipe[0]), closeFd(outPipe[1]);
    return run;
  }

  std::vector<std::string> argStore;
  argStore.reserve(args.size() + 1);
  argStore.push_back(exe);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = 0;
  if (limits.cpuSeconds != 0 || limits.addressSpaceBytes != 0 || limits.fileSizeBytes != 0 ||
      limits.watchdogSeconds != 0) {
    rc = spawnLimited(&pid, exe, outPipe[1], merged ? outPipe[1] : errPipe[1], argv.data(), limits);
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, merged ? outPipe[1] : errPipe[1], 2);
    rc = ::posix_spawnp(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  closeFd(outPipe[1]);
  closeFd(errPipe[1]);
  if (rc != 0) {
    closeFd(outPipe[0]);
    closeFd(errPipe[0]);
    run.err = "cannot run " + exe + ": " + std::strerror(rc);
    return run;
  }
  run.started = true;

  drain(outPipe[0], errPipe[0], run.out, run.err);
  closeFd(outPipe[0]);
  closeFd(errPipe[0]);

  int status = 0;
  struct rusage usage = {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return run;
  }
  run.peakKb = usage.ru_maxrss;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace ztest
