/*
 * Checks the environment wrappers: setEnv, putEnv and getEnv on test-only names, the rejection of
 * empty or malformed names, and that a reader racing a writer sees only whole values. A null value
 * to setEnv and an empty value to putEnv both remove the variable.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

TEST(PlatformEnvironment, SetGetRemove) {
  std::string v = "untouched";
  // A failed lookup leaves the output string untouched.
  EXPECT_FALSE(zplat::getEnv("ZARN_TEST_ENV_A", &v));
  EXPECT_EQ(v, "untouched");
  ASSERT_EQ(zplat::setEnv("ZARN_TEST_ENV_A", "one"), 0);
  ASSERT_TRUE(zplat::getEnv("ZARN_TEST_ENV_A", &v));
  EXPECT_EQ(v, "one");
  ASSERT_EQ(zplat::setEnv("ZARN_TEST_ENV_A", ""), 0);  // empty but set
  ASSERT_TRUE(zplat::getEnv("ZARN_TEST_ENV_A", &v));
  EXPECT_EQ(v, "");
  // A null value removes the variable instead of setting it empty.
  ASSERT_EQ(zplat::setEnv("ZARN_TEST_ENV_A", nullptr), 0);
  EXPECT_FALSE(zplat::getEnv("ZARN_TEST_ENV_A", &v));
}

TEST(PlatformEnvironment, PutEnvForms) {
  struct Case {
    const char* text;
    int rc;
    bool set;
    const char* value;
  } cases[] = {
      {"ZARN_TEST_ENV_B=x=y", 0, true, "x=y"},  // the first '=' splits
      {"ZARN_TEST_ENV_B=", 0, false, ""},       // empty value removes
      {"=value", -1, false, ""},
      {"NO_EQUALS_SIGN", -1, false, ""},
      {nullptr, -1, false, ""},
  };
  // The cases run in order on one variable, so the rows after the second find it already removed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(zplat::putEnv(c.text), c.rc);
    std::string v;
    EXPECT_EQ(zplat::getEnv("ZARN_TEST_ENV_B", &v), c.set);
    if (c.set) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(PlatformEnvironment, BadNames) {
  EXPECT_EQ(zplat::setEnv(nullptr, "x"), -1);
  EXPECT_EQ(zplat::setEnv("", "x"), -1);
  EXPECT_EQ(zplat::setEnv("A=B", "x"), -1);
  EXPECT_FALSE(zplat::getEnv(nullptr, nullptr));
  EXPECT_FALSE(zplat::getEnv("", nullptr));
}

// Readers and writers on several threads: every read sees a whole value.
TEST(PlatformEnvironment, ConcurrentReadersSeeWholeValues) {
  const std::string a(200, 'a'), b(300, 'b');
  zplat::setEnv("ZARN_TEST_ENV_C", a.c_str());
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) zplat::setEnv("ZARN_TEST_ENV_C", (i & 1) ? a.c_str() : b.c_str());
  });
  bool ok = true;
  std::thread reader([&] {
    for (int i = 0; i < 2000; ++i) {
      std::string v;
      // Any result other than exactly a or exactly b means a read saw a value while it was being
      // replaced.
      if (!zplat::getEnv("ZARN_TEST_ENV_C", &v) || (v != a && v != b)) ok = false;
    }
  });
  writer.join();
  reader.join();
  EXPECT_TRUE(ok);
}

}  // namespace
