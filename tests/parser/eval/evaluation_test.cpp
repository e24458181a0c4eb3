// Evaluating parsed expressions: node rules, indexing, references and their
// cycles, interpolation, and the builtin functions.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/math/transform_interpolation.h"
#include "eval_util.h"
#include "parser/noise.h"

using namespace etest;

namespace {

// A case: the expression, the time it is evaluated at, and the expected description.
struct ExprCase {
  const char* expression;
  double time;
  std::string expected;
};

// Each case gets its own scene through evalExpr, with the same flags and other properties for all.
void runTable(const std::vector<ExprCase>& table, int flags = 0, const std::string& others = "") {
  for (const ExprCase& c : table) {
    SCOPED_TRACE(std::string(c.expression) + " at " + std::to_string(c.time));
    EXPECT_EQ(evalExpr(c.expression, c.time, flags, others), c.expected);
  }
}

TEST(Evaluation, NodeRules) {
  // Colors hold floats, so 0.1 prints as the float nearest it, while a vector keeps the double
  // 0.1, as its case shows.
  const float f01 = 0.1f;
  runTable({
      {"1 + 2 * 3", 0, "number 7"},
      {"(1 - 2) - 3", 0, "number -4"},
      {"List(1, \"s\", Vector(1, 2, 3))", 0, "list(number 1, string \"s\", vector 1 2 3)"},
      {"List()", 0, "list()"},
      // a string passes the test for an empty value
      {"Vector(1, \"s\", 3)", 0, "vector 1 0 3"},
      {"Vector(1, a.nothing, 3)", 0, "error: Vector expected to contain numbers only"},
      {"Color(1, a.nothing, 3)", 0, "error: Color expected to contain numbers only"},
      {"AColor(1, 2, 3, a.nothing)", 0, "error: AColor expected to contain numbers only"},
      {"Color(0.1, 0.5, 1)", 0, "color " + f9(f01) + " 0.5 1"},
      {"AColor(0.1, 0.5, 1, 2)", 0, "acolor " + f9(f01) + " 0.5 1 2"},
      {"Vector(0.1, 0, 0)", 0, "vector 0.10000000000000001 0 0"},
      {"-Vector(0.1, 0, 0)", 0, describe(vec(-double(f01), -0.0, -0.0))},
      {"Matrix(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 0.1))", 0, "matrix 1 2 3 4 5 6 7 8 " + f9(f01)},
      {"Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(1e9 + 0.25, 0, 0))", 0,
       "transform 1 0 0 0 1 0 0 0 1 | 1000000000.25 0 0"},
      {"2 * \"s\"", 0, "error: Unable to multiply."},
      {"a.nothing", 0, "none"},
      {"ListInt(1, 2)", 0, "ints(1 2)"},
      {"ListVector(Vector(1, 2, 3))", 0, "vectors(1 2 3)"},
      {"ListColor(Color(1, 0, 0))", 0, "colors(1 0 0)"},
      {"ListFloat(0.5, 2)", 0, "floats(0.5 2)"},
      {"ListString(\"x\", \"y\")", 0, "strings(x, y)"},
  });
}

// A string and a string list both carry the scene file's directory, compared in the form winPath
// gives.
TEST(Evaluation, StringsCarryTheirDirectory) {
  Scene s("A a { p = \"text\"; q = ListString(\"u\"); }");
  Value v, w;
  EXPECT_EQ(s.eval("a", "p", 0, 0, &v), "string \"text\"");
  EXPECT_EQ(s.eval("a", "q", 0, 0, &w), "strings(u)");
  const std::string dir = ptest::winPath(s.dir.path());
  EXPECT_STREQ(v.getListSource().ptr(), dir.c_str());
  EXPECT_STREQ(w.getListSource().ptr(), dir.c_str());
  // the value's text is its own, not a share of the node's
  auto* node = static_cast<ZUtils::StringExpressionAST*>(s.property("a", "p")->expression);
  EXPECT_NE(v.str.buffer(), node->text.buffer());
}

// A literal list's value points at the node's own array rather than a copy of it.
TEST(Evaluation, LiteralListsAreShared) {
  Scene s("A a { p = ListVector(Vector(1, 2, 3), Vector(4, 5, 6)); }");
  Value v;
  s.eval("a", "p", 0, 0, &v);
  auto* node = static_cast<ZUtils::ListTypeExpressionAST<Vector>*>(s.property("a", "p")->expression);
  EXPECT_EQ(v.vectorList.data, node->values.data);
}

TEST(Evaluation, Indexing) {
  // In t, index 1 is the offset, so t[1][2] is the offset's z of 7.
  const std::string others =
      "v = Vector(1, 2 + 3, 4); l = List(7, Vector(8, 9, 10)); n = -Vector(1, 2, 3);"
      "t = Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
      "Vector(5, 6, 7));";
  // Indexes are cut toward zero: 1.9 reads element 1 and -0.5 element 0, while -1.5, 3 and indexes
  // far past int range are not indexable; a missing or NaN index is an error instead.
  runTable(
      {
          {"a.v[1]", 0, "number 5"},
          {"a.v[1.9]", 0, "number 5"},
          {"a.v[-0.5]", 0, "number 1"},
          {"a.l[1][2]", 0, "number 10"},
          {"a.n[1]", 0, "number 2"},  // the operand's element, no sign change
          {"a.t.offset", 0, "vector 5 6 7"},
          {"a.t[1][2]", 0, "number 7"},
          {"a.v[a.nothing]", 0, "error: Array indexer expected to evaluate to a number."},
          {"a.v[0 / 0]", 0, "error: Array indexer expected to evaluate to a number."},
          {"a.v[3]", 0, "not indexable"},
          {"a.v[-1.5]", 0, "not indexable"},
          {"a.v[3e9]", 0, "not indexable"},
          {"a.v[-1e300]", 0, "not indexable"},
          {"a.nothing[0]", 0, "not indexable"},
      },
      0, others);
}

// Each scene reaches a cycle from the evaluated property, directly, through negation, through a
// vector or list element, or through an interpolate key; the message must start with Circular
// reference.
TEST(Evaluation, CircularReferencesAreErrors) {
  struct C {
    const char* scene;
    const char* object;
    const char* property;
  };
  const std::vector<C> table = {
      {"A a { p = b.q; } B b { q = a.p; }", "a", "p"},
      {"A a { p = a.p + 1; }", "a", "p"},
      {"A a { p = b.q; } B b { q = a.p; } C c { r = a.p[0]; }", "c", "r"},
      {"A a { p = -b.q; } B b { q = -a.p; } C c { r = a.p[0]; }", "c", "r"},
      {"A a { p = Vector(a.p[0], 1, 2); } C c { r = a.p[0]; }", "c", "r"},
      {"A a { p = List(b.q); } B b { q = a.p[0]; }", "b", "q"},
      {"A a { p = interpolate((a.p, 1), (2, 3)); }", "a", "p"},
  };
  for (const C& c : table) {
    Scene s(c.scene);
    const std::string r = s.eval(c.object, c.property);
    EXPECT_EQ(r.rfind("error: Circular reference", 0), 0u) << c.scene << " -> " << r;
  }
  // the same property twice side by side is no cycle
  Scene ok("A a { p = b.q + b.q * b.q; } B b { q = c.r; } C c { r = 3; }");
  EXPECT_EQ(ok.eval("a", "p"), "number 12");
}

std::string chain(int n, bool cyclic) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    const std::string next = i + 1 < n ? "o" + std::to_string(i + 1) + ".p" : (cyclic ? "o0.p" : "1");
    text += "A o" + std::to_string(i) + " { p = " + next + " + 0; }\n";
  }
  return text;
}

TEST(Evaluation, LongReferenceChains) {
  {
    // Starting from o5, in the middle of the cycle, still reports the cycle.
    Scene s(chain(20, true));
    EXPECT_EQ(s.eval("o5", "p"), "error: Circular reference: property \"p\" depends on its own value.");
  }
  {
    Scene s(chain(500, false));
    // 500 nested references stay within the limit.
    EXPECT_EQ(s.eval("o0", "p"), "number 1");
  }
  {
    // 1200 nested references pass the limit of 1000, but starting at o400 leaves 800 and succeeds.
    Scene s(chain(1200, false));
    EXPECT_EQ(s.eval("o0", "p"), "error: References nest more than 1000 levels deep.");
    EXPECT_EQ(s.eval("o400", "p"), "number 1");
  }
  {
    // A chain followed to an element without being evaluated.
    std::string text;
    // Plain references with no + 0, ending at a list that c.r indexes; from o300 there are 900
    // references to the list, within the limit.
    for (int i = 0; i < 1200; ++i) text += "A o" + std::to_string(i) + " { p = o" + std::to_string(i + 1) + ".p; }\n";
    text += "A o1200 { p = List(7); }\nC c { r = o0.p[0]; }\n";
    Scene s(text);
    EXPECT_EQ(s.eval("c", "r"), "error: References nest more than 1000 levels deep.");
    EXPECT_EQ(s.eval("o300", "p"), "list(number 7)");
  }
}

TEST(Evaluation, PropertyWithoutExpressionIsEmpty) {
  Scene s("A a { p = 1; q = a.p; }");
  // Once releaseChild drops p's expression, p and a reference to it both evaluate to none.
  ZUtils::releaseChild(s.property("a", "p")->expression);
  EXPECT_EQ(s.eval("a", "p"), "none");
  EXPECT_EQ(s.eval("a", "q"), "none");
}

// Keys whose values can't be blended, such as strings, lists of different lengths, or a list or
// transform against a number, give the first key's value, while a number against a vector is an
// error.
TEST(Evaluation, Interpolation) {
  // Times before the first key or after the last take that key's value, a single key is constant,
  // and with unsorted keys time 15 falls between 10 and 20, giving 100 + 0.5 * 100 = 150.
  runTable({
      {"interpolate((0, 0), (10, 100))", -5, "number 0"},
      {"interpolate((0, 0), (10, 100))", 0, "number 0"},
      {"interpolate((0, 0), (10, 100))", 2.5, "number 25"},
      {"interpolate((0, 0), (10, 100))", 10, "number 100"},
      {"interpolate((0, 0), (10, 100))", 20, "number 100"},
      {"interpolate((5, 7))", -100, "number 7"},
      {"interpolate((5, 7))", 100, "number 7"},
      // at an inner key the segment that starts there is taken
      {"interpolate((0, 0), (1, 10), (2, 30))", 1, "number 10"},
      {"interpolate((0, 0), (1, 10), (2, 30))", 1.5, "number 20"},
      // unsorted keys still find a segment
      {"interpolate((0, 0), (10, 100), (3, 30), (20, 200))", 15, "number 150"},
      {"interpolate((0, \"s1\"), (1, \"s2\"))", 0.5, "string \"s1\""},
      {"interpolate((0, 1), (1, Vector(1, 1, 1)))", 0.5, "error: Unable to sum."},
      {"interpolate((0, Vector(0, 0, 0)), (1, Vector(1, 2, 4)))", 0.25, "vector 0.25 0.5 1"},
      {"interpolate((0, Color(0, 0, 0)), (1, Color(1, 2, 4)))", 0.25, "color 0.25 0.5 1"},
      {"interpolate((0, AColor(0, 0, 0, 0)), (1, AColor(1, 2, 4, 1)))", 0.25, "acolor 0 0 0 0"},
      {"interpolate((0, ListInt(1)), (1, ListInt(2)))", 0.5, "ints(1)"},
      {"interpolate((0, ListVector(Vector(0, 0, 0))), (1, ListVector(Vector(2, 4, 8), Vector(1, 1, 1))))", 0.5,
       "vectors(0 0 0)"},
      {"interpolate((0, ListVector(Vector(0, 0, 0), Vector(1, 1, 1))), "
       "(1, ListVector(Vector(2, 4, 8), Vector(3, 3, 3))))",
       0.5, "vectors(1 2 4, 2 2 2)"},
      {"interpolate((0, ListVector(Vector(0, 0, 0))), (1, 5))", 0.5, "vectors(0 0 0)"},
      {"interpolate((0, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
       "Vector(1, 2, 3))), (1, 5))",
       0.5, "transform 1 0 0 0 1 0 0 0 1 | 1 2 3"},
      {"interpolate((0, 1), (a.nothing, 2))", 0.5, "error: Keys in interpolate expression must be numbers."},
      {"interpolate((0, 1), (0 / 0, 2))", 0.5, "error: Interpolation time is not a number"},
      {"interpolate((0, 1), (1, 2))", std::nan(""), "error: Interpolation time is not a number"},
  });
  // without blending: the key at or before the time
  runTable({{"interpolate((0, 0), (10, 100))", 9.99, "number 0"}, {"interpolate((0, 0), (10, 100))", 10, "number 100"}},
           1);
}

// p's expression is replaced by an interpolate node created with no keys, which must be reported
// as an error.
TEST(Evaluation, InterpolationWithoutKeys) {
  Scene s("A a { p = 1; }");
  ZUtils::PropertyAST* p = s.property("a", "p");
  ZUtils::releaseChild(p->expression);
  p->expression = ZUtils::InterpolateExpressionAST::create();
  EXPECT_EQ(s.eval("a", "p"), "error: Interpolate expression has no keys.");
}

// The keys rotate 90 degrees about z over two seconds; at time 1 the rotation is 45 degrees, so
// its axes have components of sqrt(0.5), and the offset is half of (2, 4, 6).
TEST(Evaluation, TransformInterpolationKeepsRotationsRigid) {
  Scene s(
      "A a { p = interpolate((0, Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
      "Vector(0, 0, 0))), (2, Transform(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), "
      "Vector(2, 4, 6)))); }");
  Value v;
  ASSERT_EQ(s.eval("a", "p", 1, 0, &v).rfind("transform", 0), 0u);
  const TraceTransform t = v.getTransform();
  const double c = std::sqrt(0.5);
  EXPECT_NEAR(t.m.m[0].x, c, 1e-6);
  EXPECT_NEAR(t.m.m[0].y, c, 1e-6);
  EXPECT_NEAR(t.m.m[1].x, -c, 1e-6);
  EXPECT_NEAR(t.m.m[1].y, c, 1e-6);
  EXPECT_NEAR(t.m.m[2].z, 1, 1e-6);
  // The matrix's three vectors must be orthonormal, with a dot product of 1 with itself and 0 with
  // any other, so blending neither shrinks nor shears the rotation.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const Vector& a = t.m.m[i];
      const Vector& b = t.m.m[j];
      EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, i == j ? 1.0 : 0.0, 1e-6) << i << j;
    }
  }
  EXPECT_EQ(t.offset.x, 1);
  EXPECT_EQ(t.offset.y, 2);
  EXPECT_EQ(t.offset.z, 3);
}

TEST(Evaluation, Builtins) {
  const double nan = std::nan("");
  // Arguments pass through float, so expected values are built from the same rounded floats.
  const float a1 = toFloat(0.1), a2 = toFloat(0.2), a3 = toFloat(0.3);
  const float b1 = toFloat(2.9), b2 = toFloat(0.35), b3 = toFloat(0.61);
  // pi() gives float pi widened to double, pow2 reports its errors under the name sqr(), and with
  // both pow arguments missing the second one is reported.
  runTable({
      {"time()", 2.5, "number 2.5"},
      {"pi()", 0, "number 3.1415927410125732"},
      {"sqr(3)", 0, "number 9"},
      {"pow2(3)", 0, "number 9"},
      {"sqrt(16)", 0, "number 4"},
      {"sqrt(-1)", 0, describe(num(nan))},
      {"sin(0.5)", 0, describe(num(std::sin(0.5)))},
      {"cos(0.5)", 0, describe(num(std::cos(0.5)))},
      {"pow(2, 10)", 0, "number 1024"},
      {"pow(-8, 0.5)", 0, describe(num(nan))},
      {"length(Vector(3, 4, 0))", 0, "number 5"},
      {"length(Vector(0.1, 0.2, 0.3))", 0, describe(num(std::sqrt(0.1f * 0.1f + 0.2f * 0.2f + 0.3f * 0.3f)))},
      {"cross(Vector(1, 0, 0), Vector(0, 1, 0))", 0, "vector 0 0 1"},
      {"cross(Vector(0, 1, 0), Vector(1, 0, 0))", 0, "vector 0 0 -1"},
      // float arguments, double products, each component rounded to float
      {"cross(Vector(0.1, 0.2, 0.3), Vector(2.9, 0.35, 0.61))", 0,
       describe(vec(toFloat(double(a2) * b3 - double(b2) * a3), toFloat(double(a3) * b1 - double(b3) * a1),
                    toFloat(double(a1) * b2 - double(b1) * a2)))},
      {"noise(Vector(-0.3333, -0.1111, 0))", 0, "number 0"},
      {"noise(Vector(0.25, 0.5, 0))", 0, describe(num(ZUtils::gradientNoise(Vector(0.25f, 0.5f, 0))))},
      {"sqr(a.nothing)", 0, "error: Function argument for sqr() expected to evaluate to a number."},
      {"pow2(a.nothing)", 0, "error: Function argument for sqr() expected to evaluate to a number."},
      {"sqrt(a.nothing)", 0, "error: Function argument for sqrt() expected to evaluate to a number."},
      {"sin(a.nothing)", 0, "error: Function argument for sin() expected to evaluate to a number."},
      {"cos(a.nothing)", 0, "error: Function argument for cos() expected to evaluate to a number."},
      {"pow(a.nothing, a.nothing)", 0, "error: Second function argument for pow() expected to evaluate to a number."},
      {"pow(a.nothing, 2)", 0, "error: First function argument for pow() expected to evaluate to a number."},
      {"uniform(1, a.nothing)", 0, "error: Second function argument for uniform() expected to evaluate to a number."},
      {"uniform(a.nothing, 1)", 0, "error: First function argument for uniform() expected to evaluate to a number."},
      {"2 * time() + sin(time()) * noise(Vector(time(), 0, 0))", 1.5,
       describe(num(2 * 1.5 + std::sin(1.5) * double(ZUtils::gradientNoise(Vector(1.5f, 0, 0)))))},
  });
}

// A random value is kept on its call node: setting uniform's to 0.25 gives 10 + 0.25 * (20 - 10) =
// 12.5 at any time, r1 repeats at another time, and separate calls differ.
TEST(Evaluation, RandomNumbersBelongToTheirCallNodes) {
  Scene s("A a { u = uniform(10, 20); r1 = random(); r2 = random(); }");
  auto* u = static_cast<ZUtils::BuiltinFunctionAST*>(s.property("a", "u")->expression);
  u->randomValue = 0.25f;
  EXPECT_EQ(s.eval("a", "u", 0), "number 12.5");
  EXPECT_EQ(s.eval("a", "u", 7), "number 12.5");
  Value r1, r2, again;
  s.eval("a", "r1", 0, 0, &r1);
  s.eval("a", "r2", 0, 0, &r2);
  s.eval("a", "r1", 3, 0, &again);
  auto* n1 = static_cast<ZUtils::BuiltinFunctionAST*>(s.property("a", "r1")->expression);
  EXPECT_EQ(r1.getNumber(), double(n1->randomValue));
  EXPECT_EQ(again.getNumber(), r1.getNumber());
  EXPECT_NE(r1.getNumber(), r2.getNumber());
}

}  // namespace

namespace {

// A result built where an argument stood keeps nothing of the argument that
// a reader going by another kind would find.
TEST(Evaluation, BuiltinResultsCarryNoStalePayload) {
  // length of an int list, sin of a string and noise of b each return a number, and the value must
  // hold no list, string, list source or object left over from the argument.
  Scene s("A a { p = length(ListInt(1, 2)); q = sin(\"s\"); r = noise(b); }");
  Value p, q, r;
  EXPECT_EQ(s.eval("a", "p", 0, 0, &p).rfind("number", 0), 0u);
  EXPECT_EQ(p.intList.count, 0);
  EXPECT_EQ(p.intList.data, nullptr);
  EXPECT_EQ(s.eval("a", "q", 0, 0, &q), describe(num(std::sin(0.0))));
  EXPECT_EQ(q.getString().ptr(), nullptr);
  EXPECT_EQ(q.getListSource().ptr(), nullptr);
  EXPECT_EQ(s.eval("a", "r", 0, 0, &r).rfind("number", 0), 0u);
  EXPECT_EQ(r.getObject(), nullptr);
}

}  // namespace
