// Names an archive chose, as abcdump shows them: its JSON stays UTF-8 and
// holds no character a terminal acts on, yet reads back as every name was
// written (a byte of no character as the lone surrogate U+DC80 + the byte);
// its error texts on stderr show such characters as '?', and such bytes as
// \xHH.
// The HDF5 server's failure texts follow the same rule.
#include "abc/factory/hdf5_client.h"
#include "tests/abc/ogawa_writer.h"
#include "tests/abc/text_checks.h"
#include "tests/common/files.h"
#include "tests/common/json_reader.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tools/abcdump/json_value.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string written(const std::string& s)
{
    std::ostringstream os;
    zabc::dump::JsonValue::writeString(os, s);
    return os.str();
}

TEST(ShownNamesTest, JsonEscapesWhatATerminalActsOnAndBytesOfNoCharacter)
{
    struct Case {
        const char* what;
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "/root_xf/cubeShape", "\"/root_xf/cubeShape\""},
        {"quotes and backslashes", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"an escape sequence and a bell", "\x1b]0;t\x07", "\"\\u001b]0;t\\u0007\""},
        {"newline, carriage return, tab", "a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {"DEL and a C1 control",
            "a\x7f"
            "b\xc2\x9b"
            "c",
            "\"a\\u007fb\\u009bc\""},
        {"right-to-left override, zero-width space, line separator, byte order mark",
            "a\xe2\x80\xae"
            "b\xe2\x80\x8b"
            "c\xe2\x80\xa8"
            "d\xef\xbb\xbf",
            "\"a\\u202eb\\u200bc\\u2028d\\ufeff\""},
        {"a language tag as a surrogate pair", "x\xf3\xa0\x81\x81", "\"x\\udb40\\udc41\""},
        {"a byte of no character", "caf\xe9!", "\"caf\\udce9!\""},
        {"overlong '/' and a sequence cut short", "\xc0\xaf|\xe2\x82", "\"\\udcc0\\udcaf|\\udce2\\udc82\""},
        {"accented, CJK and emoji kept as they are",
            "caf\xc3\xa9 \xe7\xab\x8b\xe6\x96\xb9 \xf0\x9f\x90\x89 \xc2\xa0",
            "\"caf\xc3\xa9 \xe7\xab\x8b\xe6\x96\xb9 \xf0\x9f\x90\x89 \xc2\xa0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json = written(c.text);
        EXPECT_EQ(json, c.json);
        EXPECT_TRUE(abctest::isUtf8(json));
    }
}

// Object names of every kind, put under /ok: the dump reads each back as
// it was written, two that differ only in a byte of no character apart
// (before, both read back with U+FFFD in its place).
const std::vector<std::string>& hostileNames()
{
    static const std::vector<std::string> names = {
        "clear\x1b[2J\x1b[H",
        "title\x1b]0;owned\x07",
        "bell\x07",
        "cr\roverwritten",
        "del\x7f",
        "csi\xc2\x9b"
        "31m",
        "rlo\xe2\x80\xae"
        "cba",
        "zwsp\xe2\x80\x8b",
        "ls\xe2\x80\xa8"
        "next",
        "bom\xef\xbb\xbf",
        "latin1_caf\xe9",
        "latin1_caf\xe8",
        "overlong\xc0\xaf",
        "caf\xc3\xa9_\xc3\x85ngstr\xc3\xb6m",
        "\xe7\xab\x8b\xe6\x96\xb9\xe4\xbd\x93",
    };
    return names;
}

TEST(ShownNamesTest, AbcdumpOfAnArchiveOfHostileNamesIsUtf8WithNoControlAndSaysWhyEscaped)
{
    abctest::InstanceTree tree;
    tree.add("/ok");
    for (const std::string& n : hostileNames())
        tree.add("/ok/" + n);
    tree.add("/bad");
    const std::string twice = "\x1b]0;owned\x07\xe2\x80\xae"
                              "evil";
    tree.add("/bad/" + twice);
    tree.add("/bad/" + twice);
    const std::vector<unsigned char> bytes = tree.bytes();
    ztest::TempDir dir("abc_shown_names");
    const std::string path = dir.file("names.abc");
    ASSERT_TRUE(ztest::writeFile(path, std::string(bytes.begin(), bytes.end())));

    const ztest::ProgramRun r = ztest::runProgram(ABCDUMP_EXE, {path});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(abctest::isUtf8(r.out));
    EXPECT_EQ(abctest::firstControl(r.out), "");
    EXPECT_TRUE(abctest::isUtf8(r.err)) << r.err;
    EXPECT_EQ(abctest::firstControl(r.err), "") << r.err;
    // The reason names the refused name, shown.
    EXPECT_NE(r.err.find("Object /bad has two children named ?]0;owned??evil"), std::string::npos) << r.err;

    // Every name reads back as written.
    const ztest::Json dump = ztest::parseJson(r.out);
    const ztest::Json* ok = nullptr;
    for (const ztest::Json& o : dump["objects"].items())
        if (o["fullName"].str() == "/ok")
            ok = &o;
    ASSERT_NE(ok, nullptr);
    const std::vector<std::string>& names = hostileNames();
    ASSERT_EQ((*ok)["children"].size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ((*ok)["children"][i].str(), names[i]) << i;
    size_t fullNames = 0;
    for (const ztest::Json& o : dump["objects"].items())
        for (const std::string& n : names)
            fullNames += o["fullName"].str() == "/ok/" + n ? 1 : 0;
    EXPECT_EQ(fullNames, names.size());
}

// The server's failure text, from libhdf5 and the file, shown after the
// archive's name: control and format characters each one '?'; the
// archive's name, given by a scene, likewise.
TEST(ShownNamesTest, AServersFailureTextShowsFormatCharactersAsMarks)
{
    using zabc::AbcCoreFactory::serverText;
    EXPECT_EQ(serverText("a.abc",
                  "Could not open rlo\xe2\x80\xae"
                  "cba zwsp\xe2\x80\x8b ls\xe2\x80\xa8 "
                  "bom\xef\xbb\xbf lri\xe2\x81\xa6 tag\xf3\xa0\x81\x81 \xc3\xa9t\xc3\xa9"),
        "HDF5 archive \"a.abc\": Could not open rlo?cba zwsp? ls? bom? lri? tag? \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(
        serverText("\x1b[2Ja.abc", "Object /x of \x1b[2Ja.abc failed"), "Object /x of ?[2Ja.abc failed");
    EXPECT_EQ(serverText("\x1b[2Ja.abc", "failed"), "HDF5 archive \"?[2Ja.abc\": failed");
}

} // namespace
