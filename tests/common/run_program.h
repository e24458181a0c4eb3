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
  std::string out;
  std::string err;
};

// exe is a path, or a bare name looked up in PATH.
ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args, Stderr how = Stderr::kSeparate);

}  // namespace ztest
