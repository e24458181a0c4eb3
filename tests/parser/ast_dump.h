/*
 * Renders an expression tree as a one-line S-expression string so tests can compare parsed trees
 * as text. The static dump makes a fresh visitor for each node and returns its out string. Each
 * visit method appends its own form and calls dump on its children, so nesting in the text follows
 * nesting in the tree. Numbers print with 17 significant digits, so different doubles give
 * different text. Typed lists whose values were not read print their source offset and length
 * instead of values.
 */
#pragma once
// A visitor that writes an expression tree as an S-expression, for tests.

#include <cstdio>
#include <string>

#include "parser/ast.h"

namespace ptest {

class DumpVisitor : public ZUtils::Visitor {
 public:
  // A null child prints as "null" instead of being visited. A new visitor per call starts with an
  // empty out, so the child strings come back whole and the caller splices them into its own text.
  static std::string dump(ZUtils::ExpressionAST* e) {
    DumpVisitor v;
    if (!e) return "null";
    e->accept(v);
    return v.out;
  }

  void visitBinary(ZUtils::BinaryExpressionAST* n) override {
    static const char* ops[] = {"+", "-", "/", "*"};
    out += "(";
    // Only op values 13 through 16 index the table, in the order "+", "-", "/", "*". For example,
    // op 15 gives ops[2], "/". Any other value prints "?", so the dump never reads outside the
    // table.
    out += (n->op >= 13 && n->op <= 16) ? ops[n->op - 13] : "?";
    out += " " + dump(n->left) + " " + dump(n->right) + ")";
  }
  void visitNumber(ZUtils::NumberExpressionAST* n) override { out += num(n->value); }
  void visitBuiltinFunction(ZUtils::BuiltinFunctionAST* n) override {
    out += "(fn" + std::to_string(n->functionId);
    // Exactly argCount entries of args are printed, after the function id.
    for (int i = 0; i < n->argCount; ++i) out += " " + dump(n->args[i]);
    out += ")";
  }
  void visitList(ZUtils::ListExpressionAST* n) override {
    out += "(List";
    // Items form a singly linked list from first, and the walk stops at the null next.
    for (auto* i = n->first; i; i = i->next) out += " " + dump(i->expression);
    out += ")";
  }
  void visitPropertyReference(ZUtils::PropertyReferenceAST* n) override {
    out += str(n->objectName) + "." + str(n->propertyName);
  }
  void visitArray(ZUtils::ArrayExpressionAST* n) override {
    out += "(index " + dump(n->base);
    // Each index expression follows the base, so a[0][1] prints as (index a 0 1).
    for (int i = 0; i < n->indexes.count; ++i) out += " " + dump(n->indexes[i]);
    out += ")";
  }
  void visitInterpolate(ZUtils::InterpolateExpressionAST* n) override {
    out += "(interpolate";
    for (auto* k = n->first; k; k = k->next) out += " (" + dump(k->time) + " " + dump(k->value) + ")";
    out += ")";
  }
  void visitNegated(ZUtils::NegatedExpressionAST* n) override { out += "(neg " + dump(n->operand) + ")"; }
  void visitVector(ZUtils::VectorExpressionAST* n) override {
    // Only VALUE_COLOR prints as Color. Every other valueKind prints as Vector.
    out += std::string(n->valueKind == ZUtils::VALUE_COLOR ? "(Color " : "(Vector ") + dump(n->x) + " " + dump(n->y) +
           " " + dump(n->z) + ")";
  }
  void visitMatrix(ZUtils::MatrixExpressionAST* n) override {
    out += "(Matrix " + dump(n->columns[0]) + " " + dump(n->columns[1]) + " " + dump(n->columns[2]) + ")";
  }
  void visitAColor(ZUtils::AColorExpressionAST* n) override {
    out += "(AColor " + dump(n->r) + " " + dump(n->g) + " " + dump(n->b) + " " + dump(n->alpha) + ")";
  }
  void visitTransform(ZUtils::TransformExpressionAST* n) override {
    out += "(Transform " + dump(n->matrix) + " " + dump(n->offset) + ")";
  }
  void visitTransformHex(ZUtils::TransformHexExpressionAST* n) override {
    // The hex payload itself is not shown, only where it sits in the source and how long it is.
    out += "(TransformHex @" + std::to_string(n->position.offset) + " " + std::to_string(n->length) + ")";
  }
  void visitString(ZUtils::StringExpressionAST* n) override {
    // A string whose text was loaded prints quoted. A deferred one prints its source offset and
    // length instead.
    if (n->loaded)
      out += "\"" + str(n->text) + "\"";
    else
      out += "(string @" + std::to_string(n->position.offset) + " " + std::to_string(n->length) + ")";
  }
  void visitObjectReference(ZUtils::ObjectReferenceAST* n) override { out += str(n->objectName); }
  void visitListVector(ZUtils::ListTypeExpressionAST<ZUtils::Vector>* n) override {
    out += "[ListVector";
    // hex returns void, so this return both appends the offset, length and closing bracket and
    // skips the value loop and the "]" below.
    if (!n->hasValues) return hex(n);
    for (int i = 0; i < n->values.count; ++i)
      out += " (" + num(n->values[i].x) + " " + num(n->values[i].y) + " " + num(n->values[i].z) + ")";
    out += "]";
  }
  void visitListInt(ZUtils::ListTypeExpressionAST<int>* n) override {
    out += "[ListInt";
    if (!n->hasValues) return hex(n);
    for (int i = 0; i < n->values.count; ++i) out += " " + std::to_string(n->values[i]);
    out += "]";
  }
  void visitListColor(ZUtils::ListTypeExpressionAST<ZUtils::Color>* n) override {
    out += "[ListColor";
    if (!n->hasValues) return hex(n);
    for (int i = 0; i < n->values.count; ++i)
      out += " (" + num(n->values[i].r) + " " + num(n->values[i].g) + " " + num(n->values[i].b) + ")";
    out += "]";
  }
  void visitListFloat(ZUtils::ListTypeExpressionAST<float>* n) override {
    out += "[ListFloat";
    if (!n->hasValues) return hex(n);
    for (int i = 0; i < n->values.count; ++i) out += " " + num(n->values[i]);
    out += "]";
  }
  void visitListString(ZUtils::ListTypeExpressionAST<ZUtils::CharString>* n) override {
    out += "[ListString";
    // String lists have no deferred form here, so every value is printed.
    for (int i = 0; i < n->values.count; ++i) out += " \"" + str(n->values[i]) + "\"";
    out += "]";
  }
  void visitRuntimeValue(ZUtils::RuntimeValueAST* n) override { out += str(n->objectName) + "::" + str(n->valueName); }
  void visitObjectID(ZUtils::ObjectIDExpressionAST* n) override { out += "#" + std::to_string(n->id); }

  std::string out;

 private:
  // A null pointer becomes "<null>", because building a std::string from a null char pointer is
  // undefined.
  static std::string str(const ZUtils::CharString& s) { return s.ptr() ? s.ptr() : "<null>"; }
  static std::string num(double v) {
    char buf[64];
    // %.17g is enough digits to tell any two doubles apart. For example, 0.1 prints as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof(buf), "%.17g", v);
    return buf;
  }
  template <class N>
  void hex(N* n) {
    out += " @" + std::to_string(n->position.offset) + " " + std::to_string(n->length) + "]";
  }
};

}  // namespace ptest
