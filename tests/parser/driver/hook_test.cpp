// The object hook of parseFileWithHook: verdicts, renames with the
// rewriting of collected references, chains of renames, and the name and
// key indexes after a rename.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver_util.h"
#include "parser/program_ast.h"

using namespace dtest;

namespace {

// Renames by a table and rejects the types listed; records what it saw.
class TableHook : public ZUtils::ObjectHook {
 public:
  int process(const ZUtils::CharString* type, ZUtils::CharString* name, ZUtils::Object* object) override {
    seen += (seen.empty() ? "" : ", ") + text(*type) + " " + text(*name);
    EXPECT_NE(nullptr, object);
    if (object) {
      EXPECT_STREQ(object->getName(), text(*name).c_str());
    }
    auto it = renames.find(text(*name));
    if (it != renames.end()) *name = ZUtils::CharString(it->second.c_str());
    return rejectType.empty() || text(*type) != rejectType;
  }
  std::map<std::string, std::string> renames;
  std::string rejectType;
  std::string seen;
};

ZUtils::ProgramAST* programOf(ZUtils::Parser& p) { return static_cast<ZUtils::ParserImpl&>(p).getMainProgram(); }

TEST(ObjectHook, RejectionFlagsTheObjectAndKeepsIt) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", "Light l { p = 1; }\nNode n { q = 2; }\n");
  ParserPtr parser = makeParser();
  TableHook hook;
  hook.rejectType = "Light";
  ASSERT_EQ(1, parser->parseFileWithHook(f.c_str(), &hook, nullptr));
  EXPECT_EQ("Node n, Light l", hook.seen);  // the most recently added first
  EXPECT_EQ(1, parser->findObject("l")->isRejected());
  EXPECT_EQ(0, parser->findObject("n")->isRejected());
  EXPECT_EQ("Light l, Node n", listObjects(*parser, 0));
  EXPECT_EQ("1", eval(*parser, "l", "p"));

  // A parse without a hook leaves the flags; a hooked one rewrites them all.
  const std::string g = dir.write("b.scn", "Node m {}\n");
  ASSERT_EQ(1, parser->parseFile(g.c_str(), nullptr, nullptr, false));
  EXPECT_EQ(1, parser->findObject("l")->isRejected());
  TableHook acceptAll;
  const std::string h = dir.write("c.scn", "Node k {}\n");
  ASSERT_EQ(1, parser->parseFileWithHook(h.c_str(), &acceptAll, nullptr));
  EXPECT_EQ("Node k, Node m, Node n, Light l", acceptAll.seen);
  EXPECT_EQ(0, parser->findObject("l")->isRejected());
}

TEST(ObjectHook, RenameRewritesObjectPropertyAndRuntimeReferences) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", "Node a { p = 1; }\nNode user { o = a; q = a.p; r = a::v; }\n");
  ParserPtr parser = makeParser();
  TableHook hook;
  hook.renames["a"] = "b";
  ASSERT_EQ(1, parser->parseFileWithHook(f.c_str(), &hook, nullptr));
  ZUtils::Object* b = parser->findObject("b");
  ASSERT_NE(nullptr, b);
  EXPECT_STREQ("b", b->getName());
  EXPECT_EQ(nullptr, parser->findObject("a"));
  EXPECT_EQ("object Node b", eval(*parser, "user", "o"));
  EXPECT_EQ("1", eval(*parser, "user", "q"));
  EXPECT_EQ("runtime b::v", eval(*parser, "user", "r"));
  // The property reference carries the new name too.
  ZUtils::ObjectAST* user = programOf(*parser)->findObject("user");
  auto* ref = dynamic_cast<ZUtils::PropertyReferenceAST*>(user->findProperty("q")->expression);
  ASSERT_NE(nullptr, ref);
  EXPECT_EQ("b", text(ref->objectName));
}

TEST(ObjectHook, RenamesAreAppliedOnceNeverAlongAChain) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", "Node a { p = 1; }\nNode b { p = 2; }\nNode user { x = a; y = b; }\n");
  ParserPtr parser = makeParser();
  TableHook hook;
  hook.renames["a"] = "b";
  hook.renames["b"] = "c";
  ASSERT_EQ(1, parser->parseFileWithHook(f.c_str(), &hook, nullptr));
  // b is offered (and renamed to c) before a takes the name b.
  EXPECT_EQ("1", eval(*parser, "b", "p"));
  EXPECT_EQ("2", eval(*parser, "c", "p"));
  EXPECT_EQ(nullptr, parser->findObject("a"));
  ZUtils::Value x, y;
  ASSERT_EQ(1, parser->findObject("user")->getPropertyValue("x", x, 0));
  ASSERT_EQ(1, parser->findObject("user")->getPropertyValue("y", y, 0));
  EXPECT_EQ(parser->findObject("b"), x.getObject());
  EXPECT_EQ(parser->findObject("c"), y.getObject());
}

TEST(ObjectHook, RenamedObjectIsFoundUnderItsNewNameAndMergesLaterDefinitions) {
  SceneDir dir;
  // The index entry of "a" belongs to the Light, entered first.
  const std::string f = dir.write("a.scn", "Light a { p = 1; }\nNode a { p = 2; }\n");
  ParserPtr parser = makeParser();
  // Rename only the Node.
  class NodeOnly : public ZUtils::ObjectHook {
   public:
    int process(const ZUtils::CharString* type, ZUtils::CharString* name, ZUtils::Object*) override {
      if (text(*type) == "Node") *name = ZUtils::CharString("z");
      return 1;
    }
  } nodeOnly;
  ASSERT_EQ(1, parser->parseFileWithHook(f.c_str(), &nodeOnly, nullptr));
  ASSERT_NE(nullptr, parser->findObject("a"));
  EXPECT_STREQ("Light", parser->findObject("a")->getType());
  ASSERT_NE(nullptr, parser->findObject("z"));
  EXPECT_STREQ("Node", parser->findObject("z")->getType());

  // A later definition under the new name merges into the renamed object.
  const std::string g = dir.write("b.scn", "#time 1\nNode z { p = 3; }\nNode a { q = 4; }\n");
  ASSERT_EQ(1, parser->parseFile(g.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
  EXPECT_EQ("Node z", listObjects(*parser, 2));
  EXPECT_EQ("Node a", listObjects(*parser, 1));
  EXPECT_EQ(2, parser->findObject("z")->findProperty("p")->getNumKeys());
  EXPECT_EQ(3, parser->getNumObjects());
}

TEST(ObjectHook, ObjectOfTheOldNameTakesItsIndexEntryWhenTheFirstIsRenamed) {
  SceneDir dir;
  // The Light holds the index entry of "a" until it is renamed.
  const std::string f = dir.write("a.scn", "Light a { p = 1; }\nNode a { p = 2; }\nCamera a { p = 3; }\n");
  ParserPtr parser = makeParser();
  class LightOnly : public ZUtils::ObjectHook {
   public:
    int process(const ZUtils::CharString* type, ZUtils::CharString* name, ZUtils::Object*) override {
      if (text(*type) == "Light") *name = ZUtils::CharString("z");
      return 1;
    }
  } lightOnly;
  ASSERT_EQ(1, parser->parseFileWithHook(f.c_str(), &lightOnly, nullptr));
  ASSERT_NE(nullptr, parser->findObject("z"));
  EXPECT_STREQ("Light", parser->findObject("z")->getType());
  // The one entered first of those still named a.
  ASSERT_NE(nullptr, parser->findObject("a"));
  EXPECT_STREQ("Node", parser->findObject("a")->getType());

  // Two objects that swap names are found under their new names.
  const std::string g = dir.write("b.scn", "Node x { p = 1; }\nNode y { p = 2; }\n");
  ParserPtr swapped = makeParser();
  TableHook swap;
  swap.renames["x"] = "y";
  swap.renames["y"] = "x";
  ASSERT_EQ(1, swapped->parseFileWithHook(g.c_str(), &swap, nullptr));
  EXPECT_EQ("1", eval(*swapped, "y", "p"));
  EXPECT_EQ("2", eval(*swapped, "x", "p"));
}

// After renames a name stands for the object entered first among those that
// bear it, as it does without a hook; a later definition merges into that one.
TEST(ObjectHook, RenamedNamesFindTheObjectEnteredFirst) {
  struct Case {
    const char* scene;
    std::map<std::string, std::string> renames;
    const char* name;   // looked up after the hook
    const char* found;  // "type name p" of the object found
    const char* user;   // property user.r evaluated, or null
  };
  const std::vector<Case> cases = {
      // Both objects named a take the name x: the Node was entered first.
      {"Node a { p = 1; }\nNode user { r = a; }\nMesh a { z = 2; }\n", {{"a", "x"}}, "x", "Node x 1", "object Node x"},
      // An object renamed to a name another object bears: the one entered first.
      {"Node a { p = 1; }\nNode b { p = 2; }\n", {{"a", "b"}}, "b", "Node b 1", nullptr},
      {"Node b { p = 2; }\nNode a { p = 1; }\n", {{"a", "b"}}, "b", "Node b 2", nullptr},
      // Three objects, two renamed onto the name of the third.
      {"Light c { p = 3; }\nNode a { p = 1; }\nMesh b { p = 2; }\nNode user { r = c; }\n",
       {{"a", "c"}, {"b", "c"}},
       "c",
       "Light c 3",
       "object Light c"},
  };
  for (const Case& c : cases) {
    SceneDir dir;
    const std::string f = dir.write("a.scn", c.scene);
    ParserPtr parser = makeParser();
    TableHook hook;
    hook.renames = c.renames;
    ASSERT_EQ(1, parser->parseFileWithHook(f.c_str(), &hook, nullptr)) << c.scene;
    ZUtils::Object* o = parser->findObject(c.name);
    ASSERT_NE(nullptr, o) << c.scene;
    EXPECT_EQ(c.found, std::string(o->getType()) + " " + o->getName() + " " + eval(*parser, c.name, "p")) << c.scene;
    if (c.user) {
      EXPECT_EQ(c.user, eval(*parser, "user", "r")) << c.scene;
    }
  }

  // The first-entered object of a shared type and name also takes the later
  // definitions of that name.
  SceneDir dir;
  const std::string f = dir.write("a.scn", "Node a { p = 1; }\nNode b { p = 2; }\n");
  ParserPtr parser = makeParser();
  TableHook hook;
  hook.renames["a"] = "b";
  ASSERT_EQ(1, parser->parseFileWithHook(f.c_str(), &hook, nullptr));
  EXPECT_EQ(nullptr, parser->findObject("a"));
  EXPECT_EQ("1", eval(*parser, "b", "p"));
  EXPECT_EQ("Node b, Node b", listObjects(*parser, 0));
  const std::string g = dir.write("b.scn", "#time 1\nNode b { q = 3; }\n");
  ASSERT_EQ(1, parser->parseFile(g.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
  EXPECT_EQ("Node b", listObjects(*parser, 2));
  EXPECT_EQ("3", eval(*parser, "b", "q"));
  EXPECT_EQ(2, parser->getNumObjects());
}

TEST(ObjectHook, SecondHookedParseSeesTheGivenNames) {
  SceneDir dir;
  const std::string f1 = dir.write("a.scn", "Node a {}\n");
  const std::string f2 = dir.write("b.scn", "Node c {}\n");
  ParserPtr parser = makeParser();
  TableHook first;
  first.renames["a"] = "b";
  ASSERT_EQ(1, parser->parseFileWithHook(f1.c_str(), &first, nullptr));
  TableHook second;
  ASSERT_EQ(1, parser->parseFileWithHook(f2.c_str(), &second, nullptr));
  EXPECT_EQ("Node c, Node b", second.seen);
}

TEST(ObjectHook, HookThatClearsTheNameRenamesNothing) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", "Node a { p = 1; }\n");
  ParserPtr parser = makeParser();
  class Clearing : public ZUtils::ObjectHook {
   public:
    int process(const ZUtils::CharString*, ZUtils::CharString* name, ZUtils::Object*) override {
      *name = ZUtils::CharString();
      return 1;
    }
  } clearing;
  ASSERT_EQ(1, parser->parseFileWithHook(f.c_str(), &clearing, nullptr));
  EXPECT_EQ("1", eval(*parser, "a", "p"));
}

TEST(ObjectHook, HookThatThrowsFailsTheParseWithoutEscaping) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", "Node a { p = 1; }\n");
  ParserPtr parser = makeParser();
  class Throwing : public ZUtils::ObjectHook {
   public:
    int process(const ZUtils::CharString*, ZUtils::CharString*, ZUtils::Object*) override {
      throw ZUtils::InvalidOpException(ZUtils::CharString("hook failed"));
    }
  } throwing;
  EXPECT_EQ(0, parser->parseFileWithHook(f.c_str(), &throwing, nullptr));
  EXPECT_EQ("hook failed", text(parser->getErrorInfo().message));
  EXPECT_EQ(1, parser->getNumObjects());  // the parse itself went through
}

}  // namespace
