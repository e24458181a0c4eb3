// Names and texts as a user is shown them: in a message, what a terminal
// would act on (escape sequences, bell, carriage return, C1 controls,
// bidirectional overrides, zero-width and separator characters) is one
// '?', and a byte of no UTF-8 character its value, \xHH, so that names
// which differ only in such bytes show apart; in JSON, each reads back as
// it was. Every other character, accented or not, is kept as it is.
#include "text/shown_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "tests/abc/text_checks.h"

namespace {

struct Case {
  const char* what;
  std::string text;
  std::string shown;  // empty: the text itself
  std::string json;   // empty: the text itself, quoted
};

const Case kCases[] = {
    {"plain ASCII", "/root_xf/cubeShape .geom P.smp0 ~!@#$%^&*()[]{}|;:',<>?", "", ""},
    {"quotes and backslashes", "a\"b\\c", "", "\"a\\\"b\\\\c\""},
    {"an escape sequence that clears the screen", "a\x1b[2Jb", "a?[2Jb", "\"a\\u001b[2Jb\""},
    {"an escape sequence that sets the title", "\x1b]0;owned\x07mesh", "?]0;owned?mesh",
     "\"\\u001b]0;owned\\u0007mesh\""},
    {"NUL, tab, newline, carriage return", std::string("a\0b\tc\nd\re", 9), "a?b?c?d?e", "\"a\\u0000b\\tc\\nd\\re\""},
    {"DEL",
     "a\x7f"
     "b",
     "a?b", "\"a\\u007fb\""},
    {"C1 controls U+0080, U+0085 (next line), U+009B (CSI)",
     "a\xc2\x80"
     "b\xc2\x85"
     "c\xc2\x9b"
     "d",
     "a?b?c?d", "\"a\\u0080b\\u0085c\\u009bd\""},
    {"a lone C1 byte, as 8-bit terminals read CSI",
     "a\x9b"
     "31mb",
     "a\\x9b31mb", "\"a\\udc9b31mb\""},
    {"right-to-left override U+202E",
     "abc\xe2\x80\xae"
     "fdp.exe",
     "abc?fdp.exe", "\"abc\\u202efdp.exe\""},
    {"the other bidirectional marks, embeddings and isolates",
     "\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7"
     "\xe2\x81\xa8\xe2\x81\xa9\xd8\x9c",
     "???????????", "\"\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069\\u061c\""},
    {"zero-width space, non-joiner, joiner, word joiner",
     "a\xe2\x80\x8b"
     "b\xe2\x80\x8c"
     "c\xe2\x80\x8d"
     "d\xe2\x81\xa0"
     "e",
     "a?b?c?d?e", "\"a\\u200bb\\u200cc\\u200dd\\u2060e\""},
    {"line and paragraph separators", "one\xe2\x80\xa8two\xe2\x80\xa9three", "one?two?three",
     "\"one\\u2028two\\u2029three\""},
    {"byte order mark", "\xef\xbb\xbfname", "?name", "\"\\ufeffname\""},
    {"soft hyphen and the interlinear annotation marks",
     "a\xc2\xad"
     "b\xef\xbf\xb9"
     "c",
     "a?b?c", "\"a\\u00adb\\ufff9c\""},
    {"a language tag (past U+FFFF)", "flag\xf3\xa0\x80\x81\xf3\xa0\x81\x81", "flag??",
     "\"flag\\udb40\\udc01\\udb40\\udc41\""},
    {"a byte of no character (Latin-1)", "caf\xe9", "caf\\xe9", "\"caf\\udce9\""},
    {"a sequence cut short: each byte on its own", "ab\xe2\x82", "ab\\xe2\\x82", "\"ab\\udce2\\udc82\""},
    {"a continuation byte alone", "\x80x", "\\x80x", "\"\\udc80x\""},
    {"overlong '/' in two and three bytes",
     "a\xc0\xaf"
     "b\xe0\x80\xaf"
     "c",
     "a\\xc0\\xafb\\xe0\\x80\\xafc", "\"a\\udcc0\\udcafb\\udce0\\udc80\\udcafc\""},
    {"overlong in four bytes", "\xf0\x82\x82\xac", "\\xf0\\x82\\x82\\xac", "\"\\udcf0\\udc82\\udc82\\udcac\""},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\\udced\\udca0\\udc80\""},
    {"past U+10FFFF", "\xf4\x90\x80\x80\xff", "\\xf4\\x90\\x80\\x80\\xff", "\"\\udcf4\\udc90\\udc80\\udc80\\udcff\""},
    {"accented names kept", "caf\xc3\xa9_d\xc3\xa9j\xc3\xa0_vu_\xc3\x85ngstr\xc3\xb6m", "", ""},
    {"CJK, emoji, a non-break space and U+FFFD kept",
     "\xe7\xab\x8b\xe6\x96\xb9\xe4\xbd\x93_\xe3\x83\xa1\xe3\x83\x83\xe3\x82\xb7\xe3\x83\xa5"
     "\xf0\x9f\x90\x89\xc2\xa0\xef\xbf\xbd",
     "", ""},
    {"a '?' and a backslash escape already shown stay as they are in a message", "a?b\\x1b\\u202e\\xff", "",
     "\"a?b\\\\x1b\\\\u202e\\\\xff\""},
};

TEST(ShownTextTest, MessagesHideControlsAndGiveBytesOfNoCharacterTheirValue) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string expected = c.shown.empty() ? c.text : c.shown;
    const std::string shown = ztext::shownText(c.text);
    EXPECT_EQ(shown, expected);
    // Shown again, it is the same: a text passes several layers.
    EXPECT_EQ(ztext::shownText(shown), shown);
    EXPECT_TRUE(abctest::isUtf8(shown));
    EXPECT_EQ(abctest::firstControl(shown), "");
    EXPECT_LE(shown.size(), 4 * c.text.size());
  }
}

// JSON keeps every name apart and readable back: each control or format
// character as its escape, each byte of no character as the lone low
// surrogate U+DC80 + the byte; the text stays UTF-8 without controls.
TEST(ShownTextTest, JsonEscapesControlsAndKeepsBytesOfNoCharacterApart) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string json = ztext::jsonString(c.text);
    EXPECT_EQ(json, c.json.empty() ? "\"" + c.text + "\"" : c.json);
    EXPECT_TRUE(abctest::isUtf8(json));
    EXPECT_EQ(abctest::firstControl(json), "");
  }
}

// Two names that differ only in bytes of no character, or only in such a
// byte against a valid character, show differently in messages and in JSON
// (before, "a\xff" and "a\xfe" both showed "a?", and "a\ufffd" in JSON).
TEST(ShownTextTest, NamesThatDifferOnlyInBytesOfNoCharacterStayApart) {
  const std::string names[] = {"a\xff", "a\xfe", "a\xe9", "a\xc3\xa9", "a\xef\xbf\xbd", "a\xed\xb3\xbf", "a"};
  std::set<std::string> shown, json;
  for (const std::string& n : names) {
    shown.insert(ztext::shownText(n));
    json.insert(ztext::jsonString(n));
  }
  EXPECT_EQ(shown.size(), std::size(names));
  EXPECT_EQ(json.size(), std::size(names));
}

// A text shown within a number of bytes keeps its two ends, cut between
// whole characters and marks, and never passes the number; a text that
// fits is shown whole.
TEST(ShownTextTest, WithinARoomATextKeepsItsEndsWithoutBreakingAMark) {
  struct Within {
    const char* what;
    std::string text;
    size_t most;
    std::string shown;
  } cases[] = {
      {"fits", "short.abc", 20, "short.abc"},
      {"fits once shown",
       "a\xff"
       "b",
       6, "a\\xffb"},
      {"plain ASCII: a third of the room for the head", std::string(10, 'h') + std::string(20, 'm') + "tail.abc", 21,
       "hhhhhhh...mmmtail.abc"},
      {"a byte's mark is not cut at the head", "ab\xff\xff" + std::string(30, 'm') + "end", 12, "ab...mmmmend"},
      {"nor at the tail", std::string(30, 'm') + "\xfe\xfe", 15, "mmmmm...\\xfe"},
      {"nor a character of several bytes", "\xc3\xa9\xc3\xa9\xc3\xa9" + std::string(30, 'm') + "\xe7\xab\x8b", 12,
       "\xc3\xa9\xc3\xa9...mm\xe7\xab\x8b"},
  };
  for (const Within& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = ztext::shownTextWithin(c.text, c.most);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(shown.size(), c.most);
    EXPECT_TRUE(abctest::isUtf8(shown));
  }
  // Every room, for a text of every kind of step: within it, UTF-8, and
  // made of the shown forms of a head and a tail of the text, so that no
  // mark or character is cut in two.
  const std::string mixed = "/x\x1b[2J\xe2\x80\xae\xff\xc3\xa9\xf0\x9f\x90\x89/" + std::string(40, 'n') + "\xfe.abc";
  const std::string whole = ztext::shownText(mixed);
  const auto shownPart = [&](const std::string& part, bool head) {
    for (size_t k = 0; k <= mixed.size(); ++k)
      if (ztext::shownText(head ? mixed.substr(0, k) : mixed.substr(k)) == part) return true;
    return false;
  };
  for (size_t most = 0; most <= whole.size() + 1; ++most) {
    SCOPED_TRACE(most);
    const std::string shown = ztext::shownTextWithin(mixed, most);
    EXPECT_LE(shown.size(), most);
    EXPECT_TRUE(abctest::isUtf8(shown));
    if (most >= whole.size()) {
      EXPECT_EQ(shown, whole);
    } else if (most >= 5) {
      const size_t dots = shown.find("...");
      ASSERT_NE(dots, std::string::npos) << shown;
      EXPECT_TRUE(shownPart(shown.substr(0, dots), true)) << shown;
      EXPECT_TRUE(shownPart(shown.substr(dots + 3), false)) << shown;
      // The room is used, but for less than one step's shown form.
      EXPECT_GT(shown.size() + 4, most) << shown;
    }
  }
}

// Where one character ends and whether it is shown: a hidden character
// keeps its code point (JSON escapes it without loss), a byte of no
// character is one byte on its own.
TEST(ShownTextTest, StepsGiveEachCharacterItsLengthAndCodePoint) {
  struct Step {
    std::string text;
    ztext::TextStep::Kind kind;
    size_t length;
    uint32_t codePoint;
  };
  const Step steps[] = {
      {"A", ztext::TextStep::kShown, 1, 'A'},
      {"\x1b[", ztext::TextStep::kHidden, 1, 0x1b},
      {"\x7f", ztext::TextStep::kHidden, 1, 0x7f},
      {"\xc2\x9b", ztext::TextStep::kHidden, 2, 0x9b},
      {"\xc2\xa0", ztext::TextStep::kShown, 2, 0xa0},
      {"\xc3\xa9x", ztext::TextStep::kShown, 2, 0xe9},
      {"\xe2\x80\xae", ztext::TextStep::kHidden, 3, 0x202e},
      {"\xe2\x80\xa8", ztext::TextStep::kHidden, 3, 0x2028},
      {"\xef\xbb\xbf", ztext::TextStep::kHidden, 3, 0xfeff},
      {"\xe7\xab\x8b", ztext::TextStep::kShown, 3, 0x7acb},
      {"\xf0\x9f\x90\x89", ztext::TextStep::kShown, 4, 0x1f409},
      {"\xf3\xa0\x80\x81", ztext::TextStep::kHidden, 4, 0xe0001},
      {"\xf4\x8f\xbf\xbf", ztext::TextStep::kShown, 4, 0x10ffff},
      {"\xc0\xaf", ztext::TextStep::kNoCharacter, 1, 0},
      {"\xe0\x80\xaf", ztext::TextStep::kNoCharacter, 1, 0},
      {"\xed\xbf\xbf", ztext::TextStep::kNoCharacter, 1, 0},
      {"\xe2\x82", ztext::TextStep::kNoCharacter, 1, 0},
      {"\xc3(", ztext::TextStep::kNoCharacter, 1, 0},
      {"\xff", ztext::TextStep::kNoCharacter, 1, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::PrintToString(s.text));
    const ztext::TextStep got = ztext::textStepAt(s.text, 0);
    EXPECT_EQ(got.kind, s.kind);
    EXPECT_EQ(got.length, s.length);
    if (s.kind != ztext::TextStep::kNoCharacter) {
      EXPECT_EQ(got.codePoint, s.codePoint);
    }
  }
}

}  // namespace
