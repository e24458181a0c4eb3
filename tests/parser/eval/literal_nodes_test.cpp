// Writing values back as literals: what each kind becomes and what the
// property then evaluates to.

#include "parser/literal_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval_util.h"

using namespace etest;

namespace {

struct RoundTrip {
  const char* name;
  Value in;
  int built;
  std::string evaluatesTo;
};

TEST(LiteralNodes, SetValueRoundTrips) {
  const float f1 = 0.1f, f2 = 0.2f, f3 = 0.3f;
  const Matrix m = mat3({0.1f, 1, 2, 3, 4, 5, 6, 7, 8});
  const std::vector<RoundTrip> table = {
      {"number", num(2.5), 1, "number 2.5"},
      {"vector", vec(0.1, 0.2, 0.3), 1, describe(vec(f1, f2, f3))},
      {"matrix", Value(m), 1, describe(Value(m))},
      {"color", col(0.1f, 0.5f, 1), 1, describe(col(0.1f, 0.5f, 1))},
      {"acolor", acol(0.1f, 0.5f, 1, 0.25f), 1, describe(acol(0.1f, 0.5f, 1, 0.25f))},
      {"transform", xf(m, 1e9 + 0.25, -1.0 / 3, 7), 1, describe(xf(m, 1e9 + 0.25, -1.0 / 3, 7))},
      {"object id", Value(ZUtils::ObjectID(0x123456789ABCull)), 1, "id 20015998343868"},
      {"string", str("s"), 0, "none"},
      {"list", list({num(1)}), 0, "none"},
      {"int list", ilist({1}), 0, "none"},
      {"none", Value(), 0, "none"},
  };
  for (const RoundTrip& c : table) {
    SCOPED_TRACE(c.name);
    Scene s("A a { p = Vector(1, 2, 3) + interpolate((0, Vector(0, 0, 0))); q = a.p; }");
    ZUtils::PropertyAST* p = s.property("a", "p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ZUtils::setPropertyValue(*p, c.in), c.built);
    EXPECT_EQ(p->expression != nullptr, c.built == 1);
    EXPECT_EQ(s.eval("a", "p"), c.evaluatesTo);
    EXPECT_EQ(s.eval("a", "q"), c.evaluatesTo);
  }
}

TEST(LiteralNodes, VectorLiteralHoldsFloatRoundedNumbers) {
  Scene s("A a { p = 1; }");
  ZUtils::PropertyAST* p = s.property("a", "p");
  ASSERT_EQ(ZUtils::setPropertyValue(*p, vec(0.1, 0.2, 0.3)), 1);
  auto* v = dynamic_cast<ZUtils::VectorExpressionAST*>(p->expression);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->valueKind, ZUtils::VALUE_VECTOR);
  EXPECT_EQ(static_cast<ZUtils::NumberExpressionAST*>(v->x)->value, double(0.1f));
  EXPECT_EQ(static_cast<ZUtils::NumberExpressionAST*>(v->z)->value, double(0.3f));
  // the old expression went back to its pools; setting again replaces it
  ASSERT_EQ(ZUtils::setPropertyValue(*p, num(4)), 1);
  EXPECT_EQ(s.eval("a", "p"), "number 4");
}

}  // namespace
