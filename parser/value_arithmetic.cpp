#include "parser/value_arithmetic.h"

#include <cstring>

#include "base/math/float_rounding.h"
#include "parser/exceptions.h"

namespace ZUtils {

namespace {

// A matrix as its nine floats in storage order (column j, row i at 3j + i).
struct M9 {
  float e[9];
  explicit M9(const Matrix& m) { std::memcpy(e, &m, sizeof(e)); }
  M9() : e{} {}
  Matrix toMatrix() const {
    Matrix m;
    std::memcpy(static_cast<void*>(&m), e, sizeof(e));
    return m;
  }
};

inline TracePoint widen(float x, float y, float z) { return TracePoint(x, y, z); }

// Column j of the product is a applied to column j of b; float arithmetic.
M9 matrixProduct(const M9& a, const M9& b) {
  M9 r;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      r.e[3 * j + i] = a.e[i] * b.e[3 * j] + a.e[3 + i] * b.e[3 * j + 1] + a.e[6 + i] * b.e[3 * j + 2];
  return r;
}

M9 matrixScaled(const M9& a, float s) {
  M9 r;
  for (int k = 0; k < 9; ++k) r.e[k] = a.e[k] * s;
  return r;
}

template <class T>
void concatenate(RefArray<T>& out, const RefArray<T>& a, const RefArray<T>& b) {
  out.allocate(a.count + b.count);
  for (int i = 0; i < a.count; ++i) out[i] = a[i];
  for (int i = 0; i < b.count; ++i) out[a.count + i] = b[i];
}

[[noreturn]] void fail(const char* message) { throw InvalidOpException(CharString(message)); }

// Transforms added or subtracted as float transforms, widened back.
TraceTransform transformSum(const Value& left, const Value& right, float sign) {
  const Transform a(left.getTransform());
  const Transform b(right.getTransform());
  const M9 ma(a.m), mb(b.m);
  M9 m;
  for (int k = 0; k < 9; ++k) m.e[k] = sign > 0 ? ma.e[k] + mb.e[k] : ma.e[k] - mb.e[k];
  Vector o = sign > 0 ? Vector(a.offset.x + b.offset.x, a.offset.y + b.offset.y, a.offset.z + b.offset.z)
                      : Vector(a.offset.x - b.offset.x, a.offset.y - b.offset.y, a.offset.z - b.offset.z);
  return TraceTransform(Transform(m.toMatrix(), o));
}

// A vector, matrix, colour or transform times a number (either side): in
// float, the number rounded first. False for any other value.
bool multiplyByNumber(Value& result, const Value& value, const Value& number) {
  const float s = static_cast<float>(number.getNumber());
  switch (value.getType()) {
    case VALUE_VECTOR: {
      const Vector p = value.getVector();
      result.setVector(widen(p.x * s, p.y * s, p.z * s));
      return true;
    }
    case VALUE_MATRIX: result.setMatrix(matrixScaled(M9(value.getMatrix()), s).toMatrix()); return true;
    case VALUE_COLOR: {
      const Color c = value.getColor();
      result.setColor(Color(c.r * s, c.g * s, c.b * s));
      return true;
    }
    case VALUE_TRANSFORM: {
      const TraceTransform t = value.getTransform();
      const double sd = s;
      result.setTransform(TraceTransform(matrixScaled(M9(t.m), s).toMatrix(),
                                         TracePoint(t.offset.x * sd, t.offset.y * sd, t.offset.z * sd)));
      return true;
    }
    default: return false;
  }
}

// Vector times vector (the dot product, in double), matrix times matrix,
// vector times matrix. False for any other pair.
bool multiplyVectorsAndMatrices(Value& result, const Value& left, const Value& right) {
  const uint32_t lt = left.getType(), rt = right.getType();
  if (lt == VALUE_VECTOR && rt == VALUE_VECTOR) {
    const Vector a = left.getVector(), b = right.getVector();
    result.setNumber(double(a.x) * double(b.x) + double(a.y) * double(b.y) + double(a.z) * double(b.z));
    return true;
  }
  if (lt == VALUE_MATRIX && rt == VALUE_MATRIX) {
    result.setMatrix(matrixProduct(M9(left.getMatrix()), M9(right.getMatrix())).toMatrix());
    return true;
  }
  if (lt == VALUE_VECTOR && rt == VALUE_MATRIX) {
    const Vector v = left.getVector();
    const M9 m(right.getMatrix());
    float c[3];
    for (int j = 0; j < 3; ++j)
      c[j] = roundToFloat(double(v.x) * double(m.e[3 * j]) + double(v.y) * double(m.e[3 * j + 1]) +
                          double(v.z) * double(m.e[3 * j + 2]));
    result.setVector(widen(c[0], c[1], c[2]));
    return true;
  }
  return false;
}

// Colours component by component, with or without alpha. False for any
// other pair.
bool multiplyColors(Value& result, const Value& left, const Value& right) {
  const uint32_t lt = left.getType(), rt = right.getType();
  if (lt == VALUE_COLOR && rt == VALUE_COLOR) {
    const Color a = left.getColor(), b = right.getColor();
    result.setColor(Color(a.r * b.r, a.g * b.g, a.b * b.b));
    return true;
  }
  if (lt == VALUE_ACOLOR && rt == VALUE_ACOLOR) {
    const AColor a = left.getAColor(), b = right.getAColor();
    result.setAColor(AColor(a.color.r * b.color.r, a.color.g * b.color.g, a.color.b * b.color.b, a.alpha * b.alpha));
    return true;
  }
  return false;
}

// Transform times transform, transform times point, point times transform.
// False for any other pair.
bool multiplyTransforms(Value& result, const Value& left, const Value& right) {
  const uint32_t lt = left.getType(), rt = right.getType();
  if (lt == VALUE_TRANSFORM && rt == VALUE_TRANSFORM) {
    // The right transform applies first.
    const TraceTransform a = left.getTransform(), b = right.getTransform();
    const M9 ma(a.m);
    const double ao[3] = {a.offset.x, a.offset.y, a.offset.z};
    double o[3];
    for (int i = 0; i < 3; ++i)
      o[i] = double(ma.e[i]) * b.offset.x + double(ma.e[3 + i]) * b.offset.y + double(ma.e[6 + i]) * b.offset.z + ao[i];
    result.setTransform(TraceTransform(matrixProduct(ma, M9(b.m)).toMatrix(), TracePoint(o[0], o[1], o[2])));
    return true;
  }
  if (lt == VALUE_TRANSFORM && rt == VALUE_VECTOR) {
    // Points far from the origin keep their double precision.
    const TraceTransform t = left.getTransform();
    const TracePoint p = right.getVectorD();
    const M9 m(t.m);
    const double o[3] = {t.offset.x, t.offset.y, t.offset.z};
    double c[3];
    for (int i = 0; i < 3; ++i)
      c[i] = double(m.e[i]) * p.x + double(m.e[3 + i]) * p.y + double(m.e[6 + i]) * p.z + o[i];
    result.setVector(TracePoint(c[0], c[1], c[2]));
    return true;
  }
  if (lt == VALUE_VECTOR && rt == VALUE_TRANSFORM) {
    // The offset is added first, then the transposed matrix applied.
    const TracePoint v = left.getVectorD();
    const TraceTransform t = right.getTransform();
    const M9 m(t.m);
    const float p[3] = {roundToFloat(v.x + t.offset.x), roundToFloat(v.y + t.offset.y), roundToFloat(v.z + t.offset.z)};
    float c[3];
    for (int j = 0; j < 3; ++j)
      c[j] = roundToFloat(double(m.e[3 * j]) * double(p[0]) + double(m.e[3 * j + 1]) * double(p[1]) +
                          double(m.e[3 * j + 2]) * double(p[2]));
    result.setVector(widen(c[0], c[1], c[2]));
    return true;
  }
  return false;
}

}  // namespace

void multiplyValues(Value& result, const Value& left, const Value& right) {
  const uint32_t lt = left.getType(), rt = right.getType();
  // Numbers are by far the most frequent operands.
  if (lt == VALUE_NUMBER && rt == VALUE_NUMBER) {
    result.setNumber(left.getNumber() * right.getNumber());
    return;
  }
  if (lt == VALUE_NUMBER || rt == VALUE_NUMBER) {
    if (lt == VALUE_NUMBER ? multiplyByNumber(result, right, left) : multiplyByNumber(result, left, right)) return;
  } else if (multiplyVectorsAndMatrices(result, left, right) || multiplyColors(result, left, right) ||
             multiplyTransforms(result, left, right)) {
    return;
  }
  fail("Unable to multiply.");
}

void sumValues(Value& result, const Value& left, const Value& right) {
  const uint32_t lt = left.getType(), rt = right.getType();

  if (lt == VALUE_NUMBER && rt == VALUE_NUMBER) {
    result.setNumber(left.getNumber() + right.getNumber());
    return;
  }
  if (lt == VALUE_MATRIX && rt == VALUE_MATRIX) {
    const M9 a(left.getMatrix()), b(right.getMatrix());
    M9 r;
    for (int k = 0; k < 9; ++k) r.e[k] = a.e[k] + b.e[k];
    result.setMatrix(r.toMatrix());
    return;
  }
  if (lt == VALUE_VECTOR && rt == VALUE_VECTOR) {
    const Vector a = left.getVector(), b = right.getVector();
    result.setVector(widen(a.x + b.x, a.y + b.y, a.z + b.z));
    return;
  }
  if (lt == VALUE_TRANSFORM && rt == VALUE_TRANSFORM) {
    result.setTransform(transformSum(left, right, 1.0f));
    return;
  }
  if (lt == VALUE_COLOR && rt == VALUE_COLOR) {
    const Color a = left.getColor(), b = right.getColor();
    result.setColor(Color(a.r + b.r, a.g + b.g, a.b + b.b));
    return;
  }
  if (lt == VALUE_ACOLOR && rt == VALUE_ACOLOR) {
    const AColor a = left.getAColor(), b = right.getAColor();
    result.setAColor(AColor(a.color.r + b.color.r, a.color.g + b.color.g, a.color.b + b.color.b, a.alpha + b.alpha));
    return;
  }
  if (lt == VALUE_LIST) {
    RefArray<Value> out;
    if (rt == VALUE_LIST) {
      concatenate(out, left.list, right.list);
    } else {
      const RefArray<Value>& a = left.list;
      out.allocate(a.count + 1);
      for (int i = 0; i < a.count; ++i) out[i] = a[i];
      out[a.count] = right;
    }
    result.setList(out);
    return;
  }
  if (lt == rt) {
    switch (lt) {
      case VALUE_FLOAT_LIST: {
        RefArray<float> out;
        concatenate(out, left.floatList, right.floatList);
        result.setFloatList(out);
        return;
      }
      case VALUE_INT_LIST: {
        RefArray<int> out;
        concatenate(out, left.intList, right.intList);
        result.setIntList(out);
        return;
      }
      case VALUE_VECTOR_LIST: {
        RefArray<Vector> out;
        concatenate(out, left.vectorList, right.vectorList);
        result.setVectorList(out);
        return;
      }
      case VALUE_COLOR_LIST: {
        RefArray<Color> out;
        concatenate(out, left.colorList, right.colorList);
        result.setColorList(out);
        return;
      }
      default: break;
    }
  }
  fail("Unable to sum.");
}

void subtractValues(Value& result, const Value& left, const Value& right) {
  const uint32_t lt = left.getType(), rt = right.getType();
  if (lt == VALUE_NUMBER && rt == VALUE_NUMBER) {
    result.setNumber(left.getNumber() - right.getNumber());
    return;
  }
  if (lt == VALUE_MATRIX && rt == VALUE_MATRIX) {
    const M9 a(left.getMatrix()), b(right.getMatrix());
    M9 r;
    for (int k = 0; k < 9; ++k) r.e[k] = a.e[k] - b.e[k];
    result.setMatrix(r.toMatrix());
    return;
  }
  if (lt == VALUE_VECTOR && rt == VALUE_VECTOR) {
    const Vector a = left.getVector(), b = right.getVector();
    result.setVector(widen(a.x - b.x, a.y - b.y, a.z - b.z));
    return;
  }
  if (lt == VALUE_TRANSFORM && rt == VALUE_TRANSFORM) {
    result.setTransform(transformSum(left, right, -1.0f));
    return;
  }
  fail("Unable to subtract.");
}

void divideValues(Value& result, const Value& left, const Value& right) {
  const uint32_t lt = left.getType(), rt = right.getType();
  if (rt == VALUE_NUMBER) {
    const double n = right.getNumber();
    switch (lt) {
      case VALUE_NUMBER: result.setNumber(left.getNumber() / n); return;
      case VALUE_MATRIX: {
        const M9 a(left.getMatrix());
        const float s = static_cast<float>(n);
        M9 r;
        for (int k = 0; k < 9; ++k) r.e[k] = a.e[k] / s;
        result.setMatrix(r.toMatrix());
        return;
      }
      case VALUE_VECTOR: {
        // Multiplied by the float reciprocal, not divided per component.
        const float r = static_cast<float>(1.0 / n);
        const Vector v = left.getVector();
        result.setVector(widen(v.x * r, v.y * r, v.z * r));
        return;
      }
      case VALUE_COLOR: {
        const Color c = left.getColor();
        const float s = static_cast<float>(n);
        result.setColor(Color(c.r / s, c.g / s, c.b / s));
        return;
      }
      case VALUE_ACOLOR: {
        const AColor c = left.getAColor();
        const float s = static_cast<float>(n);
        result.setAColor(AColor(c.color.r / s, c.color.g / s, c.color.b / s, c.alpha / s));
        return;
      }
      default: break;
    }
  }
  fail("Unable to divide.");
}

void applyOperator(Value& result, int op, const Value& left, const Value& right) {
  switch (op) {
    case OP_MULTIPLY: multiplyValues(result, left, right); return;
    case OP_PLUS: sumValues(result, left, right); return;
    case OP_MINUS: subtractValues(result, left, right); return;
    case OP_DIVIDE: divideValues(result, left, right); return;
    default: result = Value(); return;
  }
}

void negateValue(Value& v) {
  switch (v.getType()) {
    case VALUE_NUMBER: v.setNumber(-v.getNumber()); return;
    case VALUE_VECTOR: {
      const Vector p = v.getVector();
      v.setVector(widen(-p.x, -p.y, -p.z));
      return;
    }
    case VALUE_COLOR: {
      const Color c = v.getColor();
      v.setColor(Color(-c.r, -c.g, -c.b));
      return;
    }
    case VALUE_MATRIX: v.setMatrix(matrixScaled(M9(v.getMatrix()), -1.0f).toMatrix()); return;
    case VALUE_ACOLOR: {
      const AColor c = v.getAColor();
      v.setAColor(AColor(-c.color.r, -c.color.g, -c.color.b, -c.alpha));
      return;
    }
    case VALUE_TRANSFORM: {
      const TraceTransform t = v.getTransform();
      v.setTransform(
          TraceTransform(matrixScaled(M9(t.m), -1.0f).toMatrix(), TracePoint(-t.offset.x, -t.offset.y, -t.offset.z)));
      return;
    }
    default: return;  // no sign to change
  }
}

}  // namespace ZUtils
