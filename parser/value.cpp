#include "parser/value.h"

#include <cstring>

namespace ZUtils {

// Every payload starts zeroed, so a getter of the wrong kind reads defined
// values whatever constructor made the value.
void Value::clearFixed() { std::memset(static_cast<void*>(&fixed), 0, sizeof(fixed)); }

Value::Value() : type(VALUE_NONE), object(nullptr), objectID(0) { clearFixed(); }

Value::Value(double number) : Value() { setNumber(number); }
Value::Value(const RefArray<Value>& v) : Value() { setList(v); }
Value::Value(const TracePoint& v) : Value() { setVector(v); }
Value::Value(const Matrix& v) : Value() { setMatrix(v); }
Value::Value(const Color& v) : Value() { setColor(v); }
Value::Value(const AColor& v) : Value() { setAColor(v); }
Value::Value(const TraceTransform& v) : Value() { setTransform(v); }
Value::Value(const CharString& v) : Value() { setString(v); }
Value::Value(Object* v) : Value() { setObject(v); }
Value::Value(ObjectID v) : Value() { setObjectID(v); }
Value::Value(const RuntimeValue& v) : Value() { setRuntimeValue(v); }
Value::Value(const Value& other) : Value() { copy(other); }

Value::~Value() {
  // Members go in reverse order of declaration: the source directory, the
  // lists from the string list back, the runtime value's name, the string.
}

void Value::copy(const Value& other) {
  if (&other == this) return;
  type = other.type;
  std::memcpy(static_cast<void*>(&fixed), static_cast<const void*>(&other.fixed), sizeof(fixed));
  str = other.str;
  runtime.object = other.runtime.object;
  runtime.name = other.runtime.name;
  object = other.object;
  objectID = other.objectID;
  // RefArray assignment counts the new holder before dropping the old, so a
  // list that reaches back into this value stays alive while it is shared.
  list = other.list;
  intList = other.intList;
  floatList = other.floatList;
  vectorList = other.vectorList;
  colorList = other.colorList;
  stringList = other.stringList;
  sourceDirectory = other.sourceDirectory;
}

void Value::setNumber(double v) {
  fixed.number = v;
  type = VALUE_NUMBER;
}

void Value::setList(const RefArray<Value>& v) {
  list = v;
  type = VALUE_LIST;
}

void Value::setVector(const TracePoint& v) {
  fixed.vector = v;
  type = VALUE_VECTOR;
}

void Value::setMatrix(const Matrix& v) {
  fixed.matrix = v;
  type = VALUE_MATRIX;
}

void Value::setColor(const Color& v) {
  fixed.color = v;
  type = VALUE_COLOR;
}

void Value::setAColor(const AColor& v) {
  fixed.acolor = v;
  type = VALUE_ACOLOR;
}

void Value::setTransform(const TraceTransform& v) {
  fixed.transform = v;
  type = VALUE_TRANSFORM;
}

void Value::setVectorList(const RefArray<Vector>& v) {
  vectorList = v;
  type = VALUE_VECTOR_LIST;
}

void Value::setIntList(const RefArray<int>& v) {
  intList = v;
  type = VALUE_INT_LIST;
}

void Value::setColorList(const RefArray<Color>& v) {
  colorList = v;
  type = VALUE_COLOR_LIST;
}

void Value::setFloatList(const RefArray<float>& v) {
  floatList = v;
  type = VALUE_FLOAT_LIST;
}

void Value::setString(const CharString& v) {
  str = v;  // same buffer: nothing changes
  type = VALUE_STRING;
}

void Value::setObject(Object* v) {
  object = v;
  type = VALUE_OBJECT;
}

void Value::setObjectID(ObjectID v) {
  objectID = v;
  type = VALUE_OBJECT_ID;
}

void Value::setRuntimeValue(const RuntimeValue& v) {
  runtime.object = v.object;
  runtime.name = v.name;
  type = VALUE_RUNTIME;
}

void Value::setStringList(const RefArray<CharString>& v) {
  stringList = v;
  type = VALUE_STRING_LIST;
}

void Value::setListSource(const CharString& dir) { sourceDirectory = dir; }

}  // namespace ZUtils
