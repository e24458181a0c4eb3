// Reference resolution through the parser: references wherever they stand,
// referrer records, key sorting (also with key times that refer to
// properties further down), and references of later parses after the merge
// has folded their targets into the main program.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver_util.h"
#include "parser/object_impl.h"
#include "parser/program_ast.h"
#include "parser/reference_resolution.h"

using namespace dtest;

namespace {

// Joins the referrer records of object.property with spaces in the order enumReferrers passes
// them, such as "a.x a.y b.z". The object and the property must exist, because neither lookup is
// checked before use.
std::string referrersOf(ZUtils::Parser& parser, const char* object, const char* property) {
  ReferrerList list;
  parser.findObject(object)->findProperty(property)->enumReferrers(list);
  std::string out;
  for (const std::string& r : list.referrers) out += (out.empty() ? "" : " ") + r;
  return out;
}

// Puts a reference to t.p inside each expression form (key time, function argument, list item,
// index, vector component, transform part, negation), all before t is defined, and checks that
// each resolves and that each is recorded as a referrer.
TEST(Resolution, ReferencesResolveWhereverTheyStand) {
  SceneDir dir;
  const std::string f = dir.write("a.scn", std::string("Node r {\n"
                                                       "  key = interpolate((0, t.p), (1, 0));\n"
                                                       "  arg = sin(t.p);\n"
                                                       "  item = List(t.p);\n"
                                                       "  index = t.v[t.p];\n"
                                                       "  component = Vector(t.p, 0, 0);\n"
                                                       "  part = Transform(") +
                                               kIdentity +
                                               ", Vector(0, t.p, 0));\n"
                                               "  negated = -t.p;\n"
                                               "}\n"
                                               "Node t { p = 1; v = Vector(4, 5, 6); }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
  // At time 0 the first key applies, and its value is t.p, which is 1.
  EXPECT_EQ("1", eval(*parser, "r", "key", 0));
  EXPECT_EQ(num(std::sin(1.0)), eval(*parser, "r", "arg"));
  // describe has no case for a List value, so only its kind number shows.
  EXPECT_EQ("kind 2", eval(*parser, "r", "item"));
  // t.p is 1, so t.v[t.p] takes the element at index 1 of (4, 5, 6), which is 5.
  EXPECT_EQ("5", eval(*parser, "r", "index"));
  EXPECT_EQ("vector(1 0 0)", eval(*parser, "r", "component"));
  EXPECT_EQ("transform(1 0 0, 0 1 0, 0 0 1, 0 1 0)", eval(*parser, "r", "part"));
  EXPECT_EQ("-1", eval(*parser, "r", "negated"));
  // Every referring property is recorded on t.p, the one visited last first.
  EXPECT_EQ("r.key r.arg r.item r.index r.component r.part r.negated", referrersOf(*parser, "t", "p"));
  // Only the index expression reads t.v, so it alone is recorded there.
  EXPECT_EQ("r.index", referrersOf(*parser, "t", "v"));
}

TEST(Resolution, ReferrersAreListedMostRecentFirst) {
  SceneDir dir;
  // Objects are decorated from the most recently added, properties likewise.
  const std::string f = dir.write("a.scn", "Node t { p = 1; }\nNode a { x = t.p; y = t.p; }\nNode b { z = t.p; }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false));
  // Objects a and b and the properties x and y inside a come out in source order.
  EXPECT_EQ("a.x a.y b.z", referrersOf(*parser, "t", "p"));
  class StopAtOnce : public ZUtils::EnumRefCallback {
   public:
    int call(ZUtils::Object*, ZUtils::Property*) override { return 0; }
  } stop;
  // The callback ends the walk at the first record by returning 0, and enumReferrers still returns
  // 1.
  EXPECT_EQ(1, parser->findObject("t")->findProperty("p")->enumReferrers(stop));
}

TEST(Resolution, ReferenceBindsToTheObjectDefinedFirst) {
  SceneDir dir;
  // Two objects share the name a; both the lookup and the reference a.p bind to the Light, entered
  // first.
  const std::string f = dir.write("a.scn", "Light a { p = 1; }\nNode a { p = 2; }\nNode u { q = a.p; }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false));
  EXPECT_EQ("1", eval(*parser, "u", "q"));
  EXPECT_STREQ("Light", parser->findObject("a")->getType());
}

TEST(Resolution, KeysAreSortedByTime) {
  SceneDir dir;
  // Keys are given in the order 3, 1, 2 and must come out sorted by time.
  const std::string f = dir.write("a.scn", "Node a { p = interpolate((3, 30), (1, 10), (2, 20)); }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false));
  ZUtils::Property* p = parser->findObject("a")->findProperty("p");
  ASSERT_EQ(3, p->getNumKeys());
  EXPECT_EQ(1.0, p->getKeyTime(0));
  EXPECT_EQ(2.0, p->getKeyTime(1));
  EXPECT_EQ(3.0, p->getKeyTime(2));
  // 1.5 lies halfway between the keys (1, 10) and (2, 20), so the value is 15; 2.5 likewise gives
  // 25.
  EXPECT_EQ("15", eval(*parser, "a", "p", 1.5));
  EXPECT_EQ("25", eval(*parser, "a", "p", 2.5));
  // The last-key link follows the sort: a later merge appends after key 3.
  auto* impl = static_cast<ZUtils::ParserImpl*>(parser.get());
  auto* keys = static_cast<ZUtils::InterpolateExpressionAST*>(
      impl->getMainProgram()->findObject("a")->firstProperty->expression);
  // After the sort, last is the key of time 3 with value 30 and has no successor.
  EXPECT_EQ(nullptr, keys->last->next);
  EXPECT_EQ(30.0, static_cast<ZUtils::NumberExpressionAST*>(keys->last->value)->value);
}

TEST(Resolution, KeyTimesMayReferToPropertiesFurtherDown) {
  SceneDir dir;
  // The key times read b.late (5) and b.early, which in turn reads b.one (1), all defined after a;
  // the sort must evaluate them first.
  const std::string f = dir.write("a.scn",
                                  "Node a { p = interpolate((b.late, 50), (b.early, 10)); }\n"
                                  "Node b { late = 5; early = b.one; one = 1; }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
  ZUtils::Property* p = parser->findObject("a")->findProperty("p");
  // Sorted times are 1 and 5 from the values of b.early and b.late.
  EXPECT_EQ(1.0, p->getKeyTime(0));
  EXPECT_EQ(5.0, p->getKeyTime(1));
  // Time 3 lies halfway between (1, 10) and (5, 50), so the value is 30.
  EXPECT_EQ("30", eval(*parser, "a", "p", 3));
}

TEST(Resolution, ManyKeysInReverseOrderSortWithoutDeepRecursion) {
  SceneDir dir;
  std::string keys;
  const int n = 20000;
  // Builds "(20000, 20000), (19999, 19999), ..., (1, 1)": every key's value equals its time, all
  // in reverse order. A sort that recursed once per key would need 20000 nested calls.
  for (int i = n; i >= 1; --i) keys += (i < n ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i) + ")";
  const std::string f = dir.write("a.scn", "Node a { p = interpolate(" + keys + "); }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
  ZUtils::Property* p = parser->findObject("a")->findProperty("p");
  ASSERT_EQ(n, p->getNumKeys());
  EXPECT_EQ(1.0, p->getKeyTime(0));
  EXPECT_EQ(static_cast<double>(n), p->getKeyTime(n - 1));
  // Between the keys (1234, 1234) and (1235, 1235) the value equals the time, 1234.5.
  EXPECT_EQ("1234.5", eval(*parser, "a", "p", 1234.5));
}

TEST(Resolution, KeySortFailuresFailTheParse) {
  const char* sources[] = {
      "Node a { p = interpolate((1 + \"s\", 1)); }\n",      // an operator error
      "Node a { p = interpolate((a.q[5], 1)); q = 1; }\n",  // no element there
      "Node a { p = interpolate((a.p, 1)); }\n",            // a key time that needs itself
  };
  for (const char* s : sources) {
    SCOPED_TRACE(s);
    SceneDir dir;
    const std::string f = dir.write("a.scn", s);
    ParserPtr parser = makeParser();
    // Each source makes the key sort fail; the parse returns 0, sets a message and keeps no
    // object.
    EXPECT_EQ(0, parser->parseFile(f.c_str(), nullptr, nullptr, false));
    EXPECT_FALSE(parser->getErrorInfo().message.empty());
    EXPECT_EQ(0, parser->getErrorInfo().line);
    EXPECT_EQ(0, parser->getNumObjects());
  }
}

// A later file that redefines a.p and refers to it: the reference is bound
// to the later file's node, which the merge folds into the main program's
// a.p and releases. Under ASan a dangling target or referrer record shows.
TEST(Resolution, ReferencesOfALaterParseFollowTheMergedProperty) {
  SceneDir dir;
  // f1 sets a.p = 1 and b.q = 0 at time 1; f2 sets a.p = 2 and b.q = a.p at time 2.
  const std::string f1 = dir.write("f1.scn", "#time 1\nNode a { p = 1; }\nNode b { q = 0; }\n");
  const std::string f2 = dir.write("f2.scn",
                                   "#time 2\nNode a { p = 2; n = 7; }\n"
                                   "Node b { q = a.p; s = a.n; }\n"
                                   "Node c { r = a.p; }\n");
  ParserPtr parser = makeParser();
  ASSERT_EQ(1, parser->parseFile(f1.c_str(), nullptr, nullptr, false));
  ASSERT_EQ(1, parser->parseFile(f2.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);

  // At time 1 b.q is its own key, 0; at time 2 it is a.p(2) = 2.
  EXPECT_EQ("0", eval(*parser, "b", "q", 1));
  EXPECT_EQ("0.75", eval(*parser, "b", "q", 1.5));  // 0 * 0.5 + a.p(1.5) * 0.5
  EXPECT_EQ("2", eval(*parser, "b", "q", 2));
  // c.r has one key, a.p itself, and a.p(1.5) is halfway between 1 and 2.
  EXPECT_EQ("1.5", eval(*parser, "c", "r", 1.5));
  EXPECT_EQ("7", eval(*parser, "b", "s"));

  // The records name the main program's objects and properties.
  EXPECT_EQ("b.q c.r", referrersOf(*parser, "a", "p"));
  EXPECT_EQ("b.s", referrersOf(*parser, "a", "n"));
  class FirstReferrer : public ZUtils::EnumRefCallback {
   public:
    int call(ZUtils::Object* o, ZUtils::Property* p) override {
      object = o;
      property = p;
      return 0;
    }
    ZUtils::Object* object = nullptr;
    ZUtils::Property* property = nullptr;
  } first;
  // The callback keeps the first record and returns 0 to end the walk.
  parser->findObject("a")->findProperty("n")->enumReferrers(first);
  EXPECT_EQ(parser->findObject("b"), first.object);
  EXPECT_EQ(parser->findObject("b")->findProperty("s"), first.property);

  // A third parse merging into the same properties again.
  const std::string f3 = dir.write("f3.scn", "#time 3\nNode a { p = 3; }\nNode b { q = 9; }\nNode c { r = b.q; }\n");
  ASSERT_EQ(1, parser->parseFile(f3.c_str(), nullptr, nullptr, false)) << text(parser->getErrorInfo().message);
  // At time 3 c.r is b.q(3), the key 9.
  EXPECT_EQ("9", eval(*parser, "c", "r", 3));
  EXPECT_EQ("5.75", eval(*parser, "b", "q", 2.5));  // a.p(2.5) * 0.5 + 9 * 0.5
  // Only c.r reads b.q; the new key 9 of b.q refers to nothing.
  EXPECT_EQ("c.r", referrersOf(*parser, "b", "q"));
  // After clear, no handle to an object may remain, including any to the nodes the merges
  // released.
  parser->clear();
  EXPECT_EQ(0, ZUtils::liveObjectHandles());
}

}  // namespace
