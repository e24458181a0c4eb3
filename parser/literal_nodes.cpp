/*
 * Builds literal expression nodes for a value and installs them as a property's expression.
 * Numbers become number nodes, and vectors, colors, matrices and transforms are assembled from
 * nested number and vector nodes, so each component is its own literal.
 */
#include "parser/literal_nodes.h"

namespace ZUtils {

namespace {

ExpressionAST* number(double d) { return NumberExpressionAST::create(d); }

ExpressionAST* vectorNode(const Vector& v, int kind) {
  // The components are built in separate statements so their nodes are created in a fixed x, y, z
  // order, which function arguments would not guarantee.
  ExpressionAST* x = number(v.x);
  ExpressionAST* y = number(v.y);
  ExpressionAST* z = number(v.z);
  return VectorExpressionAST::create(x, y, z, kind);
}

ExpressionAST* matrixNode(const Matrix& m) {
  ExpressionAST* c0 = vectorNode(m.m[0], VALUE_VECTOR);
  ExpressionAST* c1 = vectorNode(m.m[1], VALUE_VECTOR);
  ExpressionAST* c2 = vectorNode(m.m[2], VALUE_VECTOR);
  return MatrixExpressionAST::create(c0, c1, c2);
}

}  // namespace

int setPropertyValue(PropertyAST& property, const Value& value) {
  // The old expression is released before the kind is checked, so an unsupported kind returns 0
  // and leaves the property with no expression.
  releaseChild(property.expression);
  ExpressionAST* e = nullptr;
  switch (value.getType()) {
    case VALUE_NUMBER: e = number(value.getNumber()); break;
    case VALUE_VECTOR: e = vectorNode(value.getVector(), VALUE_VECTOR); break;
    case VALUE_MATRIX: e = matrixNode(value.getMatrix()); break;
    case VALUE_COLOR: {
      const Color c = value.getColor();
      // A color reuses the vector node, marked VALUE_COLOR, with r, g and b as its three
      // components.
      e = vectorNode(Vector(c.r, c.g, c.b), VALUE_COLOR);
      break;
    }
    case VALUE_ACOLOR: {
      const AColor c = value.getAColor();
      ExpressionAST* r = number(c.color.r);
      ExpressionAST* g = number(c.color.g);
      ExpressionAST* b = number(c.color.b);
      ExpressionAST* a = number(c.alpha);
      e = AColorExpressionAST::create(r, g, b, a);
      break;
    }
    case VALUE_TRANSFORM: {
      const TraceTransform t = value.getTransform();
      ExpressionAST* m = matrixNode(t.m);
      ExpressionAST* x = number(t.offset.x);
      ExpressionAST* y = number(t.offset.y);
      ExpressionAST* z = number(t.offset.z);
      e = TransformExpressionAST::create(m, VectorExpressionAST::create(x, y, z, VALUE_VECTOR));
      break;
    }
    case VALUE_OBJECT_ID: e = ObjectIDExpressionAST::create(value.getObjectID()); break;
    default: return 0;
  }
  property.expression = e;
  return 1;
}

}  // namespace ZUtils
