#pragma once
// Runs the built zarnhost. Test folders that use it define ZARNHOST_EXE (the
// path of the built program) in their CMake and build zarnhost first.

#include <string>
#include <vector>

#include "tests/common/run_program.h"

#ifndef ZARNHOST_EXE
#error "ZARNHOST_EXE names the built zarnhost; define it for the tests that run it"
#endif

namespace ztest {

// stdout and stderr come together in out, in the order zarnhost wrote them.
inline ProgramRun runZarnhost(const std::vector<std::string>& args) {
  return runProgram(ZARNHOST_EXE, args, Stderr::kMerged);
}

}  // namespace ztest
