// Benchmark inputs: a file the user names is only read, and a generated copy
// never replaces a file it did not write.

#include "tests/common/generated_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

const char kVar[] = "ZTEST_GENERATED_INPUT_FILE";
const char kHeader[] = "// test scene\n";

// Sets or clears the variable for the life of the object.
class EnvVar {
 public:
  explicit EnvVar(const char* value) {
    const char* was = std::getenv(kVar);
    had_ = was != nullptr;
    if (had_) was_ = was;
    if (value)
      ::setenv(kVar, value, 1);
    else
      ::unsetenv(kVar);
  }
  ~EnvVar() {
    if (had_)
      ::setenv(kVar, was_.c_str(), 1);
    else
      ::unsetenv(kVar);
  }

 private:
  bool had_;
  std::string was_;
};

// A generator that counts its calls.
struct Generator {
  int calls = 0;
  ztest::GenerateInput fn() {
    return [this](const std::string& path) -> int64_t {
      ++calls;
      return ztest::writeFile(path, text()) ? static_cast<int64_t>(text().size()) : -1;
    };
  }
  static std::string text() { return std::string(kHeader) + "Node n { }\n"; }
};

TEST(GeneratedInput, TheUsersFileIsReadAndNeverWritten) {
  ztest::TempDir dir;
  Generator generate;
  // A small file of the user's, and one that is missing: neither is written.
  const std::string mine = dir.file("mine.scn"), missing = dir.file("missing.scn");
  ASSERT_TRUE(ztest::writeFile(mine, "Node n { }\n"));
  for (const std::string& named : {mine, missing}) {
    EnvVar env(named.c_str());
    int64_t size = 0;
    EXPECT_EQ(ztest::prepareInput(kVar, dir.file("cache.scn"), kHeader, 1 << 20, generate.fn(), &size), named);
    EXPECT_EQ(size, named == mine ? 11 : -1);
  }
  EXPECT_EQ(generate.calls, 0);
  EXPECT_EQ(ztest::fileContents(mine), "Node n { }\n");
  EXPECT_EQ(ztest::fileSize(missing), -1);
  EXPECT_EQ(ztest::fileSize(dir.file("cache.scn")), -1);
}

TEST(GeneratedInput, ACopyIsGeneratedOnceAndReused) {
  ztest::TempDir dir;
  EnvVar env(nullptr);
  const std::string cache = dir.file("cache.scn");
  Generator generate;
  int64_t size = 0;
  EXPECT_EQ(ztest::prepareInput(kVar, cache, kHeader, 1, generate.fn(), &size), cache);
  EXPECT_EQ(size, static_cast<int64_t>(Generator::text().size()));
  EXPECT_EQ(ztest::prepareInput(kVar, cache, kHeader, 1, generate.fn(), &size), cache);
  EXPECT_EQ(generate.calls, 1);
  EXPECT_EQ(ztest::fileContents(cache), Generator::text());
}

TEST(GeneratedInput, AFileAtTheCachePathThatIsNoCopyIsLeftAlone) {
  ztest::TempDir dir;
  EnvVar env(nullptr);
  const std::string cache = dir.file("cache.scn");
  Generator generate;
  // Not a copy by its first line, or too small to be a whole one.
  for (const std::string& theirs : {std::string("someone's notes\n"), std::string(kHeader)}) {
    ASSERT_TRUE(ztest::writeFile(cache, theirs));
    int64_t size = 0;
    const std::string used = ztest::prepareInput(kVar, cache, kHeader, 20, generate.fn(), &size);
    EXPECT_NE(used, cache);
    EXPECT_GT(size, 0);
    EXPECT_EQ(ztest::fileContents(used), Generator::text());
    EXPECT_EQ(ztest::fileContents(cache), theirs);
  }
}

}  // namespace
