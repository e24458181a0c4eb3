#pragma once
// Scratch folders and scene files for the scene tests: each test process
// gets folders of its own, so tests may run side by side.

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace scenetest {

// A fresh folder below the build tree named after the running test.
inline std::string scratchDir(const std::string& sub = "") {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = std::string(ZARN_BINARY_DIR) + "/scene_scratch/" + info->test_suite_name() + "." + info->name() +
                    "." + std::to_string(getpid());
  if (!sub.empty()) dir += "/" + sub;
  std::string cmd = "mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot make " << dir;
  return dir;
}

// Writes a file (the fake parser only needs it to exist) and returns its path.
inline std::string writeFile(const std::string& dir, const std::string& name, const std::string& text = "// scene\n") {
  std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    ADD_FAILURE() << "cannot write " << path;
    return path;
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

}  // namespace scenetest
