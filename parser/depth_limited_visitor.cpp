/*
 * Puts a bound on the total recursion of one evaluation. Each override for a node kind that has
 * children opens a Level and then hands the node to CalculationVisitor, which does the evaluating.
 * Leaf kinds keep the base visits. Every nested child visit passes back through these overrides,
 * so depth_ counts the nodes with children being visited at once, across references too.
 */
#include "parser/depth_limited_visitor.h"

#include "parser/exceptions.h"

namespace ZUtils {

// One level of nesting for the time a node with children is visited.
class DepthLimitedVisitor::Level {
 public:
  explicit Level(DepthLimitedVisitor& v) : v_(v) {
    // The check comes before the increment, and a constructor that throws runs no destructor, so
    // depth_ stays balanced. With kMaxDepth 10000, the visit that finds depth_ already at 10000
    // throws.
    if (v_.depth_ >= kMaxDepth)
      throw InvalidOpException(CharString("Expression nests too deeply to be evaluated."));
    ++v_.depth_;
  }
  // This also runs while an exception from the base visit unwinds, so depth_ returns to its
  // earlier value.
  ~Level() { --v_.depth_; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

 private:
  DepthLimitedVisitor& v_;
};

// Leaves (numbers, strings, lists of values, object references...) cannot
// recurse and run unchanged.

void DepthLimitedVisitor::visitBinary(BinaryExpressionAST* node) {
  // The level lasts until the base visit returns or throws, so it covers every child visit made
  // under it.
  Level level(*this);
  CalculationVisitor::visitBinary(node);
}

void DepthLimitedVisitor::visitBuiltinFunction(BuiltinFunctionAST* node) {
  Level level(*this);
  CalculationVisitor::visitBuiltinFunction(node);
}

void DepthLimitedVisitor::visitList(ListExpressionAST* node) {
  Level level(*this);
  CalculationVisitor::visitList(node);
}

void DepthLimitedVisitor::visitPropertyReference(PropertyReferenceAST* node) {
  Level level(*this);
  CalculationVisitor::visitPropertyReference(node);
}

void DepthLimitedVisitor::visitArray(ArrayExpressionAST* node) {
  Level level(*this);
  CalculationVisitor::visitArray(node);
}

void DepthLimitedVisitor::visitInterpolate(InterpolateExpressionAST* node) {
  Level level(*this);
  CalculationVisitor::visitInterpolate(node);
}

void DepthLimitedVisitor::visitNegated(NegatedExpressionAST* node) {
  Level level(*this);
  CalculationVisitor::visitNegated(node);
}

void DepthLimitedVisitor::visitVector(VectorExpressionAST* node) {
  Level level(*this);
  CalculationVisitor::visitVector(node);
}

void DepthLimitedVisitor::visitMatrix(MatrixExpressionAST* node) {
  Level level(*this);
  CalculationVisitor::visitMatrix(node);
}

void DepthLimitedVisitor::visitAColor(AColorExpressionAST* node) {
  Level level(*this);
  CalculationVisitor::visitAColor(node);
}

void DepthLimitedVisitor::visitTransform(TransformExpressionAST* node) {
  Level level(*this);
  CalculationVisitor::visitTransform(node);
}

}  // namespace ZUtils
