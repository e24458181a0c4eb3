// Grammar: expression shapes, qualification and reference collection,
// literal lists, every error message with its file and line, and hostile
// inputs that must fail cleanly.

#include "parser/scene_grammar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ast_dump.h"
#include "parser/program_ast.h"
#include "parser_test_util.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

using ptest::DumpVisitor;
using ptest::winPath;
using ztest::TempDir;
using ztest::writeFile;
using ZUtils::ObjectAST;
using ZUtils::ProgramAST;
using ZUtils::PropertyAST;

namespace {

// One parse of a main file (and optional further files beside it).
struct Parse {
  // Extra files are written before the main file so that any #include in it can resolve. If the
  // main file cannot be opened, the grammar is never built and program stays null. The prefix,
  // suffix and collect flags go to the grammar unchanged.
  Parse(const std::string& content, const char* prefix = nullptr, bool suffix = false, int collect = 0,
        const std::vector<std::pair<std::string, std::string>>& files = {}) {
    for (const auto& f : files) writeFile(dir.file(f.first), f.second);
    main = dir.file("main.scn");
    writeFile(main, content);
    // On open failure, error and collected stay empty.
    if (!pp.open(main.c_str(), nullptr)) return;
    lexer.reset(new SceneLexer(&pp));
    grammar.reset(new ZUtils::SceneGrammar(lexer.get(), prefix, suffix, collect));
    program = grammar->parseProgram();
    // The error is copied, so its message, file and line can still be read when the test checks
    // them.
    error = grammar->getErrorInfo();
    // The collected references are copied out as strings, in the order the grammar recorded them.
    for (int i = 0; i < grammar->getCollectedReferences().count; ++i)
      collected.push_back(grammar->getCollectedReferences()[i]->ptr());
  }
  ~Parse() {
    if (program) program->release();
  }
  std::string message() const { return error.message.text(); }

  TempDir dir;
  std::string main;
  // pp is declared before lexer and grammar, so it is destroyed after them. The lexer holds &pp
  // and the grammar holds the lexer.
  Preprocessor pp;
  std::unique_ptr<SceneLexer> lexer;
  std::unique_ptr<ZUtils::SceneGrammar> grammar;
  ProgramAST* program = nullptr;
  ZUtils::ErrorInfo error;
  std::vector<std::string> collected;
};

// The tree of property p of object a, or the error message.
std::string shape(const std::string& expression) {
  Parse p("A a { p = " + expression + "; }");
  if (!p.program) return "error: " + p.message();
  ObjectAST* a = p.program->findObject("a");
  if (!a) return "no object";
  PropertyAST* prop = a->findProperty("p");
  return prop ? DumpVisitor::dump(prop->expression) : "no property";
}

struct ShapeCase {
  const char* expression;
  const char* tree;
};

class ShapeTable : public ::testing::TestWithParam<ShapeCase> {};

// Each row is parsed on its own, from a fresh temp directory.
TEST_P(ShapeTable, BuildsTheTree) { EXPECT_EQ(shape(GetParam().expression), GetParam().tree); }

// The dump writes operators first. Binary operators group to the left ("8 / 4 / 2"), unary plus
// disappears, built-in functions print as fn plus a number, and member names print as component
// numbers (alpha 3, offset 1, m 0, x 0). Literal lists print in brackets with converted values.
// ListInt truncates toward zero and clamps 3e9 to 2147483647. ListVector values pass through
// single precision, so 0.1 becomes 0.10000000149011612. Hex forms print an @ field and a number
// equal to the length of their quoted text, for example 4 for "0a0b". A trailing comma and "-+7"
// are accepted here, though both are errors in ordinary expressions.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ShapeTable,
    ::testing::Values(
        ShapeCase{"1 + 2 * 3", "(+ 1 (* 2 3))"}, ShapeCase{"8 / 4 / 2", "(/ (/ 8 4) 2)"},
        ShapeCase{"1 - 2 - 3", "(- (- 1 2) 3)"}, ShapeCase{"a - b + c", "(+ (- a b) c)"},
        ShapeCase{"-2 * 3", "(* (neg 2) 3)"}, ShapeCase{"+5", "5"}, ShapeCase{"(1 + 2)", "(+ 1 2)"},
        ShapeCase{"2 * (1 + 2)", "(* 2 (+ 1 2))"}, ShapeCase{"-a.p[1] * 2", "(* (neg (index a.p 1)) 2)"},
        ShapeCase{"time()", "(fn1)"}, ShapeCase{"pi() * random()", "(* (fn3) (fn2))"},
        ShapeCase{"pow(2, 3)", "(fn10 2 3)"}, ShapeCase{"sqr(x)", "(fn4 x)"}, ShapeCase{"uniform(1, 2)", "(fn12 1 2)"},
        ShapeCase{"List()", "(List)"}, ShapeCase{"List(1, \"a\", b)", "(List 1 \"a\" b)"},
        ShapeCase{"interpolate((0, a), (1, b))", "(interpolate (0 a) (1 b))"},
        ShapeCase{"Vector(1, 2, 3)", "(Vector 1 2 3)"}, ShapeCase{"Color(1, 0, 0)", "(Color 1 0 0)"},
        ShapeCase{"AColor(1, 2, 3, 4)", "(AColor 1 2 3 4)"},
        ShapeCase{"Matrix(Vector(1, 0, 0), x, y)", "(Matrix (Vector 1 0 0) x y)"},
        ShapeCase{"Transform(m, Vector(0, 0, 0))", "(Transform m (Vector 0 0 0))"}, ShapeCase{"Vector", "Vector"},
        ShapeCase{"a.b[0][2].x", "(index a.b 0 2 0)"}, ShapeCase{"a.b.alpha", "(index a.b 3)"},
        ShapeCase{"a.t.offset", "(index a.t 1)"}, ShapeCase{"a.t.m", "(index a.t 0)"}, ShapeCase{"d::t", "d::t"},
        ShapeCase{"nan", "0"}, ShapeCase{"007", "7"}, ShapeCase{"0.3", "0.30000000000000004"},
        ShapeCase{"ListInt(1, -2, 3.9, -3.9)", "[ListInt 1 -2 3 -3]"}, ShapeCase{"ListInt()", "[ListInt]"},
        ShapeCase{"ListInt(1,)", "[ListInt 1]"},
        ShapeCase{"ListInt(3e9, -3e9, 1.#INF, -+7)", "[ListInt 2147483647 -2147483648 2147483647 -7]"},
        ShapeCase{"ListFloat(1e3, 2.5E-1, 1.#INF, -1.#INF, 1.#QNAN)",
                  "[ListFloat 1000 0.25 9.9999998430674944e+17 -9.9999998430674944e+17 0]"},
        ShapeCase{"ListVector(Vector(1, 2, 3), Vector(-1, 0, 0.5))", "[ListVector (1 2 3) (-1 0 0.5)]"},
        ShapeCase{"ListVector(Vector(0.1, 0, 0))", "[ListVector (0.10000000149011612 0 0)]"},
        ShapeCase{"ListVector()", "[ListVector]"}, ShapeCase{"ListColor(Color(1, 0, 0),)", "[ListColor (1 0 0)]"},
        ShapeCase{"ListString(\"a\", 'b')", "[ListString \"a\" \"b\"]"}, ShapeCase{"ListString()", "[ListString]"},
        ShapeCase{"ListIntHex()", "[ListInt @21 0]"}, ShapeCase{"ListFloatHex(\"0a0b\")", "[ListFloat @24 4]"},
        ShapeCase{"ListVectorHex(\"ZIPB0A0000000A000000ABCDEFGHIJKLMNO\")", "[ListVector @25 35]"},
        ShapeCase{"TransformHex(\"00ff\")", "(TransformHex @24 4)"}));

// A 5000-character string is kept as a string node with its length and is not copied out, while a
// 1023-character string appears as the plain quoted text.
TEST(SceneGrammar, LongStringIsLeftInTheFile) {
  EXPECT_EQ(shape("\"" + std::string(5000, 's') + "\""), "(string @11 5000)");
  EXPECT_EQ(shape("\"" + std::string(1023, 's') + "\""), "\"" + std::string(1023, 's') + "\"");
}

// The single 2000-character element is stored cut to 1023 characters, and the list records the
// directory of the source file in winPath form.
TEST(SceneGrammar, ListStringKeepsTheStoredText) {
  Parse p("A a { p = ListString(\"" + std::string(2000, 'q') + "\"); }");
  ASSERT_NE(p.program, nullptr);
  auto* list = static_cast<ZUtils::ListTypeExpressionAST<ZUtils::CharString>*>(
      p.program->findObject("a")->findProperty("p")->expression);
  ASSERT_EQ(list->values.count, 1);
  EXPECT_EQ(list->values[0].length(), 1023);
  EXPECT_STREQ(list->directory.ptr(), winPath(p.dir.path()).c_str());
}

// The prefix goes on the object name and on the first part of each reference (b, c of c.d, e of
// e::f), but not on the part after "." or "::". With the suffix flag set, it is added at the end
// of the name instead. An unnamed object gets no prefix and keeps the empty name.
TEST(SceneGrammar, PrefixAndSuffixQualifyNames) {
  {
    Parse p("Node cube { p = b + c.d + e::f; }", "s1_");
    ASSERT_NE(p.program, nullptr);
    ObjectAST* o = p.program->findObject("s1_cube");
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->type.ptr(), "Node");
    EXPECT_EQ(DumpVisitor::dump(o->findProperty("p")->expression), "(+ (+ s1_b s1_c.d) s1_e::f)");
  }
  {
    Parse p("Node cube { }", "s1_", true);
    ASSERT_NE(p.program, nullptr);
    EXPECT_NE(p.program->findObject("cubes1_"), nullptr);
  }
  {
    Parse p("Node { q = 1; }", "s1_");
    ASSERT_NE(p.program, nullptr);
    EXPECT_NE(p.program->findObject(""), nullptr);  // no name, no prefix
  }
}

// With collect set to 1, each referenced object name is recorded in qualified form and in source
// order. Repeats are kept, so n_c appears twice, and only the part before "." or "::" is recorded.
// With collect 0 the list stays empty.
TEST(SceneGrammar, ReferencesAreCollectedInSourceOrder) {
  Parse on("A a { p = b; q = c.x; r = d::t; s = c.y[0]; }", "n_", false, 1);
  ASSERT_NE(on.program, nullptr);
  EXPECT_EQ(on.collected, (std::vector<std::string>{"n_b", "n_c", "n_d", "n_c"}));
  Parse off("A a { p = b; q = c.x; r = d::t; }");
  EXPECT_TRUE(off.collected.empty());
}

// An empty file, or one holding only a comment and a directive, still yields a program with no
// objects rather than null.
TEST(SceneGrammar, ProgramsAndObjects) {
  {
    Parse p("");
    ASSERT_NE(p.program, nullptr);
    EXPECT_EQ(p.program->objectCount, 0);
  }
  {
    Parse p("// only a comment\n#time 3\n");
    ASSERT_NE(p.program, nullptr);
    EXPECT_EQ(p.program->objectCount, 0);
  }
  {
    Parse p("A a { } B b { } Node { p = 1; }");
    ASSERT_NE(p.program, nullptr);
    EXPECT_EQ(p.program->objectCount, 3);
    ObjectAST* unnamed = p.program->findObject("");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_STREQ(unnamed->type.ptr(), "Node");
  }
  {
    // Quoted text and numbers are both accepted as property names.
    Parse p("Node cube { 'my prop' = 1; 5 = 2; }");
    ASSERT_NE(p.program, nullptr);
    ObjectAST* o = p.program->findObject("cube");
    EXPECT_NE(o->findProperty("my prop"), nullptr);
    EXPECT_NE(o->findProperty("5"), nullptr);
  }
  {
    Parse p("A a {\n  p = 1;\n\n  q = 2;\n}\n");
    ASSERT_NE(p.program, nullptr);
    PropertyAST* q = p.program->findObject("a")->findProperty("q");
    EXPECT_EQ(q->line, 4);
    EXPECT_STREQ(q->file.ptr(), p.main.c_str());
  }
}

struct ErrorCase {
  const char* source;
  const char* message;
};

class ErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTable, FailsWithItsMessage) {
  Parse p(GetParam().source);
  EXPECT_EQ(p.program, nullptr);
  EXPECT_EQ(p.message(), GetParam().message);
  EXPECT_EQ(p.error.line, 1);
  EXPECT_STREQ(p.error.file.ptr(), p.main.c_str());
}

// E builds its source by joining string literals, so both arguments must be literals.
#define E(expr, msg) \
  ErrorCase { "A a { p = " expr "; }", msg }

// "1e" and "#" report an empty token text. "a[0]" and "2 ^ 3" fail only at the missing ";",
// because the parse stops before those characters. The lowercase "vector" is treated as an unknown
// functor.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorTable,
    ::testing::Values(
        ErrorCase{"Node cube { p = 1 }", "expected a \";\" after property definition"},
        ErrorCase{"Node cube { p 1; }", "expected a \"=\" after property name"},
        ErrorCase{"Node cube p = 1;", "expected a \"{\" at beginning of object definition"},
        ErrorCase{"Node cube { p = 1;", "expected a \"}\" at end of object definition"},
        ErrorCase{"= 3;", "Expected identifier"},
        ErrorCase{"A a { } 1e B b { }", "Token \"\" not recognized as valid token"},
        ErrorCase{"A a { 1e = 3; }", "Token \"\" not recognized as valid token"},
        E("1e", "Token \"\" not recognized as valid token"), E("- -5", "Token \"-\" not recognized as valid token"),
        E("-+5", "Token \"+\" not recognized as valid token"), E("#", "Token \"\" not recognized as valid token"),
        E("(1 + 2", "Expected \")\""), E("time(1)", "Expected \")\" to close function call"),
        E("pow(2)", "Expected \",\" between function arguments"),
        E("pow(2, 3, 4)", "Expected \")\" to close function call"),
        E("List(1, 2,)", "Token \")\" not recognized as valid token"), E("List(1 2)", "Expected \")\""),
        E("interpolate()", "Expected \"(\" to begin interpolate pair"),
        E("interpolate((0, a) (1, b))", "Expected \")\" after interpolate"),
        E("interpolate((0 a))", "Expected \",\" between interpolate pair elements"),
        E("interpolate((0, a b))", "Expected \")\" after interpolate pair"),
        E("Vector(1, 2)", "Expected \",\" in Vector definition"),
        E("Color(1, 2, 3, 4)", "Expected \")\" after Color definition"),
        E("AColor(1, 2, 3)", "Expected \",\" in AColor definition"),
        E("AColor(1, 2, 3, 4, 5)", "Expected \")\" after AColor definition"),
        E("Matrix(a, b)", "Expected \",\" in Matrix definition"),
        E("Matrix(a, b, c, d)", "Expected \")\" after Matrix definition"),
        E("Transform(a)", "Expected \",\" in Transform definition"),
        E("Transform(a, b, c)", "Expected \")\" in Transform definition"),
        E("foo(1)", "Functor \"foo\" not recognized"), E("vector(1, 2, 3)", "Functor \"vector\" not recognized"),
        E("a.b.w", "expected valid indexing member (x,y,z,r,g,b,alpha,etc.)"), E("a.b[0", "Expected \"]\""),
        E("a[0]", "expected a \";\" after property definition"),
        E("a.b.x.y", "expected a \";\" after property definition"),
        E("a:b", "Expected \":\" to form Runtime value reference"), E("a::1", "Identifier expected"),
        E("a.1", "Identifier expected"), E("2 ^ 3", "expected a \";\" after property definition"),
        E("ListFloat(x)", "Expected a number literal"), E("ListFloat(1 2)", ") expected"),
        E("ListFloat(--1)", "Expected a number literal"), E("ListInt(1 2)", ") expected"),
        E("ListVector(Vector(1, 2))", "\",\" expected"),
        E("ListVector(Color(1, 2, 3))", "Expected Vector keyword in ListVector definition"),
        E("ListColor(Vector(1, 2, 3))", "Expected Color keyword in ListColor definition"),
        E("ListVector(Vector 1, 2, 3)", "\"(\" expected after Vector keyword"),
        E("ListColor(Color 1, 2, 3)", "\"(\" expected after Color keyword"),
        E("ListVector(Vector(1, 2, 3 4))", "\")\" expected"),
        E("ListVector(Vector(1, 2, 3) Vector(4, 5, 6))", ") expected"),
        E("ListColor(Color(1, 2, 3) Color(4, 5, 6))", ") expected"), E("ListString(\"a\",)", "Expected a string"),
        E("ListString(a)", "Expected a string"), E("ListString(\"a\" \"b\")", ") expected"),
        E("ListIntHex(5)", "Expected \")\" after ListIntHex definition"),
        E("ListIntHex('0a')", "Expected \")\" after ListIntHex definition"),
        E("ListColorHex(\"00\" 1)", "Expected \")\" after ListColorHex definition"),
        E("TransformHex(\"00\" 1)", "Expected \")\" after TransformHex definition")));

#undef E

TEST(SceneGrammar, ErrorLineFollowsTheLookahead) {
  // The error is raised at "q" (line 3) after the look-ahead "=" was read.
  Parse p("A a {\n  p = 1\n  q = 2;\n}\n");
  EXPECT_EQ(p.program, nullptr);
  EXPECT_EQ(p.message(), "expected a \";\" after property definition");
  EXPECT_EQ(p.error.line, 3);
}

TEST(SceneGrammar, ErrorInsideAnIncludedFileNamesIt) {
  Parse p("A a { }\n#include \"b.scn\"\nC c { }\n", nullptr, false, 0, {{"b.scn", "B b {\n  p = ;\n  q = 1;\n}\n"}});
  EXPECT_EQ(p.program, nullptr);
  EXPECT_EQ(p.message(), "Token \";\" not recognized as valid token");
  EXPECT_STREQ(p.error.file.ptr(), winPath(p.dir.file("b.scn")).c_str());
  EXPECT_EQ(p.error.line, 3);
}

// A misspelled directive inside an object is recorded as the parse error, with its text quoted and
// the line given as 4.
TEST(SceneGrammar, DirectiveErrorWhileParsingIsRecorded) {
  Parse p("A a { }\nB b {\n#tim 3\n}\n");
  EXPECT_EQ(p.program, nullptr);
  EXPECT_EQ(p.message(), "Syntax error in preprocessor directive \"#tim 3\"");
  EXPECT_EQ(p.error.line, 4);
}

// Scene files often begin with their includes: an error there is recorded
// with its file and line like any other.
TEST(SceneGrammar, ErrorBeforeTheFirstTokenIsRecorded) {
  Parse p("#bad\nA a { }");
  EXPECT_EQ(p.program, nullptr);
  EXPECT_EQ(p.message(), "Syntax error in preprocessor directive \"#bad\"");
  EXPECT_STREQ(p.error.file.ptr(), p.dir.file("main.scn").c_str());
  EXPECT_EQ(p.error.line, 2);
}

// 100000 parentheses and 5000 nested List calls both stop at the depth limit and return no program
// with the same message.
TEST(SceneGrammar, DeepNestingFailsCleanly) {
  const int n = 100000;
  Parse p("A a { p = " + std::string(n, '(') + "1" + std::string(n, ')') + "; }");
  EXPECT_EQ(p.program, nullptr);
  EXPECT_EQ(p.message(), "Expression nested too deeply");
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += "List(";
  nested += "1";
  for (int i = 0; i < 5000; ++i) nested += ")";
  Parse lists("A a { p = " + nested + "; }");
  EXPECT_EQ(lists.program, nullptr);
  EXPECT_EQ(lists.message(), "Expression nested too deeply");
}

// A flat sum of 1000000 additions also exceeds the depth limit, because the left-grouped "+" chain
// is as deep as it is long. The reserve covers the 2000001 characters of the sum.
TEST(SceneGrammar, LongSumFailsCleanly) {
  std::string sum = "1";
  sum.reserve(2000010);
  for (int i = 0; i < 1000000; ++i) sum += "+1";
  Parse p("A a { p = " + sum + "; }");
  EXPECT_EQ(p.program, nullptr);
  EXPECT_EQ(p.message(), "Expression nested too deeply");
  // Just below the limit the tree is built and released.
  std::string ok = "1";
  // kMaxDepth - 2 multiplications stay within the limit, so the tree is built and released without
  // error.
  for (int i = 0; i < ZUtils::SceneGrammar::kMaxDepth - 2; ++i) ok += "*2";
  Parse q("A a { p = " + ok + "; }");
  EXPECT_NE(q.program, nullptr) << q.message();
}

// A name of exactly kMaxTokenLength characters works both as an object name and as the head of a
// reference, and is stored at full length.
TEST(SceneGrammar, IdentifiersUpToTheLengthBound) {
  const std::string name(static_cast<size_t>(SceneLexer::kMaxTokenLength), 'n');
  Parse p("A " + name + " { p = " + name + ".q; }");
  ASSERT_NE(p.program, nullptr) << p.message();
  ObjectAST* o = p.program->findObject(name.c_str());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->name.length(), static_cast<int>(name.size()));
  // One character more is a syntax error where the name stands.
  Parse q("A a { p = 1; }\nA " + name + "n { }\n");
  EXPECT_EQ(q.program, nullptr);
  EXPECT_EQ(q.message(), "Token longer than " + std::to_string(SceneLexer::kMaxTokenLength) + " characters");
  EXPECT_EQ(q.error.line, 2);
}

}  // namespace
