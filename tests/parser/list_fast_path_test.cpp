// Literal lists read by the block scan and by the tokens alone must be the
// same: every item bit for bit, every error with its message, file and line,
// the times of the directives, the progress reports, and whatever the parse
// reads after the list.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "ast_dump.h"
#include "parser/program_ast.h"
#include "parser/scene_grammar.h"
#include "parser/testing/list_fast_path.h"
#include "parser_test_util.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

using ptest::writeGzFile;
using ztest::TempDir;
using ztest::writeFile;

namespace {

// Sets the scan for the life of the object, and puts back what was set.
class FastPath {
 public:
  explicit FastPath(bool on) : was_(ZUtils::listFastPath()) { ZUtils::setListFastPath(on); }
  ~FastPath() { ZUtils::setListFastPath(was_); }

 private:
  bool was_;
};

class RecordingLog : public ProgressLog {
 public:
  void setProgressTotal(uint64_t kb) override { calls.push_back("total " + std::to_string(kb)); }
  void setProgressDone(uint64_t kb) override { calls.push_back("done " + std::to_string(kb)); }
  void setFileName(const char* name) override { calls.push_back(std::string("file ") + name); }
  void startProgress() override { calls.push_back("start"); }
  void endProgress() override { calls.push_back("end"); }
  void info(const char* format, ...) override {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    calls.push_back(std::string("info ") + text);
  }
  std::vector<std::string> calls;
};

// Everything a parse of the file gives.
std::string outcome(const std::string& path, bool fast, bool logged = false) {
  FastPath setting(fast);
  Preprocessor pp;
  RecordingLog log;
  if (!pp.open(path.c_str(), logged ? &log : nullptr)) return "not opened";
  SceneLexer lexer(&pp);
  ZUtils::SceneGrammar grammar(&lexer, nullptr, false, 0);
  ZUtils::ProgramAST* program = grammar.parseProgram();
  std::string out;
  if (program) {
    for (ZUtils::ObjectAST* o = program->firstObject; o; o = o->next) {
      out += std::string(o->type.ptr()) + " " + o->name.ptr() + " {";
      for (ZUtils::PropertyAST* p = o->firstProperty; p; p = p->next)
        out += " " + std::string(p->name.ptr()) + "@" + std::to_string(p->line) + " = " +
               ptest::DumpVisitor::dump(p->expression) + ";";
      out += " }\n";
    }
    program->release();
  } else {
    const ZUtils::ErrorInfo& e = grammar.getErrorInfo();
    out += "error \"" + std::string(e.message.text()) + "\" line " + std::to_string(e.line) + " in " + e.file.text() +
           "\n";
  }
  out += "times " + std::to_string(pp.getPreviousTime()) + " " + std::to_string(pp.getCurrentTime()) + "\n";
  for (const std::string& c : log.calls) out += c + "\n";
  return out;
}

struct ListCase {
  const char* name;
  const char* source;
};

class ListTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListTable, ScanAndTokensAgree) {
  TempDir dir;
  const std::string path = dir.file("main.scn");
  writeFile(path, GetParam().source);
  const std::string tokens = outcome(path, false);
  EXPECT_EQ(outcome(path, true), tokens);
  EXPECT_EQ(outcome(path, true, true), outcome(path, false, true));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListTable,
    ::testing::Values(
        // number forms and signs
        ListCase{"ints", "A a { p = ListInt(1, -2, 3.9, -3.9, 007, 0, -0, 2147483647, 2147483648, -2147483649); }"},
        ListCase{"intForms", "A a { p = ListInt(1e3, 1E-3, 2e+7, 25e-1, 1.5e2, 9e99, -9e99, 1., 12.); }"},
        ListCase{"floats",
                 "A a { p = ListFloat(0.1, 1e-40, 3.4028236e38, 1e400, 0.12345678901234567890123, 1.e5, 5E+0, "
                 "123456789012345678901234567890, 0.00000000000000000000000000000000000000000000001); }"},
        ListCase{"signs", "A a { p = ListFloat(- 1, -+2, + 3, -\n4, -\t+\r\n 5, +6); }"},
        ListCase{"printedForms", "A a { p = ListFloat(1.#INF, -1.#INF, 1.#IND, 1.#QNAN, nan, -nan, 1.#inf, 2.#q); }"},
        ListCase{"exponentForms", "A a { p = ListFloat(1e5, 1e-5, 1.5e+3, 2E07, 1.e1); q = 2; }"},
        ListCase{"empty", "A a { p = ListInt(); q = ListFloat( ); r = ListVector(\n); s = ListColor(\t); }"},
        ListCase{"trailingComma", "A a { p = ListInt(1,); q = ListFloat(1 , ); r = ListColor(Color(1, 0, 0),); }"},
        ListCase{"vectors",
                 "A a { p = ListVector(Vector(1, 2, 3), Vector(-1, 0, 0.5),Vector( -0.25 ,1e2,\n-+3 ));\n"
                 "  q = ListColor(Color(0.5, 0.25, 0.125), Color(1,1,1)); }"},
        ListCase{"blanksAndLines",
                 "A a {\n  p = ListInt(\r\n  1,\r\n  2,\n\n\n  3\t,\t4\n  );\n  q = 5;\n}\nB b { r = q; }\n"},
        ListCase{"afterTheList", "A a { p = ListInt(1, 2)+ListInt(3); q = ListFloat(1)*2; r = ListInt(4)\n; }"},
        ListCase{
            "longNumber",
            "A a { p = ListFloat(1.000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
            "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001, "
            "2); }"},
        // comments and directives inside a list
        ListCase{"comments", "A a { p = ListInt(1, // one\n 2 // two\n, 3, // three\n// more\n 4);\n q = 1; }"},
        ListCase{"commentPerItem", "A a { p = ListInt(1, // a\n2, // b\n3, // c\n4, // d\n5, 6, 7);\n q = 1; }"},
        ListCase{"commentFirst", "A a { p = ListInt( // indices\n 1, 2, 3, 4);\n q = 1; }"},
        ListCase{"timeDirective", "A a { p = ListInt(1, 2,\n#time 5\n 3,\n  #time 7\n4); }\n#time 9\nB b { q = 1; }"},
        ListCase{"directiveAfterClose", "A a { p = ListInt(1, 2)\n#time 3\n; }"},
        ListCase{"badDirective", "A a { p = ListInt(1, 2,\n#bogus\n 3); }"},
        ListCase{"hashAfterComma", "A a { p = ListInt(1,#2); }"},
        ListCase{"vectorDirective", "A a { p = ListVector(Vector(1, 2, 3),\n#time 2\nVector(4,\n#time 4\n 5, 6)); }"},
        // malformed items
        ListCase{"notANumber", "A a {\n p = ListFloat(1,\n 2,\n x,\n 3); }"},
        ListCase{"missingComma", "A a {\n p = ListInt(1\n 2); }"},
        ListCase{"doubleMinus", "A a { p = ListFloat(1, --2); }"},
        ListCase{"emptyExponent", "A a {\n p = ListInt(1, 1e, 2); }"},
        ListCase{"emptyExponentLetter", "A a {\n p = ListInt(1, 1.5e-x); }"},
        ListCase{"numberThenLetters", "A a { p = ListInt(5x, 6); }"},
        ListCase{"numberThenDot", "A a { p = ListFloat(1.5.3); }"},
        ListCase{"hashAfterNumber", "A a { p = ListInt(1#, 2); }"},
        ListCase{"stringItem", "A a { p = ListInt(\"1\", 2); }"}, ListCase{"unterminated", "A a { p = ListInt(1, 2,"},
        ListCase{"endsInNumber", "A a { p = ListInt(1, 23"},
        ListCase{"endsInVector", "A a { p = ListVector(Vector(1, 2, 3"},
        ListCase{"shortVector", "A a {\n p = ListVector(Vector(1, 2, 3),\n Vector(1, 2));\n}"},
        ListCase{"vectorWithoutComma", "A a {\n p = ListVector(Vector(1, 2, 3)\n Vector(4, 5, 6)); }"},
        ListCase{"wrongKeyword", "A a { p = ListColor(Color(1, 2, 3), Vector(1, 2, 3)); }"},
        ListCase{"keywordPrefix", "A a { p = ListVector(Vectors(1, 2, 3)); }"},
        ListCase{"keywordAsString", "A a { p = ListVector(\"Vector\"(1, 2, 3)); }"},
        ListCase{"noParen", "A a { p = ListVector(Vector 1, 2, 3); }"},
        ListCase{"fourComponents", "A a { p = ListVector(Vector(1, 2, 3, 4)); }"},
        ListCase{"expressionItem", "A a { p = ListFloat(1 + 2); }"},
        ListCase{"unknownByte", "A a { p = ListInt(1, 2\f); }"},
        ListCase{"highByte", "A a { p = ListInt(1, \xe9); }"}));

// Items of every shape repeated past the first block of a compressed scene
// file (64 KB, then larger ones): with the padding in front shifted one
// character at a time, the block ends at every place inside an item.
TEST(ListFastPath, ListsCrossingBlockEndsAgree) {
  TempDir dir;
  std::string vectors, colors, ints;
  for (int i = 0; i < 3000; ++i) {
    const std::string xyz = "(" + std::to_string(i) + ".25, -" + std::to_string(i % 97) + "e-2, +1.5), ";
    vectors += "Vector" + xyz;
    colors += (i % 50 == 49 ? "Color\n" : "Color") + xyz;
  }
  for (int i = 0; i < 14000; ++i) ints += std::to_string(i * 7919 % 100003) + ", \n";
  for (int shift = 0; shift < 48; ++shift) {
    // The first block ends in q, whose items stand one to a line; the
    // second in s.
    const std::string source = "A a { pad = \"" + std::string(static_cast<size_t>(shift), 'x') + "\";\n q = ListInt(" +
                               ints + "1);\n p = ListVector(" + vectors + "Vector(0, 0, 0));\n r = ListVector(" +
                               vectors + ");\n s = ListColor(" + colors + "Vector(1, 2, 3))\n; }\n";
    // The last item of the colour list, at the end of the file, is an error.
    const std::string path = dir.file("big" + std::to_string(shift) + ".scn");
    writeGzFile(path, source);
    const std::string tokens = outcome(path, false);
    ASSERT_NE(tokens.find("Expected Color keyword in ListColor definition"), std::string::npos);
    EXPECT_EQ(outcome(path, true), tokens) << "shift " << shift;
  }
}

// An include in the middle of a list: its items go on in the other file,
// and after it in this one.
TEST(ListFastPath, ListsRunningThroughAnIncludeAgree) {
  TempDir dir;
  writeFile(dir.file("more.scn"), "3, -4.5,\n  Vector(7, 8, 9)  ,\n 5e1,\n");
  for (const char* source : {"A a {\n p = ListFloat(1, 2,\n#include \"more.scn\"\n 5, 6);\n q = 1; }\n",
                             "A a {\n p = ListVector(Vector(1, 2, 3),\n#include \"more.scn\"\n);\n q = 1; }\n",
                             "A a {\n p = ListInt(1,\n#include \"more.scn\"\n 2);\n q = 1; }\n"}) {
    const std::string path = dir.file("main.scn");
    writeFile(path, source);
    const std::string tokens = outcome(path, false);
    EXPECT_EQ(outcome(path, true), tokens) << source;
  }
}

// A number past the lexer's bound on a token is its error in a list too.
TEST(ListFastPath, OverlongNumbersAgree) {
  TempDir dir;
  const std::string path = dir.file("long.scn");
  for (const std::string& digits : {std::string(SceneLexer::kMaxTokenLength, '0'), std::string(300, '7')}) {
    writeFile(path,
              "A a {\n p = ListFloat(1, 0." + digits + "1, 2);\n q = ListVector(Vector(1, 2, 3" + digits + "));\n}\n");
    const std::string tokens = outcome(path, false);
    EXPECT_EQ(outcome(path, true), tokens);
  }
}

// With a progress log attached the scan reports the same kilobytes in the
// same order.
TEST(ListFastPath, ProgressReportsAgree) {
  TempDir dir;
  std::string ints;
  for (int i = 0; i < 5000; ++i) ints += std::to_string(i) + ", ";
  const std::string path = dir.file("log.scn");
  writeGzFile(path, "A a { p = ListInt(" + ints + "1);\n q = ListFloat(" + ints + "// note\n 2); }\n");
  const std::string tokens = outcome(path, false, true);
  ASSERT_NE(tokens.find("done 20\n"), std::string::npos);
  EXPECT_EQ(outcome(path, true, true), tokens);
}

}  // namespace
