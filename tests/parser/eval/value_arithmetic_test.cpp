// Operators over every pair of value kinds: result kind, exact payload (with
// float and double precision worked out by hand beside each case) or the
// operator's message.

#include "parser/value_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "parser/exceptions.h"
#include "value_describe.h"

using namespace etest;
using ZUtils::OP_DIVIDE;
using ZUtils::OP_MINUS;
using ZUtils::OP_MULTIPLY;
using ZUtils::OP_PLUS;

namespace {

struct Case {
  const char* name;
  int op;
  Value left;
  Value right;
  std::string expected;  // describe() of the result, or "error: <message>"
};

std::string run(int op, const Value& l, const Value& r) {
  Value out;
  try {
    ZUtils::applyOperator(out, op, l, r);
  } catch (const ZUtils::InvalidOpException& e) {
    return std::string("error: ") + e.what();
  }
  return describe(out);
}

float f(double d) { return toFloat(d); }
double w(float x) { return x; }

const Matrix kSwapXY = mat3({0, 1, 0, 1, 0, 0, 0, 0, 1});
const Matrix kIdentity = mat3({1, 0, 0, 0, 1, 0, 0, 0, 1});
const Matrix kRotZ90 = mat3({0, 1, 0, -1, 0, 0, 0, 0, 1});  // x -> y, y -> -x
// Entries that show float against double rounding.
const Matrix kA = mat3({0.1f, 0.1f, 2.9f, 2.9f, 0.35f, 0.61f, 5.5f, 0.01f, 3.3f});
const Matrix kB = mat3({1.7f, 0.3f, 0.9f, 0.21f, 4.1f, 0.77f, 0.5f, 0.05f, 2.6f});

Matrix product(const Matrix& a, const Matrix& b) {
  Matrix r(0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      r.element(3 * j + i) = a.element(i) * b.element(3 * j) + a.element(3 + i) * b.element(3 * j + 1) +
                             a.element(6 + i) * b.element(3 * j + 2);
  return r;
}
Matrix scaled(const Matrix& a, float s) {
  Matrix r(0);
  for (int k = 0; k < 9; ++k) r.element(k) = a.element(k) * s;
  return r;
}

std::vector<Case> cases() {
  const float a1 = f(0.1), a2 = f(0.2), a3 = f(0.3);
  const float b1 = f(0.7), b2 = f(0.11), b3 = f(13.3);
  const double big = 1e9 + 0.25;  // not representable as a float
  const float q0 = f(0.1 + 0.05), q1 = f(0.2 + 0.7), q2 = f(0.3 + 2.25);
  std::vector<Case> c = {
      // multiplication
      {"num*num", OP_MULTIPLY, num(2), num(3), "number 6"},
      {"num*vec", OP_MULTIPLY, num(2), vec(1, 2, 3), "vector 2 4 6"},
      {"vec*num", OP_MULTIPLY, vec(1, 2, 3), num(2), "vector 2 4 6"},
      {"num*vec float", OP_MULTIPLY, num(0.1), vec(0.1, 0.2, 0.3), describe(vec(w(a1 * a1), w(a1 * a2), w(a1 * a3)))},
      {"vec*vec", OP_MULTIPLY, vec(1, 2, 3), vec(4, 5, 6), "number 32"},
      {"vec*vec double", OP_MULTIPLY, vec(0.1, 0.2, 0.3), vec(0.7, 0.11, 13.3),
       describe(num(w(a1) * w(b1) + w(a2) * w(b2) + w(a3) * w(b3)))},
      {"mat*mat", OP_MULTIPLY, Value(kA), Value(kB), describe(Value(product(kA, kB)))},
      {"vec*mat", OP_MULTIPLY, vec(1, 0, 0), Value(kSwapXY), "vector 0 1 0"},
      {"vec*mat double", OP_MULTIPLY, vec(0.1, 0.2, 0.3), Value(kA),
       describe(vec(w(f(w(a1) * w(f(0.1)) + w(a2) * w(f(0.1)) + w(a3) * w(f(2.9)))),
                    w(f(w(a1) * w(f(2.9)) + w(a2) * w(f(0.35)) + w(a3) * w(f(0.61)))),
                    w(f(w(a1) * w(f(5.5)) + w(a2) * w(f(0.01)) + w(a3) * w(f(3.3))))))},
      {"mat*vec", OP_MULTIPLY, Value(kSwapXY), vec(1, 0, 0), "error: Unable to multiply."},
      {"mat*num", OP_MULTIPLY, Value(kA), num(0.1), describe(Value(scaled(kA, a1)))},
      {"num*mat", OP_MULTIPLY, num(0.1), Value(kA), describe(Value(scaled(kA, a1)))},
      {"col*num", OP_MULTIPLY, col(0.5f, 1, 2), num(0.1), describe(col(0.5f * a1, a1, 2 * a1))},
      {"num*col", OP_MULTIPLY, num(2), col(0.5f, 1, 2), "color 1 2 4"},
      {"col*col", OP_MULTIPLY, col(0.5f, 2, 3), col(2, 0.25f, a1), describe(col(1, 0.5f, 3 * a1))},
      {"acol*acol", OP_MULTIPLY, acol(1, 2, 3, 4), acol(2, 2, 2, 0.5f), "acolor 2 4 6 2"},
      {"acol*num", OP_MULTIPLY, acol(1, 1, 1, 1), num(2), "error: Unable to multiply."},
      {"col*acol", OP_MULTIPLY, col(1, 1, 1), acol(1, 1, 1, 1), "error: Unable to multiply."},
      {"xf*num", OP_MULTIPLY, xf(kA, big, 1, 2), num(3), describe(xf(scaled(kA, 3), big * 3, 3, 6))},
      {"num*xf", OP_MULTIPLY, num(0.1), xf(kIdentity, big, 0, 0),
       describe(xf(scaled(kIdentity, a1), big * w(a1), 0, 0))},
      {"xf*xf", OP_MULTIPLY, xf(kRotZ90, 1, 2, 3), xf(kIdentity, 10, 20, big),
       describe(xf(kRotZ90, -20 + 1.0, 10 + 2.0, big + 3))},
      {"xf*vec", OP_MULTIPLY, xf(kIdentity, 1, 2, 3), vec(1, 1, 1), "vector 2 3 4"},
      {"vec*xf", OP_MULTIPLY, vec(1, 1, 1), xf(kIdentity, 1, 2, 3), "vector 2 3 4"},
      {"xf*vec keeps doubles", OP_MULTIPLY, xf(kRotZ90, big, 0, 0), vec(0, 1, 0), describe(vec(big - 1, 0, 0))},
      {"vec*xf rounds", OP_MULTIPLY, vec(0, 1, 0), xf(kRotZ90, big, 0, 0), describe(vec(1, -w(f(big)), 0))},
      {"vec*xf offset then transpose", OP_MULTIPLY, vec(1, 0, 0), xf(kRotZ90, 0, 1, 0), "vector 1 -1 0"},
      // the offset added in double and rounded, then the transposed matrix
      {"vec*xf double", OP_MULTIPLY, vec(0.1, 0.2, 0.3), xf(kA, 0.05, 0.7, 2.25),
       describe(vec(w(f(w(f(0.1)) * w(q0) + w(f(0.1)) * w(q1) + w(f(2.9)) * w(q2))),
                    w(f(w(f(2.9)) * w(q0) + w(f(0.35)) * w(q1) + w(f(0.61)) * w(q2))),
                    w(f(w(f(5.5)) * w(q0) + w(f(0.01)) * w(q1) + w(f(3.3)) * w(q2)))))},
      {"str*num", OP_MULTIPLY, str("a"), num(2), "error: Unable to multiply."},
      {"list*num", OP_MULTIPLY, list({num(1)}), num(2), "error: Unable to multiply."},
      {"none*none", OP_MULTIPLY, Value(), Value(), "error: Unable to multiply."},
      // addition
      {"num+num", OP_PLUS, num(1), num(2), "number 3"},
      {"vec+vec float", OP_PLUS, vec(0.1, 0.2, 0.3), vec(0, 0, 0), describe(vec(w(a1), w(a2), w(a3)))},
      {"mat+mat", OP_PLUS, Value(kSwapXY), Value(kIdentity), "matrix 1 1 0 1 1 0 0 0 2"},
      {"xf+xf float", OP_PLUS, xf(kIdentity, big, 0, 0), xf(kIdentity, 0.25, 1, 2),
       describe(xf(scaled(kIdentity, 2), w(f(big) + 0.25f), 1, 2))},
      {"col+col", OP_PLUS, col(1, 2, 3), col(0.5f, 0.5f, 0.5f), "color 1.5 2.5 3.5"},
      {"acol+acol", OP_PLUS, acol(1, 2, 3, 4), acol(1, 1, 1, 1), "acolor 2 3 4 5"},
      {"list+list", OP_PLUS, list({num(1), num(2)}), list({num(3)}), "list(number 1, number 2, number 3)"},
      {"list+num", OP_PLUS, list({num(1), num(2)}), num(3), "list(number 1, number 2, number 3)"},
      {"list+none", OP_PLUS, list({num(1)}), Value(), "list(number 1, none)"},
      {"list+vectors", OP_PLUS, list({}), vlist({Vector(1, 2, 3)}), "list(vectors(1 2 3))"},
      {"num+list", OP_PLUS, num(3), list({num(1), num(2)}), "error: Unable to sum."},
      {"floats+floats", OP_PLUS, flist({1, 2}), flist({3}), "floats(1 2 3)"},
      {"ints+ints", OP_PLUS, ilist({1}), ilist({2, 3}), "ints(1 2 3)"},
      {"vectors+vectors", OP_PLUS, vlist({Vector(1, 2, 3)}), vlist({Vector(4, 5, 6)}), "vectors(1 2 3, 4 5 6)"},
      {"colors+colors", OP_PLUS, clist({}), clist({Color(1, 0, 0)}), "colors(1 0 0)"},
      {"ints+floats", OP_PLUS, ilist({1}), flist({2}), "error: Unable to sum."},
      {"num+vec", OP_PLUS, num(1), vec(1, 1, 1), "error: Unable to sum."},
      {"str+str", OP_PLUS, str("a"), str("b"), "error: Unable to sum."},
      {"none+none", OP_PLUS, Value(), Value(), "error: Unable to sum."},
      // subtraction
      {"num-num", OP_MINUS, num(5), num(7), "number -2"},
      {"vec-vec float", OP_MINUS, vec(0.1, 0.2, 0.3), vec(0, 0, 0), describe(vec(w(a1), w(a2), w(a3)))},
      {"mat-mat", OP_MINUS, Value(kSwapXY), Value(kIdentity), "matrix -1 1 0 1 -1 0 0 0 0"},
      {"xf-xf", OP_MINUS, xf(kIdentity, big, 0, 0), xf(kSwapXY, 0.25, 1, 2),
       describe(xf(mat3({1, -1, 0, -1, 1, 0, 0, 0, 0}), w(f(big) - 0.25f), -1, -2))},
      {"col-col", OP_MINUS, col(1, 1, 1), col(1, 1, 1), "error: Unable to subtract."},
      {"list-list", OP_MINUS, list({}), list({}), "error: Unable to subtract."},
      // division
      {"num/num", OP_DIVIDE, num(7), num(2), "number 3.5"},
      {"num/0", OP_DIVIDE, num(1), num(0), "number inf"},
      {"0/0", OP_DIVIDE, num(0), num(0), describe(num(std::numeric_limits<double>::quiet_NaN()))},
      {"mat/num", OP_DIVIDE, Value(kA), num(0.1), describe(Value(scaled(kA, 1)))},
      {"vec/num reciprocal", OP_DIVIDE, vec(5, 7, 11), num(3),
       describe(vec(w(5 * f(1.0 / 3)), w(7 * f(1.0 / 3)), w(11 * f(1.0 / 3))))},
      {"col/num", OP_DIVIDE, col(1, 2, 3), num(0.1), describe(col(1 / a1, 2 / a1, 3 / a1))},
      {"acol/num", OP_DIVIDE, acol(1, 1, 1, 1), num(2), "acolor 0.5 0.5 0.5 0.5"},
      {"num/vec", OP_DIVIDE, num(1), vec(1, 1, 1), "error: Unable to divide."},
      {"vec/vec", OP_DIVIDE, vec(1, 1, 1), vec(1, 1, 1), "error: Unable to divide."},
      {"xf/num", OP_DIVIDE, xf(kIdentity, 0, 0, 0), num(2), "error: Unable to divide."},
      // an unknown operator gives the empty value
      {"unknown op", 99, num(1), num(2), "none"},
  };
  // mat/num divides each element by the float of the number.
  Matrix q(0);
  for (int k = 0; k < 9; ++k) q.element(k) = kA.element(k) / a1;
  for (Case& x : c)
    if (std::string(x.name) == "mat/num") x.expected = describe(Value(q));
  return c;
}

TEST(ValueArithmetic, TableOfKindPairs) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.op, c.left, c.right), c.expected);
  }
}

// The cases above only show the precision rules when the other precision
// gives another answer; check that they do.
TEST(ValueArithmetic, PrecisionCasesDiscriminate) {
  const float a1 = f(0.1), a2 = f(0.2), a3 = f(0.3);
  const float b1 = f(0.7), b2 = f(0.11), b3 = f(13.3);
  const double dotDouble = w(a1) * w(b1) + w(a2) * w(b2) + w(a3) * w(b3);
  EXPECT_NE(dotDouble, w(a1 * b1 + a2 * b2 + a3 * b3));
  EXPECT_NE(5 * f(1.0 / 3), 5.0f / 3.0f);
  const double big = 1e9 + 0.25;
  EXPECT_NE(w(f(big)), big);
  // vector * matrix: double sums rounded once, against float sums.
  const float viaDouble = f(w(a1) * w(f(0.1)) + w(a2) * w(f(0.1)) + w(a3) * w(f(2.9)));
  const float viaFloat = a1 * f(0.1) + a2 * f(0.1) + a3 * f(2.9);
  EXPECT_NE(viaDouble, viaFloat);
}

TEST(ValueArithmetic, ListConcatenationSharesPayloads) {
  RefArray<float> inner = array<float>({1, 2});
  Value fl;
  fl.setFloatList(inner);
  const Value left = list({fl});
  Value out;
  ZUtils::sumValues(out, left, fl);
  ASSERT_EQ(out.list.count, 2);
  EXPECT_EQ(out.list[0].floatList.data, inner.data);
  EXPECT_EQ(out.list[1].floatList.data, inner.data);
  // the operands are unchanged
  EXPECT_EQ(left.list.count, 1);
}

TEST(ValueArithmetic, NegationByKind) {
  struct N {
    Value in;
    std::string out;
  };
  const std::vector<N> table = {
      {num(2.5), "number -2.5"},
      {vec(0.1, -2, 0), describe(vec(-w(f(0.1)), 2, -0.0))},
      {col(1, -2, 0.5f), "color -1 2 -0.5"},
      {xf(kRotZ90, 1e9 + 0.25, -2, 3), describe(xf(scaled(kRotZ90, -1), -(1e9 + 0.25), 2, -3))},
      {Value(kSwapXY), describe(Value(scaled(kSwapXY, -1)))},
      {acol(1, 2, 3, 0.5f), "acolor -1 -2 -3 -0.5"},
      {str("s"), "string \"s\""},
      {list({num(1)}), "list(number 1)"},
      {Value(ZUtils::ObjectID(7)), "id 7"},
      {ilist({1, -1}), "ints(1 -1)"},
      {Value(), "none"},
  };
  for (const N& n : table) {
    Value v = n.in;
    ZUtils::negateValue(v);
    EXPECT_EQ(describe(v), n.out) << describe(n.in);
  }
}

}  // namespace
