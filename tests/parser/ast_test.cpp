// Syntax-tree nodes: indexing, release into the pools, pool blocks and
// reuse, the builtin function table and the scene random generator.

#include "parser/ast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "parser/builtin_functions.h"
#include "parser/element_pool.h"
#include "parser/program_ast.h"
#include "parser/scene_grammar.h"
#include "parser/scene_random.h"
#include "parser_test_util.h"
#include "tests/common/files.h"
#include "tests/common/fresh_process.h"
#include "tests/common/temp_dir.h"

using namespace ZUtils;

namespace {

template <class T>
int live() {
  // Live count of the process-wide pool for T.
  return ElementPool<T>::instance().liveCount();
}

template <class T>
int freeCount() {
  int n = 0;
  // Follows the link chain of released slots that are waiting for reuse, and counts them.
  for (const PoolElement<T>* e = ElementPool<T>::instance().firstFree(); e; e = e->link) ++n;
  return n;
}

TEST(AST, ReleasingAnOperatorReturnsItsNumbersToThePool) {
  const int liveBefore = live<NumberExpressionAST>();
  PropertyAST* p = PropertyAST::create(
      "p", new BinaryExpressionAST(NumberExpressionAST::create(1), NumberExpressionAST::create(2), TOKEN_PLUS), "f", 1);
  EXPECT_EQ(live<NumberExpressionAST>(), liveBefore + 2);
  const int freeBefore = freeCount<NumberExpressionAST>();
  p->release();
  EXPECT_EQ(live<NumberExpressionAST>(), liveBefore);
  // Releasing the property gives both numbers back. Live returns to its earlier value and both
  // slots join the free list.
  EXPECT_EQ(freeCount<NumberExpressionAST>(), freeBefore + 2);
}

// Vector elements are indexed 0 to 2. A negation forwards the index to its operand, while a number
// cannot be indexed at all. Both out-of-range indexes and non-indexable nodes throw
// NotIndexableException.
TEST(AST, Indexing) {
  ExpressionAST* x = NumberExpressionAST::create(1);
  ExpressionAST* y = NumberExpressionAST::create(2);
  ExpressionAST* z = NumberExpressionAST::create(3);
  VectorExpressionAST* v = VectorExpressionAST::create(x, y, z, VALUE_VECTOR);
  EXPECT_EQ(v->getElement(1), y);
  NegatedExpressionAST* neg = NegatedExpressionAST::create(v);
  EXPECT_EQ(neg->getElement(1), y);  // no sign change: the element itself
  EXPECT_THROW(neg->getElement(3), NotIndexableException);
  EXPECT_THROW(v->getElement(-1), NotIndexableException);
  EXPECT_THROW(x->getElement(0), NotIndexableException);
  neg->release();

  ListExpressionAST* list = new ListExpressionAST();
  for (int i = 0; i < 3; ++i) list->addItem(NumberExpressionAST::create(i));
  EXPECT_EQ(static_cast<NumberExpressionAST*>(list->getElement(2))->value, 2.0);
  list->addItem(NumberExpressionAST::create(9));
  // After a fourth item is added, index 3 must resolve to it.
  EXPECT_EQ(static_cast<NumberExpressionAST*>(list->getElement(3))->value, 9.0);  // the cache is rebuilt
  EXPECT_THROW(list->getElement(4), NotIndexableException);
  list->release();

  TransformExpressionAST* t =
      TransformExpressionAST::create(NumberExpressionAST::create(1), NumberExpressionAST::create(2));
  // A transform has two elements, 0 and 1.
  EXPECT_NE(t->getElement(1), nullptr);
  EXPECT_THROW(t->getElement(2), NotIndexableException);
  t->release();
  MatrixExpressionAST* m = MatrixExpressionAST::create(nullptr, nullptr, nullptr);
  // The range is checked even when the matrix columns are null.
  EXPECT_THROW(m->getElement(3), NotIndexableException);
  m->release();
  AColorExpressionAST* a = AColorExpressionAST::create(nullptr, nullptr, nullptr, NumberExpressionAST::create(4));
  // The fourth AColor element, index 3, is the alpha expression.
  EXPECT_NE(a->getElement(3), nullptr);
  EXPECT_THROW(a->getElement(4), NotIndexableException);
  a->release();

  InterpolateExpressionAST* in = InterpolateExpressionAST::create();
  // Interpolations cannot be indexed, not even at 0, and isInterpolation is 1 only for them.
  EXPECT_THROW(in->getElement(0), NotIndexableException);
  EXPECT_EQ(in->isInterpolation(), 1);
  ExpressionAST* number = NumberExpressionAST::create(0);
  EXPECT_EQ(number->isInterpolation(), 0);
  number->release();
  in->release();

  PropertyReferenceAST* unresolved = new PropertyReferenceAST("a", "b");
  EXPECT_THROW(unresolved->getElement(0), NotIndexableException);
  PropertyAST* target = PropertyAST::create(
      "b", VectorExpressionAST::create(nullptr, NumberExpressionAST::create(5), nullptr, VALUE_COLOR), "f", 1);
  unresolved->target = target;
  // Once target is set, indexing goes to the target property's expression: element 1 of the color
  // vector is the 5.
  EXPECT_EQ(static_cast<NumberExpressionAST*>(unresolved->getElement(1))->value, 5.0);
  unresolved->release();
  target->release();
}

TEST(ElementPool, TheThousandAndFirstElementAddsABlock) {
  ElementPool<ObjectIDExpressionAST>& pool = ElementPool<ObjectIDExpressionAST>::instance();
  std::vector<ObjectIDExpressionAST*> taken;
  // Use up the free list and the slots left in the existing blocks.
  const int available = freeCount<ObjectIDExpressionAST>() + pool.blockCount() * 1000 - pool.slotsUsed();
  const int blocks = pool.blockCount();
  for (int i = 0; i < available; ++i) taken.push_back(ObjectIDExpressionAST::create(i));
  EXPECT_EQ(pool.blockCount(), blocks);
  taken.push_back(ObjectIDExpressionAST::create(7));
  EXPECT_EQ(pool.blockCount(), blocks + 1);
  // 999 more fill the new block exactly, so the next creation adds another block.
  for (int i = 0; i < 999; ++i) taken.push_back(ObjectIDExpressionAST::create(i));
  EXPECT_EQ(pool.blockCount(), blocks + 1);
  taken.push_back(ObjectIDExpressionAST::create(8));
  EXPECT_EQ(pool.blockCount(), blocks + 2);
  const int liveNow = pool.liveCount();
  for (ObjectIDExpressionAST* e : taken) e->release();
  // Every release lowers the live count by one.
  EXPECT_EQ(pool.liveCount(), liveNow - static_cast<int>(taken.size()));
}

TEST(ElementPool, ReuseIsLastInFirstOutAndResetsFields) {
  ObjectReferenceAST* a = ObjectReferenceAST::create("first");
  ObjectReferenceAST* b = ObjectReferenceAST::create("second");
  // A non-null resolver is set before release, so the reset on reuse can be seen.
  a->resolver = reinterpret_cast<Parser*>(0x1234);
  a->release();
  b->release();
  ObjectReferenceAST* c = ObjectReferenceAST::create("third");
  ObjectReferenceAST* d = ObjectReferenceAST::create("fourth");
  // The pool is last in, first out: b was released last, so it comes back first, and a comes back
  // second.
  EXPECT_EQ(c, b);
  EXPECT_EQ(d, a);
  EXPECT_STREQ(d->objectName.ptr(), "fourth");
  EXPECT_EQ(d->resolver, nullptr);
  c->release();
  d->release();

  StringExpressionAST* s = StringExpressionAST::create("dir", "text");
  s->release();
  StringExpressionAST* deferred = StringExpressionAST::createDeferred("dir", SourcePosition(), 5000);
  // A deferred string reuses the slot just freed. It is created unloaded and keeps the given
  // length.
  EXPECT_EQ(deferred, s);
  EXPECT_EQ(deferred->loaded, 0);
  EXPECT_EQ(deferred->length, 5000);
  deferred->release();
}

// Each test runs in a process of its own: only the pools used here exist.
TEST(ElementPool, ReleaseFreesUnusedPoolsAndKeepsOnesInUse) {
  ObjectReferenceAST* held = ObjectReferenceAST::create("held");
  StringExpressionAST::create("dir", "text")->release();
  ElementPool<ObjectReferenceAST>* heldPool = &ElementPool<ObjectReferenceAST>::instance();
  ASSERT_EQ(ElementPool<StringExpressionAST>::instance().slotsUsed(), 1);

  // The string pool has no live elements and is freed, so the count is 1. The object-reference
  // pool holds held and stays at the same address with its data intact.
  EXPECT_EQ(releaseUnusedElementPools(), 1) << "the pool of the held element stays";
  EXPECT_EQ(&ElementPool<ObjectReferenceAST>::instance(), heldPool);
  EXPECT_STREQ(held->objectName.ptr(), "held");
  // The freed pool starts again from nothing when used again.
  EXPECT_EQ(ElementPool<StringExpressionAST>::instance().slotsUsed(), 0);
  StringExpressionAST* s = StringExpressionAST::create("dir", "again");
  EXPECT_STREQ(s->text.ptr(), "again");
  s->release();

  held->release();
  EXPECT_EQ(releaseUnusedElementPools(), 0);
  EXPECT_EQ(ElementPool<ObjectReferenceAST>::instance().liveCount(), 0);
}

TEST(ElementPool, ParsedTreeGoesBackToItsBaseline) {
  ztest::TempDir dir;
  ztest::writeFile(dir.file("main.scn"),
                   "#time 1\nNode n { geometry = m; transform = Transform(Matrix(Vector(1,0,0), Vector(0,1,0), "
                   "Vector(0,0,1)), Vector(-1, 2, 3)); name = \"node\"; c = AColor(1,2,3,4); }\n"
                   "Mesh m { v = ListVector(Vector(1,2,3)); t = TransformHex(\"00\"); r = a.b[0].x; s = -x::y; "
                   "l = List(interpolate((0, 1), (1, 2)), random()); }\n#time 2\nNode n { transform = 5; }\n");
  const int before[] = {live<NumberExpressionAST>(),
                        live<VectorExpressionAST>(),
                        live<AColorExpressionAST>(),
                        live<MatrixExpressionAST>(),
                        live<TransformExpressionAST>(),
                        live<TransformHexExpressionAST>(),
                        live<StringExpressionAST>(),
                        live<ObjectReferenceAST>(),
                        live<NegatedExpressionAST>(),
                        live<InterpolateExpressionAST>(),
                        live<InterpolationKey>(),
                        live<PropertyAST>(),
                        live<ObjectAST>()};
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  SceneLexer lexer(&pp);
  SceneGrammar grammar(&lexer, nullptr, false, 0);
  ProgramAST* program = grammar.parseProgram();
  ASSERT_NE(program, nullptr) << grammar.getErrorInfo().message.ptr();
  EXPECT_GT(live<NumberExpressionAST>(), before[0]);
  // The parsed tree holds these counts until it is released.
  EXPECT_EQ(live<InterpolationKey>(), before[10] + 4);
  // Node n appears in two #time blocks but adds only one object, so with m the total is 2.
  EXPECT_EQ(live<ObjectAST>(), before[12] + 2);
  program->release();
  const int after[] = {live<NumberExpressionAST>(),
                       live<VectorExpressionAST>(),
                       live<AColorExpressionAST>(),
                       live<MatrixExpressionAST>(),
                       live<TransformExpressionAST>(),
                       live<TransformHexExpressionAST>(),
                       live<StringExpressionAST>(),
                       live<ObjectReferenceAST>(),
                       live<NegatedExpressionAST>(),
                       live<InterpolateExpressionAST>(),
                       live<InterpolationKey>(),
                       live<PropertyAST>(),
                       live<ObjectAST>()};
  // Every one of the 13 pools must return to its count from before the parse. The index in the
  // message follows the order of the array.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(after[i], before[i]) << "pool " << i;
}

TEST(BuiltinFunctions, Lookup) {
  int n = -1;
  // The function's id comes back, and its argument count is written through the pointer.
  EXPECT_EQ(findBuiltinFunction("sqr", &n), 4);
  EXPECT_EQ(n, 1);
  // pow2 gives the same id as sqr.
  EXPECT_EQ(findBuiltinFunction("pow2"), 4);
  EXPECT_EQ(findBuiltinFunction("noise", &n), 9);
  EXPECT_EQ(n, 1);
  n = -1;
  // Lookup is case-sensitive. An unknown name returns 0 and leaves n unchanged.
  EXPECT_EQ(findBuiltinFunction("Noise", &n), 0);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(findBuiltinFunction(nullptr), 0);
  EXPECT_EQ(findBuiltinFunction("uniform", &n), 12);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(findBuiltinFunction("time", &n), 1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(builtinFunctionCount, 13);
}

// The generator's formula, written out independently.
struct ReferenceRandom {
  double d = 0;
  uint64_t s = 1;
  ReferenceRandom() { draw(); }
  float draw() {
    // State is 48 bits: multiply, then add 11.
    const uint64_t t = s * 25214903917ULL;
    const int64_t signedValue = static_cast<int64_t>(t + 11);
    // Sine of the signed value shifted right by 16. From s = 1 this is sin(384748), which the test
    // below checks.
    d = std::sin(static_cast<double>(signedValue >> 16));
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // The high 32 bits of the sine's bit pattern are added back in, and the sum is masked to 48
    // bits.
    s = (t + 11 + (bits >> 32)) & 0xFFFFFFFFFFFFULL;
    // The top 30 of the 48 state bits, scaled by 2^-30. The result lies in [0, 1), and the largest
    // value, 2^30 - 1, maps just below 1.
    return static_cast<float>(static_cast<double>(s >> 18) * std::ldexp(1.0, -30));
  }
};

TEST(SceneRandom, FirstDrawsOfAFreshProcess) {
  EXPECT_EQ(ReferenceRandom().d, std::sin(384748.0));
  // Earlier tests of this process may have drawn already: the first draws are
  // checked in a process of their own.
  ztest::expectInFreshProcess(
      [] {
        ReferenceRandom ref;
        if (sceneRandom::seed() != ref.s) return false;
        for (int i = 0; i < 20; ++i) {
          const float expected = ref.draw();
          // Each draw must match the reference exactly and lie in [0, 1].
          if (sceneRandom::next() != expected || expected < 0.0f || expected > 1.0f) return false;
        }
        return true;
      },
      "the seed and the first 20 draws of a fresh process");
}

TEST(SceneRandom, CallNodesDrawOnceInParseOrder) {
  ReferenceRandom ref;
  // The reference starts from the generator's current state, so draws made by earlier tests do not
  // matter.
  ref.s = sceneRandom::seed();
  ref.d = sceneRandom::lastSine();
  BuiltinFunctionAST* r1 = new BuiltinFunctionAST(2);
  BuiltinFunctionAST* pi = new BuiltinFunctionAST(3);
  BuiltinFunctionAST* r2 = new BuiltinFunctionAST(12);
  // Functions 2 and 12 each draw one value when constructed, in construction order.
  EXPECT_EQ(r1->randomValue, ref.draw());
  // Function 3 draws nothing and keeps 0, so the next draw goes to r2.
  EXPECT_EQ(pi->randomValue, 0.0f);
  EXPECT_EQ(r2->randomValue, ref.draw());
  r1->release();
  pi->release();
  r2->release();
}

}  // namespace

namespace {

std::string hexOf(const unsigned char* bytes, int n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < n; ++i) {
    // Two uppercase hex digits per byte, high nibble first.
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

TEST(AST, TransformHexReadsItsRecordFromTheFile) {
  unsigned char record[64] = {};
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const double offset[3] = {10.5, -2, 3e10};
  std::memcpy(record, m, 36);
  // Nine floats fill bytes 0–35, bytes 36–39 stay zero, and three doubles fill bytes 40–63. The
  // memcpy uses host byte order.
  std::memcpy(record + 40, offset, 24);
  const std::string full = hexOf(record, 64);
  ztest::TempDir dir;
  ztest::writeFile(dir.file("main.scn"),
                   "A a { t = TransformHex(\"" + full + "\"); s = TransformHex(\"" + full.substr(0, 100) + "\"); }");
  Preprocessor pp;
  ASSERT_TRUE(pp.open(dir.file("main.scn").c_str(), nullptr));
  SceneLexer lexer(&pp);
  SceneGrammar grammar(&lexer, nullptr, false, 0);
  ProgramAST* program = grammar.parseProgram();
  ASSERT_NE(program, nullptr);
  ObjectAST* a = program->findObject("a");
  auto* t = static_cast<TransformHexExpressionAST*>(a->findProperty("t")->expression);
  TraceTransform out;
  t->getTransform(out);
  EXPECT_EQ(out.m.m[0].x, 1.0f);
  EXPECT_EQ(out.m.m[2].z, 9.0f);
  EXPECT_EQ(out.offset.x, 10.5);
  EXPECT_EQ(out.offset.z, 3e10);
  // Too short for a record: the identity, nothing read past the bytes.
  auto* s = static_cast<TransformHexExpressionAST*>(a->findProperty("s")->expression);
  // out still holds the first record, so m[1].x changing from 4 to 0 and offset.x from 10.5 to 0
  // shows the whole output is rewritten.
  s->getTransform(out);
  EXPECT_EQ(out.m.m[0].x, 1.0f);
  EXPECT_EQ(out.m.m[1].x, 0.0f);
  EXPECT_EQ(out.offset.x, 0.0);
  program->release();
}

}  // namespace
