#pragma once
// Evaluation of an expression tree at a time: a stack machine over the
// syntax tree. Visiting a node pushes exactly one value; a node with
// children lets each child push its value, takes them off and pushes its
// own result. One visitor serves one evaluation (construct, setTime,
// setFlags, accept, getResult) and keeps nothing between evaluations:
// references evaluate the referenced expression again, interpolations their
// keys, encoded lists are read from the scene file again.
//
// Errors are raised as InvalidOpException (and NotIndexableException for an
// index outside an expression's elements); the values on the stack are then
// abandoned with the visitor.

#include <vector>

#include "parser/ast.h"
#include "parser/value.h"
#include "parser/value_arithmetic.h"

namespace ZUtils {

class CalculationVisitor : public Visitor {
 public:
  // Property references (and element selections through them) nested deeper
  // than this are refused; references that come back to themselves are
  // found before.
  static const int kMaxNesting = 1000;
  // Levels of nested child evaluations one evaluation may take in all. The
  // grammar bounds the depth of one expression and kMaxNesting the chain of
  // references, but a chain of references to deep expressions multiplies the
  // two; past this bound the evaluation fails instead of exhausting the
  // thread's stack. A level takes at most about 150 bytes of stack in an
  // optimised build, so the bound keeps within a 1 MB thread stack; it is far
  // beyond what scenes use.
  static const int kMaxDepth = 5000;

  CalculationVisitor();
  virtual ~CalculationVisitor();
  CalculationVisitor(const CalculationVisitor&) = delete;
  CalculationVisitor& operator=(const CalculationVisitor&) = delete;

  void setTime(double t) { time_ = t; }
  void setFlags(int f) { flags_ = f; }
  double getTime() const { return time_; }
  int getFlags() const { return flags_; }

  void push(const Value& v) { stack_.push_back(v); }
  // Callers only ask for the top when the stack holds a value.
  Value& top() { return stack_.back(); }
  void pop() {
    if (!stack_.empty()) stack_.pop_back();
  }
  int stackSize() const { return static_cast<int>(stack_.size()); }
  // A copy of the top value; the empty value when nothing was pushed.
  void getResult(Value& out) const;

  // Evaluates a property's expression; a property without one gives the
  // empty value. The property counts as being evaluated while it runs, so
  // that a reference back to it is reported instead of recursing.
  void evaluate(PropertyAST& property, Value& result);

  // The value arithmetic (value_arithmetic.h); none reads the visitor.
  static void applyOperator(Value& r, int op, const Value& l, const Value& rt) { ZUtils::applyOperator(r, op, l, rt); }
  static void multiply(Value& r, const Value& l, const Value& rt) { multiplyValues(r, l, rt); }
  static void sum(Value& r, const Value& l, const Value& rt) { sumValues(r, l, rt); }
  static void subtract(Value& r, const Value& l, const Value& rt) { subtractValues(r, l, rt); }
  static void divide(Value& r, const Value& l, const Value& rt) { divideValues(r, l, rt); }
  static float noise(const Vector& p);

  void visitBinary(BinaryExpressionAST* node) override;
  void visitNumber(NumberExpressionAST* node) override;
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
  void visitTransformHex(TransformHexExpressionAST* node) override;
  void visitString(StringExpressionAST* node) override;
  void visitObjectReference(ObjectReferenceAST* node) override;
  void visitListVector(ListTypeExpressionAST<Vector>* node) override;
  void visitListInt(ListTypeExpressionAST<int>* node) override;
  void visitListColor(ListTypeExpressionAST<Color>* node) override;
  void visitListFloat(ListTypeExpressionAST<float>* node) override;
  void visitListString(ListTypeExpressionAST<CharString>* node) override;
  void visitRuntimeValue(RuntimeValueAST* node) override;
  void visitObjectID(ObjectIDExpressionAST* node) override;

 private:
  class Nesting;

  // A new empty value on the stack, to be filled in place.
  Value& pushNew() {
    stack_.emplace_back();
    return stack_.back();
  }
  // Lets the expression push its value, one level deeper; a missing child
  // pushes the empty value.
  void evaluateChild(ExpressionAST* e);

  double time_;
  int flags_;
  std::vector<Value> stack_;
  // Properties being evaluated and indexed expressions whose element is
  // being evaluated, innermost last: the first few in place, the rest (deep
  // reference chains) in overflow_.
  static const int kInlineActive = 8;
  const void* active_[kInlineActive];
  std::vector<const void*> overflow_;
  int activeCount_;
  int nesting_;  // references and element selections being followed
  int depth_;    // child evaluations under way, references included
};

}  // namespace ZUtils
