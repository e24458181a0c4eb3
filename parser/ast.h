#pragma once
// Syntax-tree nodes of a parsed scene: a program of objects, each with its
// properties, each property holding one expression tree. Walkers reach the
// expression nodes through Visitor; accept() calls the one operation of the
// node's kind and nothing else.
//
// release() frees a node with everything it owns below it. Pooled kinds go
// back to their pools (element_pool.h) instead of being deleted; the others
// are deleted. Destructors of expression nodes release only the node's own
// strings and arrays, never child nodes.

#include <cstdint>

#include "base/char_string.h"
#include "base/containers/ref_array.h"
#include "base/containers/table.h"
#include "base/math/color.h"
#include "base/math/transform.h"
#include "base/math/vector.h"
#include "parser/exceptions.h"
#include "parser/source_position.h"
#include "parser/value.h"

namespace ZUtils {

class Visitor;
class Parser;
class PropertyAST;
class ObjectAST;
class ObjectImpl;
class PropertyImpl;

class AST {
 public:
  virtual void release() = 0;

 protected:
  virtual ~AST() {}
};

class ExpressionAST : public AST {
 public:
  void release() override = 0;
  virtual void accept(Visitor& visitor) = 0;
  // The sub-expression an index selects, unevaluated; NotIndexableException
  // when the node has none.
  virtual ExpressionAST* getElement(int index) = 0;
  virtual int isInterpolation() { return 0; }
};

// Releases a child (null allowed) and clears the pointer.
inline void releaseChild(ExpressionAST*& e) {
  if (e) {
    e->release();
    e = nullptr;
  }
}

class BinaryExpressionAST : public ExpressionAST {
 public:
  BinaryExpressionAST(ExpressionAST* l, ExpressionAST* r, int op) : left(l), right(r), op(op) {}
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }

  ExpressionAST* left;
  ExpressionAST* right;
  int op;  // token kind: 13 "+", 14 "-", 15 "/", 16 "*"
};

class NumberExpressionAST : public ExpressionAST {
 public:
  NumberExpressionAST() : value(0.0) {}
  static NumberExpressionAST* create(double value);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }

  double value;
};

class BuiltinFunctionAST : public ExpressionAST {
 public:
  static const int kMaxArgs = 4;
  // random (2) and uniform (12) draw their number from sceneRandom here.
  explicit BuiltinFunctionAST(int functionId);
  void addArgument(ExpressionAST* e) { args[argCount++] = e; }
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }

  int argCount;
  ExpressionAST* args[kMaxArgs];
  int functionId;
  float randomValue;
};

struct ListExpressionItem {
  explicit ListExpressionItem(ExpressionAST* e) : expression(e), next(nullptr) {}
  ~ListExpressionItem() { releaseChild(expression); }
  ExpressionAST* expression;
  ListExpressionItem* next;
};

class ListExpressionAST : public ExpressionAST {
 public:
  ListExpressionAST() : first(nullptr), last(nullptr), itemCount(0), indexedCount(0), index(nullptr) {}
  void addItem(ExpressionAST* e);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int i) override;

  ListExpressionItem* first;
  ListExpressionItem* last;
  int itemCount;
  int indexedCount;
  ExpressionAST** index;  // cache built by getElement; entries not owned

 protected:
  ~ListExpressionAST() override { delete[] index; }
};

class PropertyReferenceAST : public ExpressionAST {
 public:
  PropertyReferenceAST(const CharString& object, const CharString& property)
      : objectName(object), propertyName(property), target(nullptr) {}
  void release() override { delete this; }
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int i) override;

  CharString objectName;
  CharString propertyName;
  PropertyAST* target;  // not owned; set by the reference resolution
};

class ArrayExpressionAST : public ExpressionAST {
 public:
  explicit ArrayExpressionAST(ExpressionAST* b) : indexes(0), base(b) {}
  void addIndex(ExpressionAST* e) { indexes.append(e); }
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }

  Table<ExpressionAST*> indexes;
  ExpressionAST* base;
};

struct InterpolationKey {
  InterpolationKey() : time(nullptr), value(nullptr), next(nullptr) {}
  static InterpolationKey* create(ExpressionAST* time, ExpressionAST* value);
  ExpressionAST* time;
  ExpressionAST* value;
  InterpolationKey* next;
};

class InterpolateExpressionAST : public ExpressionAST {
 public:
  InterpolateExpressionAST() : first(nullptr), last(nullptr), keyCount(0) {}
  static InterpolateExpressionAST* create();
  void addKey(ExpressionAST* time, ExpressionAST* value);
  // Moves every key of other, in order, to the end of this one.
  void takeKeys(InterpolateExpressionAST* other);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }
  int isInterpolation() override { return 1; }

  InterpolationKey* first;
  InterpolationKey* last;
  int keyCount;
};

class NegatedExpressionAST : public ExpressionAST {
 public:
  NegatedExpressionAST() : operand(nullptr) {}
  static NegatedExpressionAST* create(ExpressionAST* operand);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int i) override { return operand->getElement(i); }

  ExpressionAST* operand;
};

class VectorExpressionAST : public ExpressionAST {
 public:
  VectorExpressionAST() : x(nullptr), y(nullptr), z(nullptr), valueKind(VALUE_VECTOR) {}
  // kind: VALUE_VECTOR or VALUE_COLOR
  static VectorExpressionAST* create(ExpressionAST* x, ExpressionAST* y, ExpressionAST* z, int kind);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int i) override;

  ExpressionAST* x;
  ExpressionAST* y;
  ExpressionAST* z;
  int valueKind;
};

class MatrixExpressionAST : public ExpressionAST {
 public:
  MatrixExpressionAST() : columns{nullptr, nullptr, nullptr} {}
  static MatrixExpressionAST* create(ExpressionAST* c0, ExpressionAST* c1, ExpressionAST* c2);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int i) override;

  ExpressionAST* columns[3];
};

class AColorExpressionAST : public ExpressionAST {
 public:
  AColorExpressionAST() : r(nullptr), g(nullptr), b(nullptr), alpha(nullptr) {}
  static AColorExpressionAST* create(ExpressionAST* r, ExpressionAST* g, ExpressionAST* b, ExpressionAST* a);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int i) override;

  ExpressionAST* r;
  ExpressionAST* g;
  ExpressionAST* b;
  ExpressionAST* alpha;
};

class TransformExpressionAST : public ExpressionAST {
 public:
  TransformExpressionAST() : matrix(nullptr), offset(nullptr) {}
  static TransformExpressionAST* create(ExpressionAST* matrix, ExpressionAST* offset);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int i) override;

  ExpressionAST* matrix;
  ExpressionAST* offset;
};

class TransformHexExpressionAST : public ExpressionAST {
 public:
  TransformHexExpressionAST() : hasData(0), length(0) {}
  static TransformHexExpressionAST* create(const SourcePosition& position, int length);
  // The transform the encoded text holds, read from the file at every call;
  // the identity when there is no text or it decodes to fewer than 64 bytes.
  void getTransform(TraceTransform& out) const;
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }

  int hasData;
  SourcePosition position;
  int length;
};

class StringExpressionAST : public ExpressionAST {
 public:
  StringExpressionAST() : length(0), loaded(0) {}
  // A string held in memory.
  static StringExpressionAST* create(const CharString& directory, const CharString& text);
  // A long string left in the file, read at its first evaluation.
  static StringExpressionAST* createDeferred(const CharString& directory, const SourcePosition& position, int length);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }

  CharString directory;
  CharString text;
  SourcePosition position;
  int length;
  int loaded;  // 1: text holds the string; 0: still to be read at position
};

class ObjectReferenceAST : public ExpressionAST {
 public:
  ObjectReferenceAST() : resolver(nullptr) {}
  static ObjectReferenceAST* create(const CharString& objectName);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }

  CharString objectName;
  Parser* resolver;  // not owned; set by the reference resolution
};

// The literal lists: ListVector, ListInt, ListColor, ListFloat, ListString
// and their hex forms.
template <class T>
class ListTypeExpressionAST : public ExpressionAST {
 public:
  // A literal list: the values are stored in the node.
  ListTypeExpressionAST() : length(0), hasValues(1), decoded(0) {}
  // A data-string list: the values are decoded from the file when evaluated.
  ListTypeExpressionAST(const SourcePosition& p, int len) : position(p), length(len), hasValues(0), decoded(0) {}
  void allocate(int n) {
    if (hasValues) {
      values.release();
      values.allocate(n);
    }
  }
  void setElement(int i, const T& v) {
    if (hasValues) values[i] = v;
  }
  void setDirectory(const CharString& d) { directory = d; }
  void release() override { delete this; }
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }

  SourcePosition position;
  int length;
  int hasValues;
  RefArray<T> values;
  CharString directory;  // string lists only
  // A data-string list evaluated once: values holds its decoded items, which
  // every later evaluation shares (see getListValues).
  int decoded;
};

class RuntimeValueAST : public ExpressionAST {
 public:
  RuntimeValueAST(const CharString& object, const CharString& value)
      : objectName(object), valueName(value), resolver(nullptr) {}
  void release() override { delete this; }
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }

  CharString objectName;
  CharString valueName;
  Parser* resolver;  // not owned
};

class ObjectIDExpressionAST : public ExpressionAST {
 public:
  ObjectIDExpressionAST() : id(0) {}
  static ObjectIDExpressionAST* create(ObjectID id);
  void release() override;
  void accept(Visitor& v) override;
  ExpressionAST* getElement(int) override { throw NotIndexableException(); }

  ObjectID id;
};

class Visitor {
 public:
  virtual void visitBinary(BinaryExpressionAST* node) = 0;
  virtual void visitNumber(NumberExpressionAST* node) = 0;
  virtual void visitBuiltinFunction(BuiltinFunctionAST* node) = 0;
  virtual void visitList(ListExpressionAST* node) = 0;
  virtual void visitPropertyReference(PropertyReferenceAST* node) = 0;
  virtual void visitArray(ArrayExpressionAST* node) = 0;
  virtual void visitInterpolate(InterpolateExpressionAST* node) = 0;
  virtual void visitNegated(NegatedExpressionAST* node) = 0;
  virtual void visitVector(VectorExpressionAST* node) = 0;
  virtual void visitMatrix(MatrixExpressionAST* node) = 0;
  virtual void visitAColor(AColorExpressionAST* node) = 0;
  virtual void visitTransform(TransformExpressionAST* node) = 0;
  virtual void visitTransformHex(TransformHexExpressionAST* node) = 0;
  virtual void visitString(StringExpressionAST* node) = 0;
  virtual void visitObjectReference(ObjectReferenceAST* node) = 0;
  virtual void visitListVector(ListTypeExpressionAST<Vector>* node) = 0;
  virtual void visitListInt(ListTypeExpressionAST<int>* node) = 0;
  virtual void visitListColor(ListTypeExpressionAST<Color>* node) = 0;
  virtual void visitListFloat(ListTypeExpressionAST<float>* node) = 0;
  virtual void visitListString(ListTypeExpressionAST<CharString>* node) = 0;
  virtual void visitRuntimeValue(RuntimeValueAST* node) = 0;
  virtual void visitObjectID(ObjectIDExpressionAST* node) = 0;
};

template <>
inline void ListTypeExpressionAST<Vector>::accept(Visitor& v) {
  v.visitListVector(this);
}
template <>
inline void ListTypeExpressionAST<int>::accept(Visitor& v) {
  v.visitListInt(this);
}
template <>
inline void ListTypeExpressionAST<Color>::accept(Visitor& v) {
  v.visitListColor(this);
}
template <>
inline void ListTypeExpressionAST<float>::accept(Visitor& v) {
  v.visitListFloat(this);
}
template <>
inline void ListTypeExpressionAST<CharString>::accept(Visitor& v) {
  v.visitListString(this);
}

// Who refers to a property: one record per referring property.
struct ReferrerRecord {
  ReferrerRecord(ObjectAST* o, PropertyAST* p, ReferrerRecord* n) : object(o), property(p), next(n) {}
  ObjectAST* object;
  PropertyAST* property;
  ReferrerRecord* next;
};

class PropertyAST : public AST {
 public:
  PropertyAST() : expression(nullptr), line(0), next(nullptr), property(nullptr), referrers(nullptr) {}
  static PropertyAST* create(const CharString& name, ExpressionAST* expression, const CharString& file, int line);
  // Turns this property into (or extends it as) an interpolation keyed at the
  // two times, taking other's value (other is left without an expression).
  void addKey(PropertyAST* other, double previousTime, double currentTime);
  void addReferrer(ObjectAST* object, PropertyAST* property);
  void release() override;

  CharString name;
  ExpressionAST* expression;  // owned; null allowed
  CharString file;            // the file the property was written in
  int line;
  PropertyAST* next;
  PropertyImpl* property;  // not owned
  ReferrerRecord* referrers;

 protected:
  ~PropertyAST() override;
};

class ObjectAST : public AST {
 public:
  ObjectAST() : firstProperty(nullptr), next(nullptr), object(nullptr), rejected(0) {}
  static ObjectAST* create(const CharString& type);
  PropertyAST* findProperty(const char* name) const;
  int countProperties() const;
  // Links a new property at the head of the list, or merges it into the
  // property of the same name as an interpolation key.
  void addProperty(PropertyAST* p, double previousTime, double currentTime);
  // The same when the caller already knows the property of that name (null
  // when there is none).
  void addProperty(PropertyAST* p, PropertyAST* existing, double previousTime, double currentTime);
  // Takes every property of other (other's list is empty afterwards).
  void mergeProperties(ObjectAST* other, double previousTime, double currentTime);
  void release() override;

  PropertyAST* firstProperty;
  CharString type;
  CharString name;
  ObjectAST* next;
  ObjectImpl* object;  // not owned
  int rejected;

 protected:
  ~ObjectAST() override;
};

// Names compare as NUL-terminated texts; an absent string equals only
// another absent string.
bool sameName(const CharString& a, const CharString& b);

}  // namespace ZUtils
