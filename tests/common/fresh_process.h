#pragma once
// Some state is the process's by design (a generator seeded once, a variable
// read on first use, the preview budget). A test that checks its value at load
// must not depend on which tests ran before it in the same process: it runs the
// check in a child that starts this test binary anew. GoogleTest's threadsafe
// death-test style re-runs only the current test, up to the check, in a fresh
// process; the check passes when the child exits with 0.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ztest {

// check() runs in the fresh child and answers whether the state is as expected.
template <class Check>
void expectInFreshProcess(Check check, const char* what) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(check() ? 0 : 1), testing::ExitedWithCode(0), "") << what;
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace ztest
