#pragma once
// Scratch folders and scene files for the scene tests: each test process
// gets folders of its own, so tests may run side by side.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/common/files.h"

namespace scenetest {

// A fresh folder below the build tree named after the running test.
inline std::string scratchDir(const std::string& sub = "") {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string dir = std::string(ZARN_BINARY_DIR) + "/scene_scratch/" + info->test_suite_name() + "." + info->name() +
                    "." + std::to_string(getpid());
  if (!sub.empty()) dir += "/" + sub;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) ADD_FAILURE() << "cannot make " << dir << ": " << ec.message();
  return dir;
}

// Writes a file (the fake parser only needs it to exist) and returns its path.
inline std::string writeFile(const std::string& dir, const std::string& name, const std::string& text = "// scene\n") {
  std::string path = dir + "/" + name;
  if (!ztest::writeFile(path, text)) ADD_FAILURE() << "cannot write " << path;
  return path;
}

}  // namespace scenetest
