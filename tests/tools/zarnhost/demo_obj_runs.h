#pragma once
// Runs of "zarnhost demo --obj OUT" for the tests of what OUT takes: the
// state of a folder before and after, and runs that the test holds, stops
// or gives streams of its own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/zarnhost_run.h"
#include "tests/src/plugin_fixture.h"

extern char** environ;

namespace demotest {

inline const std::string kExample = std::string(ZARN_SOURCE_DIR) + "/examples/demo.scn";

inline std::string digest(const std::string& bytes) {
  if (bytes.size() <= 40) return bytes;
  return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(bytes));
}

inline std::vector<std::string> demoArgs(std::vector<std::string> args, const std::string& module = "") {
  args.insert(args.begin(), {"--plugin", module.empty() ? srctest::modulePath() : module, "demo"});
  return args;
}

inline ztest::ProgramRun demo(const std::vector<std::string>& args, const ztest::ProgramLimits& limits = {}) {
  return ztest::runProgram(ZARNHOST_EXE, demoArgs(args), ztest::Stderr::kMerged, limits);
}

// Each entry of a folder with what it holds: a short file's text, a longer
// one's size and digest, where a link leads, or that it is no file.
inline std::map<std::string, std::string> folderState(const std::string& dir) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink())
      state[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_regular_file())
      state[name] = digest(ztest::fileContents(entry.path().string()));
    else
      state[name] = "not a file";
  }
  return state;
}

inline std::string lastLine(const std::string& out) {
  const size_t end = out.size() && out.back() == '\n' ? out.size() - 1 : out.size();
  const size_t start = out.rfind('\n', end ? end - 1 : 0);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// The environment of a run on a file system without unnamed files: the
// library that makes it so, preloaded (the sanitizers' runtime, when the
// program has one, is then not the first library, which is as it should be).
inline std::vector<std::string> withoutUnnamedFiles() {
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  return {std::string("LD_PRELOAD=") + ZARN_NO_UNNAMED_FILES,
          "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
}

// The two kinds of file system the OBJ is tried on: with unnamed files,
// and without, where the OBJ has a hidden name from the start.
struct FileSystem {
  const char* what;
  std::vector<std::string> env;  // of the run
};
inline std::vector<FileSystem> fileSystems() {
  return {{"unnamed files", {}}, {"no unnamed files", withoutUnnamedFiles()}};
}

// The signals a run starts with at their defaults: those that end it.
inline std::vector<int> endingSignals() {
  std::vector<int> all = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXCPU,
                          SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) all.push_back(s);
  return all;
}

// A run of the demo with standard input from /dev/null, standard output
// and error on the descriptors given, the signals that end a process at
// their defaults but those set aside (ignored) and no core file; env is
// added to the environment.
inline pid_t spawnDemo(const std::vector<std::string>& args, int out, int err, const std::vector<std::string>& env = {},
                       const std::vector<int>& setAside = {}) {
  std::string script = "ulimit -c 0;";
  for (int s : setAside) script += " trap '' " + std::to_string(s) + ";";
  std::vector<std::string> store = {"/bin/sh", "-c", script + " exec \"$@\"", "sh", ZARNHOST_EXE};
  for (const std::string& a : demoArgs(args)) store.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& mine : env)
      replaced = replaced || entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
    if (!replaced) envStore.push_back(entry);
  }
  envStore.insert(envStore.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t byDefault;
  sigemptyset(&byDefault);
  for (int s : endingSignals()) sigaddset(&byDefault, s);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &byDefault);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", &actions, &attr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

inline std::string readAll(int fd) {
  std::string text;
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

// A run of the demo whose standard output and error go to a pipe that is
// read only when the test lets it: once the pipe is full the run waits
// there, so it cannot end by itself before.
struct HeldRun {
  pid_t pid = -1;
  int out = -1;
};

inline HeldRun startHeld(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                         const std::vector<int>& setAside = {}) {
  HeldRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  run.pid = spawnDemo(args, fds[1], fds[1], env, setAside);
  ::close(fds[1]);
  run.out = fds[0];
  return run;
}

// Whether the process has a file of dir open (by a name, or one it has not
// named yet).
inline bool holdsFileIn(pid_t pid, const std::string& dir) {
  std::error_code ec;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind(dir + "/", 0) == 0) return true;
  }
  return false;
}

// Waits until the held run writes a file of dir; false when it ended first.
inline bool waitUntilWritingIn(const HeldRun& run, const std::string& dir) {
  int status = 0;
  while (::waitpid(run.pid, &status, WNOHANG) == 0) {
    if (holdsFileIn(run.pid, dir)) return true;
    ::usleep(1000);
  }
  return false;
}

}  // namespace demotest
