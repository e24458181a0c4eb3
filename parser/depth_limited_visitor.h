#pragma once
// The evaluator as the parser's public operations run it: the same visitor,
// with a bound on how deeply evaluation may recurse in all. Each expression
// is limited in depth by the grammar and each chain of references by the
// evaluator, but a chain of references to deep expressions multiplies the
// two, and past a point the recursion would exhaust the host thread's stack.
// Beyond the bound the evaluation fails with an InvalidOpException instead.

#include "parser/calculation_visitor.h"

namespace ZUtils {

class DepthLimitedVisitor : public CalculationVisitor {
 public:
  // Levels of nested node visits allowed for one evaluation: far beyond
  // what scenes use, and well within a 1 MB stack.
  static const int kMaxDepth = 10000;

  DepthLimitedVisitor() : depth_(0) {}

  void visitBinary(BinaryExpressionAST* node) override;
  void visitBuiltinFunction(BuiltinFunctionAST* node) override;
  void visitList(ListExpressionAST* node) override;
  void visitPropertyReference(PropertyReferenceAST* node) override;
  void visitArray(ArrayExpressionAST* node) override;
  void visitInterpolate(InterpolateExpressionAST* node) override;
  void visitNegated(NegatedExpressionAST* node) override;
  void visitVector(VectorExpressionAST* node) override;
  void visitMatrix(MatrixExpressionAST* node) override;
  void visitAColor(AColorExpressionAST* node) override;
  void visitTransform(TransformExpressionAST* node) override;

 private:
  class Level;
  int depth_;
};

}  // namespace ZUtils
