#include "base/char_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/environment.h"

using ZUtils::CharString;

namespace {

TEST(CharString, NullAndEmptyStayDistinct) {
  CharString none(static_cast<const char*>(nullptr));
  CharString blank("");
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(blank.empty());
  EXPECT_EQ(none.ptr(), nullptr);
  ASSERT_NE(blank.ptr(), nullptr);
  EXPECT_EQ(blank.ptr()[0], '\0');
  // Both read as "" where a text must be printed or copied.
  EXPECT_STREQ(none.text(), "");
  EXPECT_STREQ(blank.text(), "");
  EXPECT_STREQ(CharString("abc").text(), "abc");

  EXPECT_TRUE(none.equals(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(blank.equals(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(none.equals(""));
  EXPECT_TRUE(blank.equals(""));

  EXPECT_TRUE(CharString::less(none, blank));
  EXPECT_FALSE(CharString::less(blank, none));
  EXPECT_FALSE(CharString::less(none, none));
  EXPECT_FALSE(CharString::less(blank, blank));
  EXPECT_TRUE(CharString::less(blank, CharString("a")));
}

TEST(CharString, LessComparesSignedBytes) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"abc", "abd", true},
      {"abd", "abc", false},
      {"ab", "abc", true},
      {"abc", "ab", false},
      {"\xC3\xA9", "a", true},  // high bytes sort before ASCII
      {"a", "\xC3\xA9", false},
      {"same", "same", false},
      {"", "\xC3\xA9", true},  // a prefix sorts first, even before
                               // high bytes
      {"ab", "ab\xC3", true},
      {"ab\xC3", "ab", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_EQ(CharString::less(CharString(c.a), CharString(c.b)), c.less);
  }
}

TEST(CharString, CopySharesAndWritesCopyOnWrite) {
  CharString a("base");
  CharString b(a);
  EXPECT_EQ(a.ptr(), b.ptr());
  EXPECT_EQ(a.refCount(), 2);
  b += "-more";
  EXPECT_STREQ(a.ptr(), "base");
  EXPECT_STREQ(b.ptr(), "base-more");
  EXPECT_EQ(a.refCount(), 1);
  EXPECT_EQ(b.refCount(), 1);

  CharString c(a);
  char* w = c.writablePtr();
  w[0] = 'B';
  EXPECT_STREQ(a.ptr(), "base");
  EXPECT_STREQ(c.ptr(), "Base");
  EXPECT_EQ(CharString().writablePtr(), nullptr);
}

TEST(CharString, AssignmentSharesAndReleases) {
  CharString a("x"), b("y");
  const ZUtils::CharStringBuf* bb = b.buffer();
  a = b;
  EXPECT_EQ(a.buffer(), bb);
  EXPECT_EQ(b.refCount(), 2);
  const CharString& same = a;
  a = same;  // same buffer: nothing happens
  EXPECT_EQ(b.refCount(), 2);
  a = static_cast<const char*>(nullptr);
  EXPECT_EQ(a.ptr(), nullptr);
  EXPECT_EQ(b.refCount(), 1);
}

TEST(CharString, SetCases) {
  struct Case {
    const char* s;
    int n;
    const char* expect;  // null: no buffer
  } cases[] = {
      {"abcdef", 3, "abc"}, {"ab", 5, "ab"}, {"abc", 0, nullptr}, {nullptr, 5, nullptr}, {"abc", -2, nullptr},
  };
  for (const Case& c : cases) {
    CharString s("previous");
    s.set(c.s, c.n);
    CharString t(c.s, c.n);
    if (c.expect) {
      EXPECT_STREQ(s.ptr(), c.expect);
      EXPECT_STREQ(t.ptr(), c.expect);
    } else {
      EXPECT_EQ(s.ptr(), nullptr);
      EXPECT_EQ(t.ptr(), nullptr);
    }
  }
}

TEST(CharString, ResizeCases) {
  struct Case {
    const char* start;
    int n;
    char fill;
    const char* expect;
  } cases[] = {
      {"ab", 5, 'x', "abxxx"},  {"ab", 5, 0, "ab"},     {"abc", 1, 'x', "a"},
      {"abc", 0, 'x', nullptr}, {"abc", 3, 'x', "abc"}, {nullptr, 3, 'z', "zzz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start ? c.start : "(null)");
    CharString s(c.start);
    CharString shared(s);  // resizing must not touch the other holder
    s.resize(c.n, c.fill);
    if (c.expect) {
      EXPECT_STREQ(s.ptr(), c.expect);
    } else {
      EXPECT_EQ(s.ptr(), nullptr);
    }
    if (c.start) {
      EXPECT_STREQ(shared.ptr(), c.start);
    }
  }
  // Growing with fill 0 makes room that can be written in place.
  CharString s("ab");
  s.resize(6, 0);
  char* w = s.writablePtr();
  std::strcpy(w + 2, "cdef");
  EXPECT_STREQ(s.ptr(), "abcdef");
}

TEST(CharString, AppendCases) {
  CharString none;
  CharString a("a");
  a += none;  // no text: nothing happens
  a += static_cast<const char*>(nullptr);
  EXPECT_STREQ(a.ptr(), "a");

  CharString b;
  b += CharString("copy");
  EXPECT_STREQ(b.ptr(), "copy");
  CharString e;
  e += "";
  ASSERT_NE(e.ptr(), nullptr);  // appending "" to no buffer gives ""
  EXPECT_STREQ(e.ptr(), "");

  CharString sum = CharString("left") + CharString("right");
  EXPECT_STREQ(sum.ptr(), "leftright");

  // Many appends on an unshared string grow it in place.
  CharString grow;
  std::string ref;
  for (int i = 0; i < 500; ++i) {
    grow += "xy";
    ref += "xy";
  }
  EXPECT_EQ(grow.length(), 1000);
  EXPECT_EQ(ref, grow.ptr());
}

TEST(CharString, SelfAppendAndSelfAssign) {
  CharString s("abc");
  s += s;
  EXPECT_STREQ(s.ptr(), "abcabc");
  CharString shared(s);
  s += shared;  // shares the buffer being grown
  EXPECT_STREQ(s.ptr(), "abcabcabcabc");
  EXPECT_STREQ(shared.ptr(), "abcabc");

  CharString t("/some/long/path/name");
  t = t.ptr() + 1;  // text inside the own buffer
  EXPECT_STREQ(t.ptr(), "some/long/path/name");
  t += t.ptr() + 10;
  EXPECT_STREQ(t.ptr(), "some/long/path/namepath/name");
  t.set(t.ptr() + 5, 4);
  EXPECT_STREQ(t.ptr(), "long");
}

TEST(CharString, ReplaceAllCases) {
  struct Case {
    const char* text;
    const char* what;
    const char* with;
    const char* expect;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},         // no overlap, left to right
      {"abcabc", "b", "", "acac"},      // removal
      {"x.y.z", ".", "::", "x::y::z"},  // growth
      {"aaa", "a", "aa", "aaaaaa"},     // inserted text is not searched again
      {"none", "q", "r", "none"},      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CharString s(c.text);
    CharString keep(s);
    s.replaceAll(CharString(c.what), CharString(c.with));
    EXPECT_STREQ(s.ptr(), c.expect);
    EXPECT_STREQ(keep.ptr(), c.text);
  }
  CharString s("abc");
  s.replaceAll(CharString(""), CharString("x"));  // empty pattern: nothing
  EXPECT_STREQ(s.ptr(), "abc");
}

class EnvExpansion : public ::testing::Test {
 protected:
  void SetUp() override {
    zplat::setEnv("ZT_A", nullptr);
    zplat::setEnv("ZT_B", nullptr);
    zplat::setEnv("ZT_A_X", nullptr);
    zplat::setEnv("ZT_SELF", nullptr);
  }
};

TEST_F(EnvExpansion, Cases) {
  struct Case {
    const char* a;  // value of ZT_A or null
    const char* text;
    const char* expect;
  } cases[] = {
      {nullptr, "x${ZT_A}y", "xy"},    {"1", "${ZT_A}-${ZT_A}", "1-1"},
      {"1", "a}${ZT_A}", "a}${ZT_A}"},                                  // a '}' before every "${" stops it
      {"1", "no refs", "no refs"},     {"1", "${}", ""},                // empty name: unset
      {"v", "${ZT_A", "${ZT_A"},       {"${ZT_B}", "<${ZT_A}>", "<>"},  // value holding a reference: next pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zplat::setEnv("ZT_A", c.a);
    CharString s(c.text);
    expandEnvironmentVariables(s);
    EXPECT_STREQ(s.ptr(), c.expect);
  }
}

TEST_F(EnvExpansion, NestedFromInsideOut) {
  zplat::setEnv("ZT_B", "X");
  zplat::setEnv("ZT_A_X", "5");
  CharString s("${ZT_A_${ZT_B}}");
  expandEnvironmentVariables(s);
  EXPECT_STREQ(s.ptr(), "5");
}

TEST_F(EnvExpansion, SelfReferenceTerminates) {
  zplat::setEnv("ZT_SELF", "(${ZT_SELF})");
  CharString s("${ZT_SELF}");
  expandEnvironmentVariables(s);
  ASSERT_NE(s.ptr(), nullptr);
  // Bounded: the text still holds one unexpanded reference at its centre.
  EXPECT_NE(std::strstr(s.ptr(), "${ZT_SELF}"), nullptr);
  EXPECT_LE(s.length(), ZUtils::kMaxEnvExpansionLength);

  // A value that doubles each pass hits the length bound before the pass bound.
  zplat::setEnv("ZT_SELF", "${ZT_SELF}${ZT_SELF}");
  CharString d("${ZT_SELF}");
  expandEnvironmentVariables(d);
  EXPECT_LE(d.length(), ZUtils::kMaxEnvExpansionLength);
  EXPECT_NE(std::strstr(d.ptr(), "${ZT_SELF}"), nullptr);
}

TEST_F(EnvExpansion, LargeValuesNeverBuildAnOverlongText) {
  // 130 references to a 16 MiB value would make a text of more than 2 GiB,
  // beyond what a string's int length holds: the pass is refused before any
  // of it is built, and the text stays as it was.
  const std::string huge(16 << 20, 'v');
  zplat::setEnv("ZT_A", huge.c_str());
  std::string text;
  for (int i = 0; i < 130; ++i) text += "${ZT_A}";
  CharString s(text.c_str());
  expandEnvironmentVariables(s);
  EXPECT_STREQ(s.ptr(), text.c_str());

  // The same replacement asked of replaceAll directly is an allocation it
  // cannot make; the string keeps its text.
  CharString t(text.c_str());
  EXPECT_THROW(t.replaceAll(CharString("${ZT_A}"), CharString(huge.c_str())), std::bad_alloc);
  EXPECT_STREQ(t.ptr(), text.c_str());
}

TEST(CharStringHelpers, BoundedCopyAndCat) {
  char d[16];
  std::memset(d, '#', sizeof(d));
  EXPECT_EQ(strcpyBounded(d, "hello", 3), 3);
  EXPECT_STREQ(d, "he");
  EXPECT_EQ(strcpyBounded(d, "hi", 10), 3);
  EXPECT_STREQ(d, "hi");
  d[0] = 'Q';
  EXPECT_EQ(strcpyBounded(d, "hello", 0), 0);
  EXPECT_EQ(d[0], 'Q');

  char c[8] = "ab";
  EXPECT_EQ(strcatBounded(c, "cdef", 5), 3);
  EXPECT_STREQ(c, "abcd");
  EXPECT_EQ(strcatBounded(c, "zz", 5), 1);  // room only for the terminator
  EXPECT_STREQ(c, "abcd");
  EXPECT_EQ(strcatBounded(c, "zz", 0), 0);
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(strcatBounded(unterminated, "x", 4), 0);
  EXPECT_EQ(unterminated[3], 'd');
}

TEST(CharStringHelpers, StrncmpLimited) {
  struct Case {
    const char* a;
    const char* b;
    int n;
    int sign;
  } cases[] = {
      {"abc", "abd", 3, -1}, {"abc", "abd", 2, 0}, {"abc", "abc", 10, 0},
      {"ab", "abc", 5, -1},  {"b", "a", 0, 1},  // at least one pair is compared
      {"\x80", "a", 1, -1},                     // signed: 0x80 sorts first
  };
  for (const Case& c : cases) {
    int r = strncmpLimited(c.a, c.b, c.n);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b << " n=" << c.n;
  }
}

TEST(CharStringHelpers, SafeSnprintf) {
  char b[5];
  std::memset(b, '#', sizeof(b));
  EXPECT_EQ(safeSnprintf(b, 5, "%s", "0123456789"), -1);
  EXPECT_STREQ(b, "0123");
  EXPECT_EQ(safeSnprintf(b, 5, "%d", 42), 2);
  EXPECT_STREQ(b, "42");
  EXPECT_EQ(b[4], '\0');
  EXPECT_EQ(safeSnprintf(b, 5, "%s", "abcd"), 4);  // exactly fits
  b[0] = 'Q';
  EXPECT_EQ(safeSnprintf(b, 0, "%s", "x"), 0);
  EXPECT_EQ(b[0], 'Q');
}

TEST(CharStringSort, NullEmptyAndTexts) {
  std::vector<CharString> v = {
      CharString("pear"), CharString(""),    CharString(), CharString("apple"), CharString("\xC3\xA9t\xC3\xA9"),
      CharString(""),     CharString("fig"), CharString()};
  sortStringArray(v.data(), static_cast<int>(v.size()));
  EXPECT_EQ(v[0].ptr(), nullptr);
  EXPECT_EQ(v[1].ptr(), nullptr);
  EXPECT_STREQ(v[2].ptr(), "");
  EXPECT_STREQ(v[3].ptr(), "");
  EXPECT_STREQ(v[4].ptr(), "\xC3\xA9t\xC3\xA9");  // high bytes sort first
  EXPECT_STREQ(v[5].ptr(), "apple");
  EXPECT_STREQ(v[6].ptr(), "fig");
  EXPECT_STREQ(v[7].ptr(), "pear");

  CharString one("x");
  sortStringArray(&one, 1);
  sortStringArray(nullptr, 0);
  EXPECT_STREQ(one.ptr(), "x");
}

TEST(CharStringSort, MatchesStdSortOnRandomData) {
  unsigned seed = 12345;
  auto rnd = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  std::vector<CharString> v;
  std::vector<std::string> ref;
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    int len = static_cast<int>(rnd() % 6);
    for (int k = 0; k < len; ++k) s += static_cast<char>('a' + rnd() % 4);
    v.emplace_back(s.c_str());
    ref.push_back(s);
  }
  sortStringArray(v.data(), static_cast<int>(v.size()));
  std::sort(ref.begin(), ref.end());
  for (size_t i = 0; i < v.size(); ++i) ASSERT_STREQ(v[i].ptr(), ref[i].c_str());
}

}  // namespace
