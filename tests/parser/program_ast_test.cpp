// Symbol table and merging of repeated definitions.

#include "parser/program_ast.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ast_dump.h"
#include "parser/scene_grammar.h"
#include "parser_test_util.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

using ptest::DumpVisitor;
using ztest::TempDir;
using ztest::writeFile;
using ZUtils::ObjectAST;
using ZUtils::ProgramAST;

namespace {

// Parses content into a program (null on error).
struct Parsed {
  explicit Parsed(const std::string& content, Preprocessor* shared = nullptr) {
    const std::string path = dir.file("main.scn");
    writeFile(path, content);
    Preprocessor* p = shared ? shared : &own;
    if (!p->open(path.c_str(), nullptr)) return;
    SceneLexer lexer(p);
    ZUtils::SceneGrammar grammar(&lexer, nullptr, false, 0);
    program = grammar.parseProgram();
    message = grammar.getErrorInfo().message.text();
  }
  ~Parsed() {
    if (program) program->release();
  }
  std::string prop(const char* object, const char* name) {
    ObjectAST* o = program ? program->findObject(object) : nullptr;
    ZUtils::PropertyAST* p = o ? o->findProperty(name) : nullptr;
    return p ? DumpVisitor::dump(p->expression) : "<none>";
  }
  TempDir dir;
  Preprocessor own;
  ProgramAST* program = nullptr;
  std::string message;
};

// Two definitions with the same type and name become one object that holds the properties of both,
// so the count stays at 1 and each property keeps its own value.
TEST(ProgramAST, SameTypeAndNameMerge) {
  Parsed p("A x { p = 1; } A x { q = 2; }");
  ASSERT_NE(p.program, nullptr);
  EXPECT_EQ(p.program->objectCount, 1);
  EXPECT_EQ(p.program->findObject("x")->countProperties(), 2);
  EXPECT_EQ(p.prop("x", "p"), "1");
  EXPECT_EQ(p.prop("x", "q"), "2");
}

// Objects are told apart by type and name together: the one-argument findObject returns the A
// object, the B object is reached only through the two-argument form, and a null or unknown name
// finds nothing.
TEST(ProgramAST, SameNameOtherTypeStaysSeparate) {
  Parsed p("A x { p = 1; } B x { p = 2; }");
  ASSERT_NE(p.program, nullptr);
  EXPECT_EQ(p.program->objectCount, 2);
  EXPECT_STREQ(p.program->findObject("x")->type.ptr(), "A");
  ASSERT_NE(p.program->findObject("B", "x"), nullptr);
  EXPECT_EQ(p.program->findObject(nullptr), nullptr);
  EXPECT_EQ(p.program->findObject("y"), nullptr);
}

// Unnamed objects are keyed by their type with an empty name, so the two A blocks merge while B
// stays apart, giving 2 objects.
TEST(ProgramAST, UnnamedObjectsMerge) {
  Parsed p("A { p = 1; } A { q = 2; } B { }");
  ASSERT_NE(p.program, nullptr);
  EXPECT_EQ(p.program->objectCount, 2);
  EXPECT_EQ(p.program->findObject("A", "")->countProperties(), 2);
}

// Each value is keyed one directive late: 10, written after #time 1, is keyed at time 2, while
// both 20 and 30 are keyed at time 3.
TEST(ProgramAST, TimeDirectivesLagBehindDefinitions) {
  Parsed p("#time 1\nA x { v = 10; }\n#time 2\nA x { v = 20; }\n#time 3\nA x { v = 30; }\n");
  ASSERT_NE(p.program, nullptr);
  EXPECT_EQ(p.prop("x", "v"), "(interpolate (2 10) (3 20) (3 30))");
  EXPECT_EQ(p.program->objectCount, 1);
}

// Writing a property twice in one object also builds an interpolation: the first value is keyed at
// 0 and the second at the current time 4.
TEST(ProgramAST, RepeatedPropertyInOneObject) {
  Parsed p("#time 4\nA x { v = 1; v = 2; }");
  ASSERT_NE(p.program, nullptr);
  EXPECT_EQ(p.prop("x", "v"), "(interpolate (0 1) (4 2))");
  EXPECT_TRUE(p.program->findObject("x")->findProperty("v")->expression->isInterpolation());
}

// Merging an interpolation into a plain value puts the plain value in front as the key at time 0,
// so the result is one flat list of 3 keys and not a nested interpolation.
TEST(ProgramAST, InterpolationMergedIntoValueGivesThreeKeys) {
  Parsed p("A x { v = 1; } A x { v = interpolate((5, a), (6, b)); }");
  ASSERT_NE(p.program, nullptr);
  EXPECT_EQ(p.prop("x", "v"), "(interpolate (0 1) (5 a) (6 b))");
  auto* keys =
      static_cast<ZUtils::InterpolateExpressionAST*>(p.program->findObject("x")->findProperty("v")->expression);
  EXPECT_EQ(keys->keyCount, 3);
}

// merge moves every object of the second program into the first. The second is left empty, with a
// null list and tables back to 13 buckets, and the first ends with x, y and z. Only x, which both
// programs define, is reported in updated. Its v gets keys at the preprocessor's previous and
// current times, 1 and 2, while the new u is copied plainly.
TEST(ProgramAST, LaterProgramMergesIntoTheFirst) {
  // The preprocessor is shared so that the second parse sees the time set by the first file.
  Preprocessor pp;  // one preprocessor keeps the times between files
  Parsed first("#time 1\nA x { v = 10; w = 1; }\nB y { }\n", &pp);
  Parsed second("#time 2\nA x { v = 20; u = 5; }\nC z { }\n", &pp);
  ASSERT_NE(first.program, nullptr);
  ASSERT_NE(second.program, nullptr);
  Table<ObjectAST*> updated(100);
  first.program->merge(second.program, pp.getPreviousTime(), pp.getCurrentTime(), &updated);
  EXPECT_EQ(second.program->objectCount, 0);
  EXPECT_EQ(second.program->firstObject, nullptr);
  EXPECT_EQ(second.program->objectsByKey.getBucketCount(), 13);
  EXPECT_EQ(second.program->objectsByName.getBucketCount(), 13);
  EXPECT_EQ(second.program->objectsByKey.getCount(), 0);
  EXPECT_EQ(first.program->objectCount, 3);
  ASSERT_EQ(updated.count, 1);
  EXPECT_STREQ(updated[0]->name.ptr(), "x");
  EXPECT_EQ(first.prop("x", "v"), "(interpolate (1 10) (2 20))");
  EXPECT_EQ(first.prop("x", "u"), "5");
  EXPECT_NE(first.program->findObject("z"), nullptr);
}

// There are 3000 distinct names, and each seventh one (0, 7, … 2996) is defined a second time with
// q. The count stays 3000. Sampling every 13th index checks the property count: o91 has 2
// properties and o13 has 1.
TEST(ProgramAST, ManyObjectsStayFindable) {
  std::string src;
  for (int i = 0; i < 3000; ++i) src += "T o" + std::to_string(i) + " { p = " + std::to_string(i) + "; }\n";
  for (int i = 0; i < 3000; i += 7) src += "T o" + std::to_string(i) + " { q = 1; }\n";
  Parsed p(src);
  ASSERT_NE(p.program, nullptr);
  EXPECT_EQ(p.program->objectCount, 3000);
  for (int i = 0; i < 3000; i += 13) {
    ObjectAST* o = p.program->findObject(("o" + std::to_string(i)).c_str());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->countProperties(), i % 7 == 0 ? 2 : 1);
  }
}

// The first block defines p0 to p2999 and then p7 again. The second block defines the even names
// p0 to p3098. Its 1500 names below 3000 merge into existing properties, and its 50 names from
// p3000 to p3098 are new, giving 3050. p7 is odd, so its two keys both come from the first block.
// p2 merges with the second block, p1 is left alone, and p3002 exists only as the new value.
TEST(ProgramAST, LargeObjectsMergeByName) {
  // Big enough that repeated names are found through a table, not the list.
  std::string src = "A x {\n";
  for (int i = 0; i < 3000; ++i) src += "p" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  src += "p7 = 70;\n}\nA x {\n";
  for (int i = 0; i < 3100; i += 2) src += "p" + std::to_string(i) + " = -" + std::to_string(i) + ";\n";
  src += "}\n";
  Parsed p(src);
  // The grammar message is streamed so that a failed parse shows why it failed.
  ASSERT_NE(p.program, nullptr) << p.message;
  ObjectAST* x = p.program->findObject("x");
  EXPECT_EQ(x->countProperties(), 3050);
  EXPECT_EQ(p.prop("x", "p7"), "(interpolate (0 7) (0 70))");
  EXPECT_EQ(p.prop("x", "p1"), "1");
  EXPECT_EQ(p.prop("x", "p2"), "(interpolate (0 2) (0 (neg 2)))");
  EXPECT_EQ(p.prop("x", "p3002"), "(neg 3002)");
}

// renameObject has to update both the lookup by name alone and the lookup by type and name; the
// old name must stop resolving.
TEST(ProgramAST, RenameMovesTheNameEntry) {
  Parsed p("A x { } A y { }");
  ASSERT_NE(p.program, nullptr);
  ObjectAST* x = p.program->findObject("x");
  p.program->renameObject(x, "renamed");
  EXPECT_EQ(p.program->findObject("x"), nullptr);
  EXPECT_EQ(p.program->findObject("renamed"), x);
  EXPECT_EQ(p.program->findObject("A", "renamed"), x);
}

}  // namespace
