// Names and texts as a user is shown them: what a terminal would act on
// (escape sequences, bell, carriage return, C1 controls, bidirectional
// overrides, zero-width and separator characters) and bytes of no UTF-8
// character are each one '?'; every other character, accented or not, is
// kept as it is.
#include "abc/util/error.h"
#include "abc/util/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* what;
    std::string text;
    std::string shown;
};

const Case kCases[] = {
    {"plain ASCII", "/root_xf/cubeShape .geom P.smp0 ~!@#$%^&*()[]{}\\|;:'\",<>?", ""},
    {"an escape sequence that clears the screen", "a\x1b[2Jb", "a?[2Jb"},
    {"an escape sequence that sets the title", "\x1b]0;owned\x07mesh", "?]0;owned?mesh"},
    {"NUL, tab, newline, carriage return", std::string("a\0b\tc\nd\re", 9), "a?b?c?d?e"},
    {"DEL",
        "a\x7f"
        "b",
        "a?b"},
    {"C1 controls U+0080, U+0085 (next line), U+009B (CSI)",
        "a\xc2\x80"
        "b\xc2\x85"
        "c\xc2\x9b"
        "d",
        "a?b?c?d"},
    {"a lone C1 byte, as 8-bit terminals read CSI",
        "a\x9b"
        "31mb",
        "a?31mb"},
    {"right-to-left override U+202E",
        "abc\xe2\x80\xae"
        "fdp.exe",
        "abc?fdp.exe"},
    {"the other bidirectional marks, embeddings and isolates",
        "\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7"
        "\xe2\x81\xa8\xe2\x81\xa9\xd8\x9c",
        "???????????"},
    {"zero-width space, non-joiner, joiner, word joiner",
        "a\xe2\x80\x8b"
        "b\xe2\x80\x8c"
        "c\xe2\x80\x8d"
        "d\xe2\x81\xa0"
        "e",
        "a?b?c?d?e"},
    {"line and paragraph separators", "one\xe2\x80\xa8two\xe2\x80\xa9three", "one?two?three"},
    {"byte order mark", "\xef\xbb\xbfname", "?name"},
    {"soft hyphen and the interlinear annotation marks",
        "a\xc2\xad"
        "b\xef\xbf\xb9"
        "c",
        "a?b?c"},
    {"a language tag (past U+FFFF)", "flag\xf3\xa0\x80\x81\xf3\xa0\x81\x81", "flag??"},
    {"a byte of no character", "caf\xe9", "caf?"},
    {"a sequence cut short: one '?' a byte", "ab\xe2\x82", "ab??"},
    {"a continuation byte alone", "\x80x", "?x"},
    {"overlong '/' in two and three bytes",
        "a\xc0\xaf"
        "b\xe0\x80\xaf"
        "c",
        "a??b???c"},
    {"overlong in four bytes", "\xf0\x82\x82\xac", "????"},
    {"a surrogate", "\xed\xa0\x80", "???"},
    {"past U+10FFFF", "\xf4\x90\x80\x80\xf5\x80\x80\x80", "????????"},
    {"accented names kept", "caf\xc3\xa9_d\xc3\xa9j\xc3\xa0_vu_\xc3\x85ngstr\xc3\xb6m", ""},
    {"CJK, emoji and a non-break space kept",
        "\xe7\xab\x8b\xe6\x96\xb9\xe4\xbd\x93_\xe3\x83\xa1\xe3\x83\x83\xe3\x82\xb7\xe3\x83\xa5"
        "\xf0\x9f\x90\x89\xc2\xa0\xef\xbf\xbd",
        ""},
    {"a '?' and a backslash escape already shown stay as they are", "a?b\\x1b\\u202e", ""},
};

TEST(ShownTextTest, HidesControlAndFormatCharactersAndBytesOfNoCharacter)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string expected = c.shown.empty() ? c.text : c.shown;
        const std::string shown = zabc::shownText(c.text);
        EXPECT_EQ(shown, expected);
        // Shown again, it is the same: a text passes several layers.
        EXPECT_EQ(zabc::shownText(shown), shown);
        // Never longer: a line cut to its limit stays within it.
        EXPECT_LE(shown.size(), c.text.size());
        // The reader's errors are shown as they are made.
        EXPECT_EQ(std::string(zabc::ReadError("Object " + c.text + " failed").what()),
            "Object " + expected + " failed");
    }
}

// Where one character ends and whether it is shown, as the JSON dump reads
// it: a hidden character keeps its code point (the dump escapes it without
// loss), a byte of no character is one byte on its own.
TEST(ShownTextTest, StepsGiveEachCharacterItsLengthAndCodePoint)
{
    struct Step {
        std::string text;
        zabc::TextStep::Kind kind;
        size_t length;
        uint32_t codePoint;
    };
    const Step steps[] = {
        {"A", zabc::TextStep::kShown, 1, 'A'},
        {"\x1b[", zabc::TextStep::kHidden, 1, 0x1b},
        {"\x7f", zabc::TextStep::kHidden, 1, 0x7f},
        {"\xc2\x9b", zabc::TextStep::kHidden, 2, 0x9b},
        {"\xc2\xa0", zabc::TextStep::kShown, 2, 0xa0},
        {"\xc3\xa9x", zabc::TextStep::kShown, 2, 0xe9},
        {"\xe2\x80\xae", zabc::TextStep::kHidden, 3, 0x202e},
        {"\xe2\x80\xa8", zabc::TextStep::kHidden, 3, 0x2028},
        {"\xef\xbb\xbf", zabc::TextStep::kHidden, 3, 0xfeff},
        {"\xe7\xab\x8b", zabc::TextStep::kShown, 3, 0x7acb},
        {"\xf0\x9f\x90\x89", zabc::TextStep::kShown, 4, 0x1f409},
        {"\xf3\xa0\x80\x81", zabc::TextStep::kHidden, 4, 0xe0001},
        {"\xf4\x8f\xbf\xbf", zabc::TextStep::kShown, 4, 0x10ffff},
        {"\xc0\xaf", zabc::TextStep::kNoCharacter, 1, 0},
        {"\xe0\x80\xaf", zabc::TextStep::kNoCharacter, 1, 0},
        {"\xed\xbf\xbf", zabc::TextStep::kNoCharacter, 1, 0},
        {"\xe2\x82", zabc::TextStep::kNoCharacter, 1, 0},
        {"\xc3(", zabc::TextStep::kNoCharacter, 1, 0},
        {"\xff", zabc::TextStep::kNoCharacter, 1, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::PrintToString(s.text));
        const zabc::TextStep got = zabc::textStepAt(s.text, 0);
        EXPECT_EQ(got.kind, s.kind);
        EXPECT_EQ(got.length, s.length);
        if (s.kind != zabc::TextStep::kNoCharacter) {
            EXPECT_EQ(got.codePoint, s.codePoint);
        }
    }
}

} // namespace
