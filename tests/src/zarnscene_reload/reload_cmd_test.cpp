// The "ksq_zarnscene_reload" command's syntax.
#include <gtest/gtest.h>

#include "tests/src/plugin_fixture.h"

using ReloadCommandTest = srctest::ModuleTest;

// Accepts the optional flags -p/-path with a path, -sf/-startFrame and -fc/-frameCount with
// integers (-1 included); refuses a non-integer, a flag missing its value, an unknown flag and a
// bare path with no flag.
TEST_F(ReloadCommandTest, AcceptsItsFlagsAndRefusesOthers) {
  struct Case {
    const char* line;
    bool ok;
  } cases[] = {
      {"ksq_zarnscene_reload", true},
      {"ksq_zarnscene_reload -p a.scn -sf 1 -fc 100", true},
      {"ksq_zarnscene_reload -path a.scn -startFrame 10 -frameCount 5", true},
      {"ksq_zarnscene_reload -fc -1", true},
      {"ksq_zarnscene_reload -sf 1.5", false},
      {"ksq_zarnscene_reload -fc", false},
      {"ksq_zarnscene_reload -frames 3", false},
      {"ksq_zarnscene_reload a.scn", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(host.runCommandLine(c.line)), c.ok) << c.line;
}
