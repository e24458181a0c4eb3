#pragma once
// Evaluation test helpers: a scene parsed from text with its property
// references resolved, and one property evaluated at a time into a
// description (or "error: <message>").

#include <memory>
#include <string>

#include "../parser_test_util.h"
#include "parser/calculation_visitor.h"
#include "parser/exceptions.h"
#include "parser/program_ast.h"
#include "parser/scene_grammar.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "value_describe.h"

namespace etest {

// Points every property reference at its property (what reference
// resolution does for a real parse), walking the whole tree.
class Resolver : public ZUtils::Visitor {
 public:
  explicit Resolver(ZUtils::ProgramAST* p) : program_(p) {}
  void walk(ZUtils::ExpressionAST* e) {
    if (e) e->accept(*this);
  }
  void visitBinary(ZUtils::BinaryExpressionAST* n) override {
    walk(n->left);
    walk(n->right);
  }
  void visitNumber(ZUtils::NumberExpressionAST*) override {}
  void visitBuiltinFunction(ZUtils::BuiltinFunctionAST* n) override {
    for (int i = 0; i < n->argCount; ++i) walk(n->args[i]);
  }
  void visitList(ZUtils::ListExpressionAST* n) override {
    for (auto* i = n->first; i; i = i->next) walk(i->expression);
  }
  void visitPropertyReference(ZUtils::PropertyReferenceAST* n) override {
    ZUtils::ObjectAST* o = program_->findObject(n->objectName.ptr());
    n->target = o ? o->findProperty(n->propertyName.ptr()) : nullptr;
  }
  void visitArray(ZUtils::ArrayExpressionAST* n) override {
    for (int i = 0; i < n->indexes.count; ++i) walk(n->indexes[i]);
    walk(n->base);
  }
  void visitInterpolate(ZUtils::InterpolateExpressionAST* n) override {
    for (auto* k = n->first; k; k = k->next) {
      walk(k->time);
      walk(k->value);
    }
  }
  void visitNegated(ZUtils::NegatedExpressionAST* n) override { walk(n->operand); }
  void visitVector(ZUtils::VectorExpressionAST* n) override {
    walk(n->x);
    walk(n->y);
    walk(n->z);
  }
  void visitMatrix(ZUtils::MatrixExpressionAST* n) override {
    for (auto* c : n->columns) walk(c);
  }
  void visitAColor(ZUtils::AColorExpressionAST* n) override {
    walk(n->r);
    walk(n->g);
    walk(n->b);
    walk(n->alpha);
  }
  void visitTransform(ZUtils::TransformExpressionAST* n) override {
    walk(n->matrix);
    walk(n->offset);
  }
  void visitTransformHex(ZUtils::TransformHexExpressionAST*) override {}
  void visitString(ZUtils::StringExpressionAST*) override {}
  void visitObjectReference(ZUtils::ObjectReferenceAST*) override {}
  void visitListVector(ZUtils::ListTypeExpressionAST<Vector>*) override {}
  void visitListInt(ZUtils::ListTypeExpressionAST<int>*) override {}
  void visitListColor(ZUtils::ListTypeExpressionAST<Color>*) override {}
  void visitListFloat(ZUtils::ListTypeExpressionAST<float>*) override {}
  void visitListString(ZUtils::ListTypeExpressionAST<CharString>*) override {}
  void visitRuntimeValue(ZUtils::RuntimeValueAST*) override {}
  void visitObjectID(ZUtils::ObjectIDExpressionAST*) override {}

 private:
  ZUtils::ProgramAST* program_;
};

// One parsed scene; its file stays open (encoded lists and long strings are
// read back from it) until the scene is destroyed.
struct Scene {
  explicit Scene(const std::string& content) {
    path = dir.file("main.scn");
    ztest::writeFile(path, content);
    if (!pp.open(path.c_str(), nullptr)) return;
    lexer.reset(new SceneLexer(&pp));
    grammar.reset(new ZUtils::SceneGrammar(lexer.get(), nullptr, false, 0));
    program = grammar->parseProgram();
    if (!program) {
      error = grammar->getErrorInfo().message.ptr() ? grammar->getErrorInfo().message.ptr() : "?";
      return;
    }
    Resolver r(program);
    for (auto* o = program->firstObject; o; o = o->next)
      for (auto* p = o->firstProperty; p; p = p->next) r.walk(p->expression);
  }
  ~Scene() {
    if (program) program->release();
  }

  ZUtils::PropertyAST* property(const char* object, const char* name) const {
    if (!program) return nullptr;
    ZUtils::ObjectAST* o = program->findObject(object);
    return o ? o->findProperty(name) : nullptr;
  }

  // The property's value, or "error: ..." / "not indexable" / "no property".
  std::string eval(const char* object, const char* name, double time = 0, int flags = 0, Value* out = nullptr) const {
    ZUtils::PropertyAST* p = property(object, name);
    if (!p) return "no property (" + error + ")";
    Value v;
    try {
      ZUtils::CalculationVisitor visitor;
      visitor.setTime(time);
      visitor.setFlags(flags);
      visitor.evaluate(*p, v);
    } catch (const ZUtils::InvalidOpException& e) {
      return std::string("error: ") + e.what();
    } catch (const ZUtils::NotIndexableException&) {
      return "not indexable";
    }
    if (out) *out = v;
    return describe(v);
  }

  ztest::TempDir dir;
  std::string path;
  Preprocessor pp;
  std::unique_ptr<SceneLexer> lexer;
  std::unique_ptr<ZUtils::SceneGrammar> grammar;
  ZUtils::ProgramAST* program = nullptr;
  std::string error;
};

// The value of one expression as property p of object a, with the other
// properties of a beside it.
inline std::string evalExpr(const std::string& expression, double time = 0, int flags = 0,
                            const std::string& others = "") {
  Scene s("A a { p = " + expression + "; " + others + " }");
  return s.eval("a", "p", time, flags);
}

}  // namespace etest
