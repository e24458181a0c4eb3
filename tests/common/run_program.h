#pragma once
// Runs a program as a child process and collects what it says. The arguments
// go to the program as they are: no shell reads them, so paths need no
// quoting. The child inherits the environment (the sanitizer options of a
// test run reach it too) and reads an empty stdin.

#include <string>
#include <vector>

namespace ztest {

enum class Stderr {
  kSeparate,  // stderr in ProgramRun::err
  kMerged,    // stderr into ProgramRun::out, interleaved as written (2>&1)
};

struct ProgramRun {
  bool started = false;  // false: the program could not be run at all (see err)
  int exitCode = -1;     // the exit status; -1 when it did not exit by itself
  int signal = 0;        // the signal that ended it; 0 when it exited
  long peakKb = 0;       // its largest resident size, in kB
  std::string out;
  std::string err;
};

// Resource limits of the child; 0 leaves one as it is. A program past its
// processor time gets SIGXCPU (then SIGKILL), one past its address space
// fails to allocate: a runaway ends as a failed run instead of taking the
// machine. Sanitizer builds reserve terabytes of address space up front, so
// compare ProgramRun::peakKb there instead of limiting it. A program that
// writes past its file size gets SIGXFSZ, at that signal's default whatever
// the test inherited, unless it changes it itself. A program still running
// after watchdogSeconds gets SIGALRM (at its default, it ends): a guard
// against a hang that would stall the test, far above what any run takes,
// never a measure of time.
struct ProgramLimits {
  unsigned cpuSeconds = 0;
  unsigned long long addressSpaceBytes = 0;
  unsigned long long fileSizeBytes = 0;
  unsigned watchdogSeconds = 0;
};

// exe is a path, or a bare name looked up in PATH (a path only under limits).
ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args, Stderr how = Stderr::kSeparate,
                      const ProgramLimits& limits = ProgramLimits());

}  // namespace ztest
