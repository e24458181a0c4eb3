#pragma once
// Reference resolution of a freshly parsed program: every property
// reference is bound to the property node it names (and recorded on it as a
// referrer), object references and runtime values are given the parser that
// finds their object by name when they are evaluated, and the keys of every
// interpolation are sorted by time.
//
// Binding runs over the whole program before any key is sorted, so that a
// key time may refer to a property written further down the file.

#include "base/containers/table.h"
#include "parser/ast.h"

namespace ZUtils {

class ProgramAST;

class DecorationVisitor : public Visitor {
 public:
  DecorationVisitor() : program_(nullptr), parser_(nullptr), object_(nullptr), property_(nullptr) {}

  void setProgram(ProgramAST* program) { program_ = program; }
  void setParser(Parser* parser) { parser_ = parser; }
  void setObject(ObjectAST* object) { object_ = object; }
  void setProperty(PropertyAST* property) { property_ = property; }

  // Sorts the keys of every interpolation visited so far, innermost first.
  // A key time that cannot be evaluated raises the evaluation's exception.
  void sortKeys();
  // The property references bound so far, in visiting order.
  const Table<PropertyReferenceAST*>& boundReferences() const { return references_; }

  // The first property node of the object with that name (absent matches
  // absent only); null when none.
  static PropertyAST* findPropertyNode(ObjectAST* object, const CharString& name);

  void visitBinary(BinaryExpressionAST* node) override;
  void visitNumber(NumberExpressionAST*) override {}
  void visitBuiltinFunction(BuiltinFunctionAST* node) override;
  void visitList(ListExpressionAST* node) override;
  // Raises BadRefException when the object or the property is not in the
  // program being decorated.
  void visitPropertyReference(PropertyReferenceAST* node) override;
  void visitArray(ArrayExpressionAST* node) override;
  void visitInterpolate(InterpolateExpressionAST* node) override;
  void visitNegated(NegatedExpressionAST* node) override;
  void visitVector(VectorExpressionAST* node) override;
  void visitMatrix(MatrixExpressionAST* node) override;
  void visitAColor(AColorExpressionAST* node) override;
  void visitTransform(TransformExpressionAST* node) override;
  void visitTransformHex(TransformHexExpressionAST*) override {}
  void visitString(StringExpressionAST*) override {}
  void visitObjectReference(ObjectReferenceAST* node) override;
  void visitListVector(ListTypeExpressionAST<Vector>*) override {}
  void visitListInt(ListTypeExpressionAST<int>*) override {}
  void visitListColor(ListTypeExpressionAST<Color>*) override {}
  void visitListFloat(ListTypeExpressionAST<float>*) override {}
  void visitListString(ListTypeExpressionAST<CharString>*) override {}
  void visitRuntimeValue(RuntimeValueAST* node) override;
  void visitObjectID(ObjectIDExpressionAST*) override {}

 private:
  void visitChild(ExpressionAST* e) {
    if (e) e->accept(*this);
  }

  ProgramAST* program_;
  Parser* parser_;
  ObjectAST* object_;
  PropertyAST* property_;
  Table<InterpolateExpressionAST*> interpolations_;
  Table<PropertyReferenceAST*> references_;
};

// The time of an interpolation key: a number literal as written, anything
// else evaluated at time 0 and taken as a number; 0 without a time. Raises
// the evaluation's exceptions.
double evaluateKeyTime(ExpressionAST* time);

// Sorts an interpolation's keys by their times (evaluated once each, at time
// 0) and relinks them; the key count is unchanged. Keys of equal time keep
// the order a middle-pivot quicksort leaves them in.
void sortInterpolationKeys(InterpolateExpressionAST* node);

// Decorates every property of the program, objects and properties in list
// order: binds all references first, then sorts the keys. Raises
// BadRefException for the first reference that cannot be bound, and the
// evaluation's exceptions for a key time that cannot be evaluated. bound,
// when given, receives the property references bound.
void decorateProgram(ProgramAST* program, Parser* parser, Table<PropertyReferenceAST*>* bound);

// Called before incoming is merged into main: the merge releases the
// property nodes of incoming that main already has (folding their values
// into main's nodes as keys) and the object nodes main already has. The
// references bound into incoming (bound) are pointed at the property nodes
// that survive (same object type and name, same property name) and the
// referrer records of incoming are moved to the survivors and made to name
// surviving nodes, so that nothing is left pointing at a released node.
void rebindBeforeMerge(ProgramAST* main, ProgramAST* incoming, const Table<PropertyReferenceAST*>& bound);

}  // namespace ZUtils
