#pragma once
// Test helpers: values built in one line, and a value written out as text
// with every payload digit (doubles to 17, floats to 9 significant digits),
// so that two values compare equal exactly when kind and payload agree.

#include <cstdio>
#include <initializer_list>
#include <string>

#include "parser/value.h"

namespace etest {

using ZUtils::AColor;
using ZUtils::CharString;
using ZUtils::Color;
using ZUtils::Matrix;
using ZUtils::TracePoint;
using ZUtils::TraceTransform;
using ZUtils::Value;
using ZUtils::Vector;

// d rounded to float for an expected value. Through a volatile: g++ 12 at
// -O3 drops the rounding of plain casts it has vectorised side by side, and
// the expectation must not lose what the code under test has to keep.
inline float toFloat(double d) {
  volatile float rounded = static_cast<float>(d);
  return rounded;
}

inline Value num(double d) { return Value(d); }
inline Value vec(double x, double y, double z) { return Value(TracePoint(x, y, z)); }
inline Matrix mat3(std::initializer_list<float> e) {
  Matrix m(0);
  int k = 0;
  for (float f : e) m.element(k++) = f;
  return m;
}
inline Value mat(std::initializer_list<float> e) { return Value(mat3(e)); }
inline Value col(float r, float g, float b) { return Value(Color(r, g, b)); }
inline Value acol(float r, float g, float b, float a) { return Value(AColor(r, g, b, a)); }
inline Value xf(const Matrix& m, double x, double y, double z) { return Value(TraceTransform(m, TracePoint(x, y, z))); }
inline Value str(const char* s) { return Value(CharString(s)); }
inline Value list(std::initializer_list<Value> items) {
  RefArray<Value> a;
  a.allocate(static_cast<int>(items.size()));
  int i = 0;
  for (const Value& v : items) a[i++] = v;
  return Value(a);
}
template <class T>
RefArray<T> array(std::initializer_list<T> items) {
  RefArray<T> a;
  a.allocate(static_cast<int>(items.size()));
  int i = 0;
  for (const T& v : items) a[i++] = v;
  return a;
}
inline Value ilist(std::initializer_list<int> items) {
  Value v;
  v.setIntList(array<int>(items));
  return v;
}
inline Value flist(std::initializer_list<float> items) {
  Value v;
  v.setFloatList(array<float>(items));
  return v;
}
inline Value vlist(std::initializer_list<Vector> items) {
  Value v;
  v.setVectorList(array<Vector>(items));
  return v;
}
inline Value clist(std::initializer_list<Color> items) {
  Value v;
  v.setColorList(array<Color>(items));
  return v;
}

inline std::string d17(double d) {
  if (d != d) return "nan";
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", d);
  return b;
}
inline std::string f9(float f) {
  if (f != f) return "nan";
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
  return b;
}
inline std::string fv(const Vector& v) { return f9(v.x) + " " + f9(v.y) + " " + f9(v.z); }
inline std::string fm(const Matrix& m) {
  std::string s;
  for (int k = 0; k < 9; ++k) s += (k ? " " : "") + f9(m.element(k));
  return s;
}

inline std::string describe(const Value& v) {
  switch (v.getType()) {
    case ZUtils::VALUE_NONE: return "none";
    case ZUtils::VALUE_NUMBER: return "number " + d17(v.getNumber());
    case ZUtils::VALUE_LIST: {
      std::string s = "list(";
      for (int i = 0; i < v.list.count; ++i) s += (i ? ", " : "") + describe(v.list[i]);
      return s + ")";
    }
    case ZUtils::VALUE_VECTOR: {
      const TracePoint p = v.getVectorD();
      return "vector " + d17(p.x) + " " + d17(p.y) + " " + d17(p.z);
    }
    case ZUtils::VALUE_MATRIX: return "matrix " + fm(v.getMatrix());
    case ZUtils::VALUE_COLOR: {
      const Color c = v.getColor();
      return "color " + f9(c.r) + " " + f9(c.g) + " " + f9(c.b);
    }
    case ZUtils::VALUE_ACOLOR: {
      const AColor c = v.getAColor();
      return "acolor " + f9(c.color.r) + " " + f9(c.color.g) + " " + f9(c.color.b) + " " + f9(c.alpha);
    }
    case ZUtils::VALUE_TRANSFORM: {
      const TraceTransform t = v.getTransform();
      return "transform " + fm(t.m) + " | " + d17(t.offset.x) + " " + d17(t.offset.y) + " " + d17(t.offset.z);
    }
    case ZUtils::VALUE_VECTOR_LIST: {
      std::string s = "vectors(";
      for (int i = 0; i < v.vectorList.count; ++i) s += (i ? ", " : "") + fv(v.vectorList[i]);
      return s + ")";
    }
    case ZUtils::VALUE_INT_LIST: {
      std::string s = "ints(";
      for (int i = 0; i < v.intList.count; ++i) s += (i ? " " : "") + std::to_string(v.intList[i]);
      return s + ")";
    }
    case ZUtils::VALUE_COLOR_LIST: {
      std::string s = "colors(";
      for (int i = 0; i < v.colorList.count; ++i) {
        const Color& c = v.colorList[i];
        s += (i ? ", " : "") + f9(c.r) + " " + f9(c.g) + " " + f9(c.b);
      }
      return s + ")";
    }
    case ZUtils::VALUE_FLOAT_LIST: {
      std::string s = "floats(";
      for (int i = 0; i < v.floatList.count; ++i) s += (i ? " " : "") + f9(v.floatList[i]);
      return s + ")";
    }
    case ZUtils::VALUE_STRING: return std::string("string \"") + v.str.text() + "\"";
    case ZUtils::VALUE_OBJECT: return v.getObject() ? "object" : "object null";
    case ZUtils::VALUE_OBJECT_ID: return "id " + std::to_string(v.getObjectID());
    case ZUtils::VALUE_RUNTIME: return std::string("runtime ") + v.runtime.name.text();
    case ZUtils::VALUE_STRING_LIST: {
      std::string s = "strings(";
      for (int i = 0; i < v.stringList.count; ++i) s += std::string(i ? ", " : "") + v.stringList[i].text();
      return s + ")";
    }
    default: return "kind " + std::to_string(v.getType());
  }
}

}  // namespace etest
