// The zarnhost command line with the built plug-in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/src/plugin_fixture.h"

namespace {

struct CliRun {
  int exitCode;
  std::string out;  // stdout and stderr together
};

CliRun zarnhost(const std::string& args) {
  std::string cmd = std::string("'") + ZARNHOST_EXE + "' " + args + " 2>&1";
  CliRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string withPlugin(const std::string& rest) {
  return std::string("--plugin '") + srctest::modulePath() + "' " + rest;
}

}  // namespace

TEST(ZarnhostCliTest, ListShowsTheRegistrationsAndUnloads) {
  CliRun r = zarnhost(withPlugin("list"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  for (const char* text :
       {"MApiVersion 201414", "node types:\n  ZarnScene\n", "transforms:\n  ZarnSceneCameraTransform\n",
        "commands:\n  ksq_zarnscene_reload\n", "unloaded\n"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n---\n" << r.out;
}

TEST(ZarnhostCliTest, ExitCodesTellUsageFromFailure) {
  struct Case {
    std::string args;
    int exitCode;
  } cases[] = {
      {withPlugin("command ksq_zarnscene_reload -p a.scn -sf 1 -fc 3"), 0},
      {withPlugin("command ksq_zarnscene_reload -bogus 1"), 1},
      {"--plugin /nonexistent/ZarnSceneForMaya.so list", 1},
      {withPlugin("frobnicate"), 2},
      {withPlugin("list extra"), 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    CliRun r = zarnhost(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n---\n" << r.out;
  }
}
