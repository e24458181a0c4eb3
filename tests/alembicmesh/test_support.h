#pragma once
// Fixture paths of the Alembic mesh-file tests.

#include <sys/stat.h>

#include <string>

namespace alembictest {

inline std::string partsFile(const std::string& name) {
  return std::string(ZARN_FIXTURES_DIR) + "/alembic/parts/" + name;
}

inline bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace alembictest

// Skips the test when a fixture is absent.
#define REQUIRE_FIXTURE(path) \
  if (!alembictest::exists(path)) GTEST_SKIP() << "fixture missing: " << (path)
