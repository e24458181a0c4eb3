// Preprocessor: directives, line counts, include resolution, block reading,
// skipping, reading source text back, and the choice of stream.

#include "parser/preprocessor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "parser/exceptions.h"
#include "parser_test_util.h"
#include "tests/common/files.h"
#include "tests/common/fresh_process.h"
#include "tests/common/temp_dir.h"

using ptest::drain;
using ptest::winPath;
using ptest::writeGzFile;
using ztest::TempDir;
using ztest::writeFile;

namespace {

// The size of one read block. The boundary, skip and read-back tests below set file sizes and
// offsets just under, at and past whole multiples of it, so they follow whatever value the header
// gives.
const uint32_t kBlock = IncludeRecord::kBufferSize;

// Records what the preprocessor reports.
class RecordingLog : public ProgressLog {
 public:
  // Each callback appends one string to events in call order, so a test can compare the whole
  // sequence of progress calls at once.
  void setProgressTotal(uint64_t kb) override { events.push_back("total " + std::to_string(kb)); }
  void setProgressDone(uint64_t kb) override { events.push_back("done " + std::to_string(kb)); }
  void setFileName(const char* name) override { events.push_back(std::string("file ") + name); }
  void startProgress() override { events.push_back("start"); }
  void endProgress() override { events.push_back("end"); }
  // Formats into a fixed 1024-byte buffer, which vsnprintf cuts if the message is longer. Info
  // messages go to infos, apart from events, so tests can count them on their own.
  void info(const char* format, ...) override {
    char buf[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    infos.push_back(buf);
  }
  std::vector<std::string> events;
  std::vector<std::string> infos;
};

// Output and error of reading a main file to its end.
struct Outcome {
  std::string text;
  std::string error;  // message of InvalidSourceFile, empty when none
};

Outcome run(Preprocessor& pp) {
  Outcome o;
  try {
    o.text = drain(pp);
  } catch (const ZUtils::InvalidSourceFile& e) {
    o.error = e.what();
  }
  return o;
}

struct DirectiveCase {
  const char* main;
  const char* text;   // delivered characters (when no error)
  const char* error;  // expected message, or null
  // Checked only when error is null. A rejected directive is checked by its message alone.
  double time;        // current time afterwards
};

class DirectiveTable : public ::testing::TestWithParam<DirectiveCase> {};

// a.scn holds "A\n" beside main.scn, so the include cases in the table resolve next to the file
// that includes them.
TEST_P(DirectiveTable, DeliversOrRejects) {
  const DirectiveCase& c = GetParam();
  TempDir dir;
  writeFile(dir.file("a.scn"), "A\n");
  writeFile(dir.file("main.scn"), c.main);
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  Outcome o = run(pp);
  if (c.error) {
    EXPECT_EQ(o.error, c.error);
  } else {
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(pp.getCurrentTime(), c.time);
  }
}

// Worked cases: "  #time 5\nx" delivers "  x", since the blanks before the directive still arrive
// and the directive with its LF is removed. "x #time 5\n" passes through untouched because it is
// not at the start of a line. In "#time\t7\r\nq" the CR ends the directive and the LF is still
// delivered, giving "\nq". Directive names are matched exactly: "#Time", "#includes" and "#
// include" are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Directives, DirectiveTable,
    ::testing::Values(
        DirectiveCase{"#include\"a.scn\"\nB", "A\nB", nullptr, 0.0},
        DirectiveCase{"#include \t \"a.scn\" trailing words\nB", "A\nB", nullptr, 0.0},
        DirectiveCase{"  #time 5\nx", "  x", nullptr, 5.0}, DirectiveCase{"\t#time 6\nx", "\tx", nullptr, 6.0},
        DirectiveCase{"x #time 5\n", "x #time 5\n", nullptr, 0.0},
        DirectiveCase{"#time 2.5 and more\nz", "z", nullptr, 2.5}, DirectiveCase{"#time\t7\r\nq", "\nq", nullptr, 7.0},
        DirectiveCase{"a\n#time 3", "a\n", nullptr, 3.0},
        DirectiveCase{"#Time 5\n", nullptr, "Syntax error in preprocessor directive \"#Time 5\"", 0},
        DirectiveCase{"#time abc\n", nullptr, "Syntax error in preprocessor directive \"#time abc\"", 0},
        DirectiveCase{"#include a.scn\n", nullptr, "Syntax error in preprocessor directive \"#include a.scn\"", 0},
        DirectiveCase{"#include \"a.scn\r\n", nullptr, "Syntax error in preprocessor directive \"#include \"a.scn\"",
                      0},
        DirectiveCase{"#includes \"a.scn\"\n", nullptr,
                      "Syntax error in preprocessor directive \"#includes \"a.scn\"\"", 0},
        DirectiveCase{"# include \"a.scn\"\n", nullptr,
                      "Syntax error in preprocessor directive \"# include \"a.scn\"\"", 0},
        DirectiveCase{"ok\n#\n", nullptr, "Syntax error in preprocessor directive \"#\"", 0}));

// The missing file is reported with backslashes (winPath) in the stored message and in the single
// info line, while the error's file field keeps the name as the directive wrote it.
TEST(Preprocessor, MissingIncludeIsSkippedAndReported) {
  TempDir dir;
  writeFile(dir.file("main.scn"), "#include \"missing.scn\"\nB");
  Preprocessor pp;
  RecordingLog log;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), &log));
  Outcome o = run(pp);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.text, "B");
  const std::string msg = "No file \"" + winPath(dir.file("missing.scn")) + "\" exists";
  EXPECT_STREQ(pp.getErrorInfo().message.ptr(), msg.c_str());
  // The path the reason quotes is kept as a value: shown as this system writes it.
  EXPECT_EQ(ZUtils::shownMessage(pp.getErrorInfo().message, pp.getErrorInfo().quotedPath),
            "No file \"" + dir.file("missing.scn") + "\" exists");
  EXPECT_STREQ(pp.getErrorInfo().file.ptr(), "missing.scn");
  ASSERT_EQ(log.infos.size(), 1u);
  EXPECT_EQ(log.infos[0], msg);
}

// The parse goes on without an included file that is not found; the first
// such #include (the file that holds it, its line, why) and their number are
// kept for the parse that met them, and forgotten by the next.
TEST(Preprocessor, SkippedIncludesAreKeptForTheirParse) {
  TempDir dir;
  writeFile(dir.file("main.scn"), "A\n#include \"one.scn\"\n#include \"sub.scn\"\n#include \"two.scn\"\nB");
  writeFile(dir.file("sub.scn"), "\n\n#include \"three.scn\"\n");
  writeFile(dir.file("whole.scn"), "C");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  Outcome o = run(pp);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.text, "A\n\n\nB");
  EXPECT_EQ(pp.getSkippedIncludes(), 3);
  const ZUtils::ErrorInfo& first = pp.getFirstSkippedInclude();
  EXPECT_STREQ(first.file.ptr(), dir.file("main.scn").c_str());  // as it was opened
  EXPECT_EQ(first.line, 2);
  EXPECT_EQ(std::string(first.message.ptr()), "No file \"" + winPath(dir.file("one.scn")) + "\" exists");

  // Same object, no reset, a different file: the count and the first record are cleared by this
  // open.
  ASSERT_TRUE(pp.open(dir.file("whole.scn").c_str(), nullptr));
  EXPECT_EQ(run(pp).text, "C");
  EXPECT_EQ(pp.getSkippedIncludes(), 0);
  EXPECT_TRUE(pp.getFirstSkippedInclude().message.empty());
}

// The open fails before any state is built, so reads give -1, the line is 0 and the name is the
// placeholder "<nofile>".
TEST(Preprocessor, MissingMainFileFailsOpen) {
  TempDir dir;
  Preprocessor pp;
  const std::string name = dir.file("none.scn");
  EXPECT_FALSE(pp.open(name.c_str(), nullptr));
  // A main file named by an absolute path is used as given.
  EXPECT_STREQ(pp.getErrorInfo().message.ptr(), ("No file \"" + name + "\" exists").c_str());
  EXPECT_STREQ(pp.getErrorInfo().file.ptr(), name.c_str());
  EXPECT_EQ(pp.readPreprocessedChar(), -1);
  EXPECT_EQ(pp.getLine(), 0);
  EXPECT_STREQ(pp.getFileName().ptr(), "<nofile>");
}

TEST(Preprocessor, FileThatCannotBeOpened) {
  // Found when the directive is read, gone when its first block is: files
  // are opened lazily.
  TempDir dir;
  writeFile(dir.file("main.scn"), "x");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  // The file is deleted after open succeeds and before anything is read. The failure only appears
  // as an exception from the first read.
  ASSERT_EQ(unlink(dir.file("main.scn").c_str()), 0);
  EXPECT_EQ(run(pp).error, "Cannot open file \"" + dir.file("main.scn") + "\"");
}

// A folder, a device or a pipe is refused by its attributes before anything
// opens it (a pipe without a writer would block the open for ever): as an
// include it fails the parse, as the main file it fails the open.
TEST(Preprocessor, OnlyRegularFilesAreRead) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("folder.scn").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("pipe.scn").c_str(), 0644), 0);
  const std::string folder = winPath(dir.file("folder.scn"));
  const std::string pipe = winPath(dir.file("pipe.scn"));
  struct Case {
    const char* include;
    std::string path;  // as reported
  };
  // Folder and pipe are found beside main.scn and reported in backslash form. /dev/null is
  // absolute and is reported exactly as written.
  const Case cases[] = {{"folder.scn", folder}, {"pipe.scn", pipe}, {"/dev/null", "/dev/null"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.include);
    const std::string message = "\"" + c.path + "\" is not a regular file";
    writeFile(dir.file("main.scn"), std::string("x\n#include \"") + c.include + "\"\ny");
    Preprocessor pp;
    ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
    Outcome o = run(pp);
    EXPECT_EQ(o.error, message);

    Preprocessor main;
    // An absolute include name is opened as given. A relative one is joined to the temporary
    // folder, so the main-file open meets the same object.
    const std::string asMain = c.include[0] == '/' ? std::string(c.include) : dir.file(c.include);
    EXPECT_FALSE(main.open(asMain.c_str(), nullptr));
    EXPECT_EQ(main.getErrorInfo().message.ptr(), "\"" + asMain + "\" is not a regular file");
    EXPECT_EQ(ZUtils::shownMessage(main.getErrorInfo().message, main.getErrorInfo().quotedPath),
              "\"" + asMain + "\" is not a regular file");
    // A refused main file leaves no file on the stack.
    EXPECT_EQ(main.getStackDepth(), 0);
  }
  // Passed over in the search: a file of the name further on is read.
  ASSERT_EQ(mkdir(dir.file("inc").c_str(), 0755), 0);
  writeFile(dir.file("inc/folder.scn"), "F");
  writeFile(dir.file("main.scn"), "#include \"folder.scn\"\ny");
  Preprocessor pp;
  // folder.scn beside main.scn is a directory. The search passes over it and reads inc/folder.scn,
  // so the output is "F" followed by the main file's "y".
  pp.setIncludePaths(ZUtils::CharString(dir.file("inc").c_str()));
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  Outcome o = run(pp);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.text, "Fy");
}

TEST(Preprocessor, FileThatCannotBeRead) {
  // A compressed file whose check value is wrong: the tag reads fine, the
  // end of the data does not.
  TempDir dir;
  // Pseudo-random letters, so the data is long and not trivially repetitive; only the trailer is
  // damaged later.
  std::string content;
  uint32_t seed = 12345;
  for (int i = 0; i < 300000; ++i) {
    seed = seed * 1103515245u + 12345u;
    content.push_back(static_cast<char>('a' + (seed >> 16) % 26));
  }
  const std::string path = dir.file("bad.scn");
  writeGzFile(path, content);
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  // In the gzip format the last eight bytes are the CRC-32 and then the length. Seeking to -8
  // overwrites the first two bytes of the CRC, so the mismatch is only found at the end of
  // decompression.
  std::fseek(f, -8, SEEK_END);
  std::fputc(0x5A, f);
  std::fputc(0xA5, f);
  std::fclose(f);
  Preprocessor pp;
  ASSERT_TRUE(pp.open(path.c_str(), nullptr));
  Outcome o = run(pp);
  EXPECT_EQ(o.error, "Cannot read from file \"" + path + "\"");
}

TEST(Preprocessor, EncryptedFileIsRecognisedButNeedsAKey) {
  // The parser holds no key: an enciphered scene cannot be opened.
  TempDir dir;
  std::string aes = "XAES";
  aes += std::string("\x14\0\0\0", 4);  // 20 plain bytes
  aes += std::string(32, '\x11');       // two enciphered blocks
  const std::string path = dir.file("secret.scn");
  writeFile(path, aes);
  Preprocessor pp;
  // Open only recognises the file. The missing key shows up as "Cannot open file" on the first
  // read.
  ASSERT_TRUE(pp.open(path.c_str(), nullptr));
  Outcome o = run(pp);
  EXPECT_EQ(o.error, "Cannot open file \"" + path + "\"");
}

TEST(Preprocessor, CompressedFileReadsLikePlain) {
  TempDir dir;
  // The #time inside the compressed data is acted on just as in a plain file, and its line is
  // removed from the output.
  writeGzFile(dir.file("main.scn"), "#time 4\nNode n { }\n");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  EXPECT_EQ(run(pp).text, "Node n { }\n");
  EXPECT_EQ(pp.getCurrentTime(), 4.0);
}

// Line number seen while each character is delivered.
std::vector<int> linesOf(const std::string& content, std::string* text = nullptr) {
  // Returns one line number per delivered character, plus the line once reading ends. It is empty
  // if the open fails.
  TempDir dir;
  writeFile(dir.file("main.scn"), content);
  Preprocessor pp;
  std::vector<int> lines;
  if (!pp.open(dir.file("main.scn").c_str(), nullptr)) return lines;
  for (int c = pp.readPreprocessedChar(); c != -1; c = pp.readPreprocessedChar()) {
    lines.push_back(pp.getLine());
    if (text) text->push_back(static_cast<char>(c));
  }
  lines.push_back(pp.getLine());  // at the end
  return lines;
}

TEST(Preprocessor, LineCountsWithLineFeeds) {
  std::string text;
  // a \n b \n [directive] c
  std::vector<int> l = linesOf("a\nb\n#time 1\nc", &text);
  EXPECT_EQ(text, "a\nb\nc");
  // Trace: a gives 1; its LF gives 2; b gives 2; b's LF gives 3; the directive's own LF is counted
  // before c arrives, so c gives 4, and the end stays at 4.
  EXPECT_EQ(l, (std::vector<int>{1, 2, 2, 3, 4, 4}));
}

TEST(Preprocessor, LineCountsWithCarriageReturns) {
  std::string text;
  // The directive's line ends with CR LF: the line is counted once, at the LF.
  std::vector<int> l = linesOf("a\r\n#time 1\r\nc\r\n", &text);
  EXPECT_EQ(text, "a\r\n\nc\r\n");
  // Trace: a and \r give 1; the LF gives 2; the LF left by the directive gives 3; c and \r give 3;
  // the final LF gives 4, and so does the end.
  EXPECT_EQ(l, (std::vector<int>{1, 1, 2, 3, 3, 3, 4, 4}));
}

TEST(Preprocessor, DirectiveOnLastLineWithoutLineEnd) {
  TempDir dir;
  writeFile(dir.file("main.scn"), "a\n#time 9");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  EXPECT_EQ(drain(pp), "a\n");
  // The directive with no line end is still applied, and the line count does not move past it.
  EXPECT_EQ(pp.getLine(), 2);
  EXPECT_EQ(pp.getCurrentTime(), 9.0);
}

TEST(Preprocessor, OverlongDirectiveIsCut) {
  // 511 characters make the directive, the 512th is dropped, the rest of the
  // line is ordinary input.
  TempDir dir;
  // "#time 5" plus 600 spaces is 607 characters before x. The directive takes 511 of them and the
  // 512th is dropped, leaving 95 spaces, then "x\ny", as ordinary text. The time is still 5, since
  // trailing text after the number is ignored.
  writeFile(dir.file("main.scn"), "#time 5" + std::string(600, ' ') + "x\ny");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  EXPECT_EQ(drain(pp), std::string(607 - 512, ' ') + "x\ny");
  EXPECT_EQ(pp.getCurrentTime(), 5.0);
  EXPECT_EQ(pp.getLine(), 2);
}

TEST(Preprocessor, ChangesDirectoryOnIncludeWhenAsked) {
  // The variable is read once per process, and the check moves the current
  // directory: it runs in a process of its own.
  ztest::expectInFreshProcess(
      [] {
        TempDir dir;
        if (mkdir(dir.file("sub").c_str(), 0755) != 0) return false;
        writeFile(dir.file("sub/main.scn"), "M");
        // The variable is set before any Preprocessor exists, and the directory is moved to "/",
        // so a change made by open can be seen.
        if (setenv("ZARN_CHDIR_ON_INCLUDE", "1", 1) != 0 || chdir("/") != 0) return false;
        Preprocessor pp;
        RecordingLog log;
        if (!pp.open(dir.file("sub/main.scn").c_str(), &log)) return false;
        char cwd[1024];
        // The move happens inside open, before any character is read, and is reported by exactly
        // one info message.
        if (getcwd(cwd, sizeof(cwd)) == nullptr || std::string(cwd) != dir.file("sub")) return false;
        return log.infos.size() == 1 && log.infos[0] == "Current directory changed to \"" + dir.file("sub") + "\"";
      },
      "the directory moves to the opened file's and the log says so");
}

TEST(Preprocessor, IncludedLinesDoNotCountInTheIncluder) {
  TempDir dir;
  writeFile(dir.file("a.scn"), "1\n2\n3\n");
  writeFile(dir.file("main.scn"), "x\n#include \"a.scn\"\ny");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  std::string text;
  // The loop stops once it has read 'y' from main.scn, after the included text.
  for (int c = pp.readPreprocessedChar(); c != 'y'; c = pp.readPreprocessedChar()) {
    ASSERT_NE(c, -1);
    if (c == '3') {
      // The included file keeps its own count and its name is in backslash form while its
      // characters are delivered.
      EXPECT_EQ(pp.getLine(), 3);
      EXPECT_STREQ(pp.getFileName().ptr(), winPath(dir.file("a.scn")).c_str());
    }
  }
  EXPECT_EQ(pp.getLine(), 3);  // the line after the directive
  EXPECT_STREQ(pp.getFileName().ptr(), dir.file("main.scn").c_str());
}

TEST(Preprocessor, IncludeBesideTheIncluderWhateverTheCurrentDirectory) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  writeFile(dir.file("a.scn"), "C");
  writeFile(dir.file("sub/a.scn"), "S");
  writeFile(dir.file("sub/main.scn"), "#include \"a.scn\"\n");
  // The current directory holds an a.scn that delivers "C", but the one beside sub/main.scn wins
  // and delivers "S".
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("sub/main.scn").c_str(), nullptr));
  EXPECT_EQ(drain(pp), "S");
}

TEST(Preprocessor, RelativeMainFileIsFoundInTheCurrentDirectory) {
  TempDir dir;
  writeFile(dir.file("main.scn"), "#include \"a.scn\"\nM");
  writeFile(dir.file("a.scn"), "A");
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Preprocessor pp;
  // A relative main name is opened against the current directory, and its include is found beside
  // it.
  ASSERT_TRUE(pp.open("main.scn", nullptr));
  EXPECT_EQ(drain(pp), "AM");
}

TEST(Preprocessor, IncludePathListSplitting) {
  Preprocessor pp;
  pp.setIncludePaths("a;;b");
  pp.setIncludePaths("c;");
  pp.setIncludePaths(ZUtils::CharString());
  pp.setIncludePaths(std::string(600, 'x').c_str());
  // Each call appends. "a;;b" adds a, an empty entry and b; "c;" adds only c, with no empty entry
  // after the final separator; an empty string adds nothing; the 600-character path is cut to 511.
  // That makes five in all.
  ASSERT_EQ(pp.getNumIncludeDirectories(), 5);
  EXPECT_STREQ(pp.getIncludeDirectory(0).ptr(), "a");
  EXPECT_STREQ(pp.getIncludeDirectory(1).ptr(), "");
  EXPECT_STREQ(pp.getIncludeDirectory(2).ptr(), "b");
  EXPECT_STREQ(pp.getIncludeDirectory(3).ptr(), "c");
  EXPECT_EQ(pp.getIncludeDirectory(4).length(), 511);
}

// Include resolution over a small file tree: where included files are found,
// that each file is read once, and that cycles end without an error.
struct IncludeCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // path below the folder, content
  // Turned into absolute paths below before being handed to setIncludePaths.
  const char* includeDirs;                                 // ';'-separated folders below the temporary folder, or null
  const char* main;
  const char* text;
};

// Makes gtest print the case's name rather than its bytes in failure messages.
void PrintTo(const IncludeCase& c, std::ostream* os) { *os << c.name; }

class IncludeTable : public ::testing::TestWithParam<IncludeCase> {};

TEST_P(IncludeTable, ReadsEachFoundFileOnce) {
  const IncludeCase& c = GetParam();
  TempDir dir;
  // Every case gets the folders m, d1 and d2, whether its files use them or not.
  for (const char* d : {"m", "d1", "d2"}) ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
  for (const auto& f : c.files) writeFile(dir.file(f.first), f.second);
  Preprocessor pp;
  if (c.includeDirs) {
    std::string dirs;
    std::string list = c.includeDirs;
    // The bound is <= so the last segment, which has no ';' after it, is also taken. For "d1;d2"
    // that gives the d1 and d2 folders as absolute paths joined by ';'.
    for (size_t at = 0; at <= list.size();) {
      size_t end = list.find(';', at);
      if (end == std::string::npos) end = list.size();
      if (!dirs.empty()) dirs += ";";
      dirs += dir.file(list.substr(at, end - at));
      at = end + 1;
    }
    pp.setIncludePaths(dirs.c_str());
  }
  ASSERT_TRUE(pp.open(dir.file(c.main).c_str(), nullptr));
  Outcome o = run(pp);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.text, c.text);
  // A file skipped because it was already read, or because of a cycle, leaves no error message
  // behind.
  EXPECT_TRUE(pp.getErrorInfo().message.empty());
}

// For the cycle case, main includes a (found in d1), a includes b (found in d2), and b's include
// of a is skipped, so B is delivered, then A, then M. "./a.scn" names the same file as "a.scn" and
// is not read again.
INSTANTIATE_TEST_SUITE_P(
    Preprocessor, IncludeTable,
    ::testing::Values(
        IncludeCase{"DirectoriesSearchedInOrder",
                    {{"d1/x.scn", "1"},
                     {"d2/x.scn", "2"},
                     {"d2/y.scn", "Y"},
                     {"m/main.scn", "#include \"x.scn\"\n#include \"y.scn\"\n"}},
                    "d1;d2",
                    "m/main.scn",
                    "1Y"},
        IncludeCase{"FileBesideTheIncluderReadOnce",
                    {{"a.scn", "A"}, {"main.scn", "#include \"a.scn\"\n#include \"./a.scn\"\n#include \"a.scn\"\nM"}},
                    nullptr,
                    "main.scn",
                    "AM"},
        IncludeCase{"FileFoundThroughIncludeDirectoryReadOnce",
                    {{"d1/x.scn", "X"}, {"m/main.scn", "#include \"x.scn\"\n#include \"x.scn\"\nM"}},
                    "d1",
                    "m/main.scn",
                    "XM"},
        IncludeCase{"CycleThroughIncludeDirectoriesEnds",
                    {{"d1/a.scn", "#include \"b.scn\"\nA"},
                     {"d2/b.scn", "#include \"a.scn\"\nB"},
                     {"m/main.scn", "#include \"a.scn\"\nM"}},
                    "d1;d2",
                    "m/main.scn",
                    "BAM"},
        IncludeCase{"SelfIncludeEnds", {{"main.scn", "#include \"main.scn\"\nM"}}, nullptr, "main.scn", "M"}),
    [](const ::testing::TestParamInfo<IncludeCase>& i) { return std::string(i.param.name); });

TEST(Preprocessor, IncludeDepthIsCapped) {
  TempDir dir;
  // The chain runs six files past the cap, so the limit is reached well before the last file.
  const int n = Preprocessor::kMaxIncludeDepth + 6;
  for (int i = 0; i < n; ++i)
    writeFile(dir.file("f" + std::to_string(i) + ".scn"),
              "#include \"f" + std::to_string(i + 1) + ".scn\"\n" + std::to_string(i) + "\n");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("f0.scn").c_str(), nullptr));
  Outcome o = run(pp);
  // f0 sits at depth 1, so f(cap-1) fills the stack and its include of f(cap) is the one refused.
  // The message quotes the name as the directive wrote it.
  EXPECT_EQ(o.error, "Include depth exceeded at \"f" + std::to_string(Preprocessor::kMaxIncludeDepth) + ".scn\"");
  EXPECT_EQ(pp.getStackDepth(), Preprocessor::kMaxIncludeDepth);
  // reset() empties the stack left full by the failed parse.
  pp.reset();
  EXPECT_EQ(pp.getStackDepth(), 0);
}

// A file's block is no larger than the file, so that a chain of small
// includes holds little memory however deep it goes; a main file read to
// its end keeps none.
TEST(Preprocessor, SmallFilesHoldSmallBlocks) {
  TempDir dir;
  const int n = 40;
  for (int i = 0; i < n; ++i)
    writeFile(dir.file("f" + std::to_string(i) + ".scn"),
              "#include \"f" + std::to_string(i + 1) + ".scn\"\n" + std::to_string(i) + "\n");
  writeFile(dir.file("f" + std::to_string(n) + ".scn"), "end\n");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("f0.scn").c_str(), nullptr));
  // Reading the first character means descending through all 41 files to "end" in f40, because
  // each include is on its file's first line.
  EXPECT_EQ(pp.readPreprocessedChar(), 'e');
  EXPECT_EQ(pp.getStackDepth(), n + 1);
  // Forty-one open files hold under one MiB of blocks together, since each block is sized to its
  // small file.
  EXPECT_LT(pp.getBufferBytes(), 1u << 20);
  drain(pp);
  // Draining leaves only the main file on the stack, and its block is already released.
  EXPECT_EQ(pp.getStackDepth(), 1);
  EXPECT_EQ(pp.getBufferBytes(), 0u);
}

TEST(Preprocessor, TimeHasFloatPrecision) {
  TempDir dir;
  writeFile(dir.file("main.scn"), "#time 0.1\n");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  drain(pp);
  // 0.1 goes through float precision: the value is the float nearest 0.1, widened to double. With
  // only one directive, the previous time stays at 0.
  EXPECT_EQ(pp.getCurrentTime(), 0.10000000149011612);
  EXPECT_EQ(pp.getPreviousTime(), 0.0);
}

TEST(Preprocessor, IncludeSetsPreviousTimeToCurrent) {
  TempDir dir;
  writeFile(dir.file("a.scn"), "A");
  // "x#include" is not at the start of a line, so it is plain text. Only the next line's include
  // acts.
  writeFile(dir.file("main.scn"), "#time 1\n#time 2\nx#include\n#include \"a.scn\"\n");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  EXPECT_EQ(pp.readPreprocessedChar(), 'x');
  EXPECT_EQ(pp.getPreviousTime(), 1.0);
  EXPECT_EQ(pp.getCurrentTime(), 2.0);
  int c;
  while ((c = pp.readPreprocessedChar()) != 'A') ASSERT_NE(c, -1);
  // Entering the include copies the current time 2 into the previous time, as the first 'A' shows.
  EXPECT_EQ(pp.getPreviousTime(), 2.0);
  EXPECT_EQ(pp.getCurrentTime(), 2.0);
}

TEST(Preprocessor, ProgressReportsFollowTheFiles) {
  TempDir dir;
  writeFile(dir.file("a.scn"), std::string(2048, 'a'));
  writeFile(dir.file("main.scn"), "#include \"a.scn\"\nM");
  Preprocessor pp;
  RecordingLog log;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), &log));
  drain(pp);
  const std::string a = winPath(dir.file("a.scn"));
  // The main file is reported as given. Includes are reported in backslash form.
  const std::string m = dir.file("main.scn");                                  // as given
  // Sizes are whole kilobytes: the 2048-byte include reports total 2, while main's few bytes give
  // 0.
  const std::vector<std::string> expected = {"file " + m, "start", "total 0",  // main opened lazily
                                             "file " + a, "start", "total 2", "done 1", "done 2", "end",  // the include
                                             "file " + m, "start", "total 0", "done 0",  // main resumes
                                             "end"};
  EXPECT_EQ(log.events, expected);
}

TEST(Preprocessor, EmptyMainFile) {
  TempDir dir;
  writeFile(dir.file("main.scn"), "");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  // The end of input keeps returning -1 on repeated reads.
  EXPECT_EQ(pp.readPreprocessedChar(), -1);
  EXPECT_EQ(pp.readPreprocessedChar(), -1);
}

TEST(Preprocessor, SecondOpenWithoutResetReadsNothing) {
  TempDir dir;
  writeFile(dir.file("main.scn"), "abc");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  EXPECT_EQ(drain(pp), "abc");
  // The same file opened again without reset delivers nothing; the next open after reset() reads
  // it in full.
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  EXPECT_EQ(drain(pp), "");
  pp.reset();
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  EXPECT_EQ(drain(pp), "abc");
}

// A file of n bytes whose content can be checked byte by byte.
std::string pattern(size_t n) {
  std::string s(n, ' ');
  // Every 61st character is a line feed and the rest cycle through 23 letters, so each offset can
  // be checked. For n = 122 there are LFs at 60 and 121, and the final line is 3 = 122/61 + 1.
  for (size_t i = 0; i < n; ++i) s[i] = (i % 61 == 60) ? '\n' : static_cast<char>('a' + i % 23);
  return s;
}

TEST(Preprocessor, BlockBoundaries) {
  for (size_t n : {static_cast<size_t>(kBlock) - 1, static_cast<size_t>(kBlock), static_cast<size_t>(kBlock) + 1}) {
    TempDir dir;
    const std::string content = pattern(n);
    writeFile(dir.file("main.scn"), content);
    Preprocessor pp;
    ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
    const std::string out = drain(pp);
    EXPECT_EQ(out.size(), n);
    EXPECT_TRUE(out == content) << "content differs for size " << n;
    // Only the line feeds from pattern raise the count, so the last line is n/61 + 1.
    EXPECT_EQ(pp.getLine(), static_cast<int>(n / 61 + 1));
    EXPECT_EQ(pp.readPreprocessedChar(), -1);
  }
}

TEST(Preprocessor, PositionsAndReadingSourceTextBack) {
  for (bool gz : {false, true}) {
    TempDir dir;
    const std::string content = pattern(kBlock + 5000);
    const std::string path = dir.file("main.scn");
    if (gz)
      writeGzFile(path, content);
    else
      writeFile(path, content);
    Preprocessor pp;
    ASSERT_TRUE(pp.open(path.c_str(), nullptr));
    SourcePosition early;
    std::string out;
    for (int c = pp.readPreprocessedChar(); c != -1; c = pp.readPreprocessedChar()) {
      out.push_back(static_cast<char>(c));
      // The 101st character was just delivered, so the position refers to offset 100.
      if (out.size() == 101) {
        early = pp.getPosition();
        EXPECT_EQ(early.offset, 100u);
        EXPECT_EQ(early.source, &pp);
        char buf[64];
        // readSourceText returns 1 when it filled all 64 bytes.
        ASSERT_EQ(readSourceText(early, buf, 64), 1);
        EXPECT_EQ(std::string(buf, 64), content.substr(100, 64));
      }
    }
    // The read position was restored: everything arrived in order.
    EXPECT_TRUE(out == content) << (gz ? "gz" : "plain");
    // Read back across the block boundary after the file ended.
    SourcePosition across = early;
    // Reads from ten bytes before the first block's end into the next block, after the file was
    // read to its end.
    across.offset = kBlock - 10;
    char buf[40];
    ASSERT_EQ(readSourceText(across, buf, 40), 1);
    EXPECT_EQ(std::string(buf, 40), content.substr(kBlock - 10, 40));
    // Past the end: fewer bytes than asked.
    across.offset = content.size() - 5;
    // Asking past the end returns 0, and so does a default SourcePosition that names no source.
    EXPECT_EQ(readSourceText(across, buf, 10), 0);
    EXPECT_EQ(readSourceText(SourcePosition(), buf, 10), 0);
  }
}

TEST(Preprocessor, SkipPassesOverBytesInAndAcrossBlocks) {
  for (bool gz : {false, true}) {
    TempDir dir;
    const std::string content = pattern(2 * kBlock + 100);
    const std::string path = dir.file("main.scn");
    if (gz)
      writeGzFile(path, content);
    else
      writeFile(path, content);
    Preprocessor pp;
    ASSERT_TRUE(pp.open(path.c_str(), nullptr));
    ASSERT_EQ(pp.readPreprocessedChar(), content[0]);
    // skip returns how many bytes it passed. After content[0] and 10 skipped, the next character
    // is content[11].
    EXPECT_EQ(pp.skip(10), 10u);  // inside the block
    EXPECT_EQ(pp.readPreprocessedChar(), content[11]);
    // From offset 12, skipping kBlock-12 lands exactly on content[kBlock], the first byte of the
    // second block.
    EXPECT_EQ(pp.skip(kBlock - 12), kBlock - 12);  // exactly to the block's end
    EXPECT_EQ(pp.readPreprocessedChar(), content[kBlock]);
    // From kBlock+1, skipping kBlock+50 reaches 2*kBlock+51, past the whole next block.
    EXPECT_EQ(pp.skip(kBlock + 50), kBlock + 50);  // beyond the next block
    EXPECT_EQ(pp.readPreprocessedChar(), content[2 * kBlock + 51]);
    EXPECT_EQ(pp.getPosition().offset, 2 * kBlock + 51u);
    if (!gz) {
      // Of 2*kBlock+100 bytes, those through offset 2*kBlock+51 are read, so 100-52 = 48 remain.
      EXPECT_EQ(pp.bytesLeft(), 48);
    } else {
      // A compressed file cannot tell how much is left, so bytesLeft gives -1. A longer skip stops
      // at the 48 bytes that remain.
      EXPECT_EQ(pp.bytesLeft(), -1);
      EXPECT_EQ(pp.skip(1000), 48u);  // the file ends first
    }
  }
}

}  // namespace
