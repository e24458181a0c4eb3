// The program runner the tool tests rely on: arguments reach the program
// untouched, both streams and the exit status come back, and a program that
// cannot run says so instead of passing for one that printed nothing.

#include "tests/common/run_program.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

namespace {

TEST(RunProgram, ArgumentsArriveAsTheyAre) {
  // Quotes, spaces, shell variables and an empty argument: no shell reads them.
  const ztest::ProgramRun r = ztest::runProgram("printf", {"[%s]", "a b", "'q\"", "$HOME", "", "*", "x;y"});
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "[a b]['q\"][$HOME][][*][x;y]");
  EXPECT_EQ(r.err, "");
}

TEST(RunProgram, StreamsAndStatus) {
  struct Case {
    const char* script;
    ztest::Stderr how;
    int exitCode;
    int signal;
    const char* out;
    const char* err;
  } cases[] = {
      {"printf out; printf err >&2; exit 3", ztest::Stderr::kSeparate, 3, 0, "out", "err"},
      {"printf a; printf b >&2; printf c", ztest::Stderr::kMerged, 0, 0, "abc", ""},
      {"read line; echo \"[$line]\"", ztest::Stderr::kSeparate, 0, 0, "[]\n", ""},  // stdin is empty
      {"printf partial; kill -TERM $$", ztest::Stderr::kSeparate, -1, SIGTERM, "partial", ""},
  };
  for (const Case& c : cases) {
    const ztest::ProgramRun r = ztest::runProgram("sh", {"-c", c.script}, c.how);
    ASSERT_TRUE(r.started) << c.script;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.script;
    EXPECT_EQ(r.signal, c.signal) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
  }
}

// A child that fills one pipe while the runner waits on the other must not
// stall.
TEST(RunProgram, LargeOutputOnBothStreams) {
  const ztest::ProgramRun r =
      ztest::runProgram("sh", {"-c", "head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero; exit 5"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out.size(), 200000u);
  EXPECT_EQ(r.err.size(), 300000u);
}

TEST(RunProgram, AProgramThatCannotRun) {
  for (const char* exe : {"/no/such/program", "zarn-no-such-program-on-path"}) {
    const ztest::ProgramRun r = ztest::runProgram(exe, {});
    EXPECT_FALSE(r.started) << exe;
    EXPECT_EQ(r.exitCode, -1) << exe;
    EXPECT_NE(r.err.find(exe), std::string::npos) << r.err;
  }
}

}  // namespace
