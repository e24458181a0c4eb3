#pragma once
// An evaluated property value of the scene language: a tagged value of one
// of seventeen kinds. Every value carries every member and the kind word
// says which one is meaningful. Strings and lists are shared by reference
// count, so copying a value never copies their contents. Getters do not look
// at the kind: a reader that goes by a kind it expects reads empty lists, an
// empty string, a null object and id 0 from a value of another kind.

#include <cstdint>

#include "base/char_string.h"
#include "base/containers/ref_array.h"
#include "base/math/color.h"
#include "base/math/float_rounding.h"
#include "base/math/matrix.h"
#include "base/math/trace_point.h"
#include "base/math/transform.h"
#include "base/math/vector.h"

namespace ZUtils {

class Object;

typedef uint64_t ObjectID;

enum ValueType : uint32_t {
  VALUE_NONE = 0,
  VALUE_NUMBER = 1,
  VALUE_LIST = 2,
  VALUE_VECTOR = 3,
  VALUE_MATRIX = 4,
  VALUE_COLOR = 5,
  VALUE_ACOLOR = 6,
  VALUE_TRANSFORM = 7,
  VALUE_VECTOR_LIST = 8,
  VALUE_INT_LIST = 9,
  VALUE_COLOR_LIST = 10,
  VALUE_FLOAT_LIST = 11,
  VALUE_STRING = 12,
  VALUE_OBJECT = 13,
  VALUE_OBJECT_ID = 14,
  VALUE_RUNTIME = 15,
  VALUE_STRING_LIST = 16
};

// What "object::name" evaluates to: the object found under the first name
// (null when there is none) and the second name.
struct RuntimeValue {
  RuntimeValue() : object(nullptr) {}
  RuntimeValue(Object* o, const CharString& n) : object(o), name(n) {}

  Object* object;
  CharString name;
};

class Value {
 public:
  Value();
  explicit Value(double number);
  explicit Value(const RefArray<Value>& list);
  explicit Value(const TracePoint& vector);
  explicit Value(const Matrix& matrix);
  explicit Value(const Color& color);
  explicit Value(const AColor& acolor);
  explicit Value(const TraceTransform& transform);
  explicit Value(const CharString& str);
  explicit Value(Object* object);
  explicit Value(ObjectID id);
  explicit Value(const RuntimeValue& runtime);
  Value(const Value& other);
  ~Value();

  Value& operator=(const Value& other) {
    copy(other);
    return *this;
  }
  // Makes this value member by member equal to other (lists and strings shared).
  void copy(const Value& other);

  void setNumber(double v);
  void setList(const RefArray<Value>& v);
  void setVector(const TracePoint& v);
  void setMatrix(const Matrix& v);
  void setColor(const Color& v);
  void setAColor(const AColor& v);
  void setTransform(const TraceTransform& v);
  void setVectorList(const RefArray<Vector>& v);
  void setIntList(const RefArray<int>& v);
  void setColorList(const RefArray<Color>& v);
  void setFloatList(const RefArray<float>& v);
  void setString(const CharString& v);
  void setObject(Object* v);
  void setObjectID(ObjectID v);
  void setRuntimeValue(const RuntimeValue& v);
  void setStringList(const RefArray<CharString>& v);
  // The directory of the scene file a string literal or string list came
  // from; the kind is unchanged.
  void setListSource(const CharString& dir);

  uint32_t getType() const { return type; }
  double getNumber() const { return fixed.number; }
  // The vector payload rounded to floats.
  Vector getVector() const {
    return Vector(roundToFloat(fixed.vector.x), roundToFloat(fixed.vector.y), roundToFloat(fixed.vector.z));
  }
  TracePoint getVectorD() const { return fixed.vector; }
  Matrix getMatrix() const { return fixed.matrix; }
  Color getColor() const { return fixed.color; }
  AColor getAColor() const { return fixed.acolor; }
  TraceTransform getTransform() const { return fixed.transform; }
  CharString getString() const { return str; }
  Object* getObject() const { return object; }
  ObjectID getObjectID() const { return objectID; }
  const RuntimeValue& getRuntimeValue() const { return runtime; }
  const CharString& getListSource() const { return sourceDirectory; }

  // The list getters make out share this value's list; what out held before
  // is released.
  void getList(RefArray<Value>& out) const { out = list; }
  void getIntList(RefArray<int>& out) const { out = intList; }
  void getFloatList(RefArray<float>& out) const { out = floatList; }
  void getVectorList(RefArray<Vector>& out) const { out = vectorList; }
  void getColorList(RefArray<Color>& out) const { out = colorList; }
  void getStringList(RefArray<CharString>& out) const { out = stringList; }

  // One storage for the fixed-size kinds; every alternative starts at its
  // beginning, so a getter of another fixed kind reads these bytes as its own.
  union Fixed {
    double number;
    TracePoint vector;
    Matrix matrix;
    Color color;
    AColor acolor;
    TraceTransform transform;
  };

  uint32_t type;
  Fixed fixed;
  CharString str;
  RuntimeValue runtime;
  Object* object;
  ObjectID objectID;
  RefArray<Value> list;
  RefArray<int> intList;
  RefArray<float> floatList;
  RefArray<Vector> vectorList;
  RefArray<Color> colorList;
  RefArray<CharString> stringList;
  CharString sourceDirectory;

 private:
  void clearFixed();
};

}  // namespace ZUtils
