/*
 * Implements the scene syntax-tree nodes: per-kind accept dispatch, the factories and release
 * paths that free each node's subtree, index access into composite values, and the merging of
 * repeated property definitions. Heap kinds are built with new and end in delete this. Pooled
 * kinds come from poolAllocate and return through poolRelease, and every release frees the
 * children first through releaseChild. When an ObjectAST gets a property whose name it already
 * holds, both values become keys of one InterpolateExpressionAST at the given times, and the
 * incoming PropertyAST is released.
 */
#include "parser/ast.h"

#include <cstring>
#include <vector>

#include "base/containers/hash_map.h"

#include "base/encoded_buffer.h"
#include "parser/element_pool.h"
#include "parser/preprocessor.h"
#include "parser/scene_random.h"

namespace ZUtils {

// --- accept: one visitor operation per kind -------------------------------

void BinaryExpressionAST::accept(Visitor& v) { v.visitBinary(this); }
void NumberExpressionAST::accept(Visitor& v) { v.visitNumber(this); }
void BuiltinFunctionAST::accept(Visitor& v) { v.visitBuiltinFunction(this); }
void ListExpressionAST::accept(Visitor& v) { v.visitList(this); }
void PropertyReferenceAST::accept(Visitor& v) { v.visitPropertyReference(this); }
void ArrayExpressionAST::accept(Visitor& v) { v.visitArray(this); }
void InterpolateExpressionAST::accept(Visitor& v) { v.visitInterpolate(this); }
void NegatedExpressionAST::accept(Visitor& v) { v.visitNegated(this); }
void VectorExpressionAST::accept(Visitor& v) { v.visitVector(this); }
void MatrixExpressionAST::accept(Visitor& v) { v.visitMatrix(this); }
void AColorExpressionAST::accept(Visitor& v) { v.visitAColor(this); }
void TransformExpressionAST::accept(Visitor& v) { v.visitTransform(this); }
void TransformHexExpressionAST::accept(Visitor& v) { v.visitTransformHex(this); }
void StringExpressionAST::accept(Visitor& v) { v.visitString(this); }
void ObjectReferenceAST::accept(Visitor& v) { v.visitObjectReference(this); }
void RuntimeValueAST::accept(Visitor& v) { v.visitRuntimeValue(this); }
void ObjectIDExpressionAST::accept(Visitor& v) { v.visitObjectID(this); }

// --- heap kinds -------------------------------------------------------------

void BinaryExpressionAST::release() {
  // Both operands are freed before the node itself; releaseChild tolerates a null operand.
  releaseChild(left);
  releaseChild(right);
  delete this;
}

BuiltinFunctionAST::BuiltinFunctionAST(int id)
    : argCount(0), args{nullptr, nullptr, nullptr, nullptr}, functionId(id), randomValue(0.0f) {
  // The number is drawn once, at parse time, so every evaluation of this node sees the same
  // randomValue.
  if (id == 2 || id == 12) randomValue = sceneRandom::next();
}

void BuiltinFunctionAST::release() {
  // Only the first argCount slots were filled by addItem/addArgument; the rest stay null from the
  // constructor.
  for (int i = 0; i < argCount; ++i) releaseChild(args[i]);
  delete this;
}

void ListExpressionAST::addItem(ExpressionAST* e) {
  // Items are appended at the tail through last, so list order is source order; itemCount is
  // bumped so getElement notices the index cache is stale.
  ListExpressionItem* item = new ListExpressionItem(e);
  if (last)
    last->next = item;
  else
    first = item;
  last = item;
  ++itemCount;
}

void ListExpressionAST::release() {
  for (ListExpressionItem* item = first; item;) {
    ListExpressionItem* next = item->next;
    delete item;
    item = next;
  }
  first = last = nullptr;
  // The index cache holds borrowed pointers, so only its array is freed; the expressions went with
  // their items above.
  delete[] index;
  index = nullptr;
  indexedCount = 0;
  delete this;
}

ExpressionAST* ListExpressionAST::getElement(int i) {
  // Bounds are checked against itemCount before any cache work, so an out-of-range index never
  // builds the cache.
  if (i < 0 || i >= itemCount) throw NotIndexableException();
  // The cache is rebuilt whenever items were added since it was built. Example: after indexing 3
  // items, a 4th addItem makes itemCount 4 against indexedCount 3, so the array is rebuilt.
  if (!index || indexedCount != itemCount) {
    delete[] index;
    index = nullptr;
    index = new ExpressionAST*[static_cast<size_t>(itemCount)];
    indexedCount = 0;
    for (ListExpressionItem* item = first; item; item = item->next) index[indexedCount++] = item->expression;
  }
  return index[i];
}

ExpressionAST* PropertyReferenceAST::getElement(int i) {
  // An unresolved reference, or a target property without a value, cannot be indexed.
  if (!target || !target->expression) throw NotIndexableException();
  return target->expression->getElement(i);
}

void ArrayExpressionAST::release() {
  // Index expressions are released before the base they subscript.
  for (int i = 0; i < indexes.count; ++i) releaseChild(indexes[i]);
  releaseChild(base);
  delete this;
}

// --- pooled kinds -----------------------------------------------------------

NumberExpressionAST* NumberExpressionAST::create(double value) {
  // Each pooled factory sets every field it uses explicitly rather than relying on the
  // constructor.
  NumberExpressionAST* e = poolAllocate<NumberExpressionAST>();
  e->value = value;
  return e;
}

void NumberExpressionAST::release() { poolRelease(this); }

InterpolationKey* InterpolationKey::create(ExpressionAST* time, ExpressionAST* value) {
  InterpolationKey* k = poolAllocate<InterpolationKey>();
  k->time = time;
  k->value = value;
  k->next = nullptr;
  return k;
}

InterpolateExpressionAST* InterpolateExpressionAST::create() {
  InterpolateExpressionAST* e = poolAllocate<InterpolateExpressionAST>();
  e->first = e->last = nullptr;
  e->keyCount = 0;
  return e;
}

void InterpolateExpressionAST::addKey(ExpressionAST* time, ExpressionAST* value) {
  InterpolationKey* k = InterpolationKey::create(time, value);
  if (last)
    last->next = k;
  else
    first = k;
  last = k;
  ++keyCount;
}

void InterpolateExpressionAST::takeKeys(InterpolateExpressionAST* other) {
  // An empty other leaves both lists untouched. Otherwise other's chain is linked on whole; e.g. 2
  // keys here plus 3 in other gives 5 here and 0 there.
  if (!other->first) return;
  if (last)
    last->next = other->first;
  else
    first = other->first;
  last = other->last;
  keyCount += other->keyCount;
  // Other is emptied so that releasing it later cannot free the keys it handed over.
  other->first = other->last = nullptr;
  other->keyCount = 0;
}

void InterpolateExpressionAST::release() {
  // next is saved before the key returns to the pool, because the key's own link is cleared first.
  for (InterpolationKey* k = first; k;) {
    InterpolationKey* next = k->next;
    releaseChild(k->time);
    releaseChild(k->value);
    k->next = nullptr;
    poolRelease(k);
    k = next;
  }
  first = last = nullptr;
  poolRelease(this);
}

NegatedExpressionAST* NegatedExpressionAST::create(ExpressionAST* operand) {
  NegatedExpressionAST* e = poolAllocate<NegatedExpressionAST>();
  e->operand = operand;
  return e;
}

void NegatedExpressionAST::release() {
  releaseChild(operand);
  poolRelease(this);
}

VectorExpressionAST* VectorExpressionAST::create(ExpressionAST* x, ExpressionAST* y, ExpressionAST* z, int kind) {
  VectorExpressionAST* e = poolAllocate<VectorExpressionAST>();
  e->x = x;
  e->y = y;
  e->z = z;
  e->valueKind = kind;
  return e;
}

void VectorExpressionAST::release() {
  releaseChild(x);
  releaseChild(y);
  releaseChild(z);
  poolRelease(this);
}

// Components are returned unevaluated: 0 is x, 1 is y, 2 is z.
ExpressionAST* VectorExpressionAST::getElement(int i) {
  switch (i) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    default: throw NotIndexableException();
  }
}

MatrixExpressionAST* MatrixExpressionAST::create(ExpressionAST* c0, ExpressionAST* c1, ExpressionAST* c2) {
  MatrixExpressionAST* e = poolAllocate<MatrixExpressionAST>();
  e->columns[0] = c0;
  e->columns[1] = c1;
  e->columns[2] = c2;
  return e;
}

void MatrixExpressionAST::release() {
  for (ExpressionAST*& c : columns) releaseChild(c);
  poolRelease(this);
}

ExpressionAST* MatrixExpressionAST::getElement(int i) {
  if (i < 0 || i > 2) throw NotIndexableException();
  return columns[i];
}

AColorExpressionAST* AColorExpressionAST::create(ExpressionAST* r, ExpressionAST* g, ExpressionAST* b,
                                                 ExpressionAST* a) {
  AColorExpressionAST* e = poolAllocate<AColorExpressionAST>();
  e->r = r;
  e->g = g;
  e->b = b;
  e->alpha = a;
  return e;
}

void AColorExpressionAST::release() {
  releaseChild(r);
  releaseChild(g);
  releaseChild(b);
  releaseChild(alpha);
  poolRelease(this);
}

ExpressionAST* AColorExpressionAST::getElement(int i) {
  switch (i) {
    case 0: return r;
    case 1: return g;
    case 2: return b;
    case 3: return alpha;
    default: throw NotIndexableException();
  }
}

TransformExpressionAST* TransformExpressionAST::create(ExpressionAST* matrix, ExpressionAST* offset) {
  TransformExpressionAST* e = poolAllocate<TransformExpressionAST>();
  e->matrix = matrix;
  e->offset = offset;
  return e;
}

void TransformExpressionAST::release() {
  releaseChild(matrix);
  releaseChild(offset);
  poolRelease(this);
}

ExpressionAST* TransformExpressionAST::getElement(int i) {
  // Element 0 is the matrix expression and element 1 is the offset; nothing else is indexable.
  if (i == 0) return matrix;
  if (i == 1) return offset;
  throw NotIndexableException();
}

TransformHexExpressionAST* TransformHexExpressionAST::create(const SourcePosition& position, int length) {
  TransformHexExpressionAST* e = poolAllocate<TransformHexExpressionAST>();
  // Marks the node as holding encoded text; release clears this before the node goes back to the
  // pool.
  e->hasData = 1;
  e->position = position;
  e->length = length;
  return e;
}

void TransformHexExpressionAST::release() {
  hasData = 0;
  poolRelease(this);
}

void TransformHexExpressionAST::getTransform(TraceTransform& out) const {
  // The identity is set first, so every early return below yields the identity transform.
  out.makeIdentity();
  if (!hasData || length <= 0) return;
  RefArray<char> text;
  text.allocate(length);
  if (!readSourceText(position, text.data, length)) return;
  // The compression magic is tested before decoding because decodeSceneBuffer rewrites text.
  const bool zipped = hasZIPBMagic(text) || hasZIPCMagic(text);
  // A non-empty result from decodeSceneBuffer is treated as a failed decode and leaves the
  // identity.
  if (!decodeSceneBuffer(text).isEmpty()) return;
  // A plain hexadecimal text decodes in place to half its length; a
  // compressed one becomes an array of exactly the decoded bytes.
  const int decoded = zipped ? text.count : length / 2;
  // The record is read up to byte 64: 36 bytes into the matrix, then three doubles from byte 40 to
  // 63.
  if (decoded < 64) return;  // not a whole transform record
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text.data);
  std::memcpy(static_cast<void*>(&out.m), b, 36);
  double offset[3];
  std::memcpy(offset, b + 40, 24);
  out.offset = TracePoint(offset[0], offset[1], offset[2]);
}

StringExpressionAST* StringExpressionAST::create(const CharString& directory, const CharString& text) {
  StringExpressionAST* e = poolAllocate<StringExpressionAST>();
  e->directory = directory;
  e->text = text;
  e->position = SourcePosition();
  // length mirrors the text, so a loaded string and a deferred one both report their size the same
  // way.
  e->length = text.length();
  e->loaded = 1;
  return e;
}

StringExpressionAST* StringExpressionAST::createDeferred(const CharString& directory, const SourcePosition& position,
                                                         int length) {
  StringExpressionAST* e = poolAllocate<StringExpressionAST>();
  e->directory = directory;
  e->position = position;
  e->length = length;
  e->loaded = 0;  // the old text stays until the string is loaded
  return e;
}

void StringExpressionAST::release() { poolRelease(this); }

ObjectReferenceAST* ObjectReferenceAST::create(const CharString& objectName) {
  ObjectReferenceAST* e = poolAllocate<ObjectReferenceAST>();
  e->objectName = objectName;
  e->resolver = nullptr;
  return e;
}

void ObjectReferenceAST::release() { poolRelease(this); }

ObjectIDExpressionAST* ObjectIDExpressionAST::create(ObjectID id) {
  ObjectIDExpressionAST* e = poolAllocate<ObjectIDExpressionAST>();
  e->id = id;
  return e;
}

void ObjectIDExpressionAST::release() { poolRelease(this); }

// --- definitions -----------------------------------------------------------

bool sameName(const CharString& a, const CharString& b) {
  const char* pa = a.ptr();
  const char* pb = b.ptr();
  // Both absent compare equal; one absent and one present compare unequal without calling strcmp.
  if (!pa || !pb) return pa == pb;
  return std::strcmp(pa, pb) == 0;
}

PropertyAST* PropertyAST::create(const CharString& name, ExpressionAST* expression, const CharString& file, int line) {
  PropertyAST* p = poolAllocate<PropertyAST>();
  p->name = name;
  p->expression = expression;
  p->file = file;
  p->line = line;
  p->next = nullptr;
  p->property = nullptr;
  p->referrers = nullptr;
  return p;
}

// Example: value E1 here, E2 in other, times 0 and 1. The expression becomes an interpolation with
// keys (0, E1) and (1, E2), and other loses E2.
void PropertyAST::addKey(PropertyAST* other, double previousTime, double currentTime) {
  InterpolateExpressionAST* keys;
  if (!expression || !expression->isInterpolation()) {
    keys = InterpolateExpressionAST::create();
    // With no earlier value, no key is made for previousTime and only other's value is keyed.
    if (expression) keys->addKey(NumberExpressionAST::create(previousTime), expression);
    expression = keys;
  } else {
    keys = static_cast<InterpolateExpressionAST*>(expression);
  }
  if (other->expression && other->expression->isInterpolation()) {
    // Other's keys are moved as they are; its now-empty interpolation node stays owned by other
    // and is freed with it.
    keys->takeKeys(static_cast<InterpolateExpressionAST*>(other->expression));
  } else {
    keys->addKey(NumberExpressionAST::create(currentTime), other->expression);
    // Other gives up the value so that releasing other does not free the key's value. A null value
    // still becomes a key at currentTime.
    other->expression = nullptr;
  }
}

void PropertyAST::addReferrer(ObjectAST* object, PropertyAST* p) {
  // Records are pushed at the head, so the newest referrer comes first; the property owns them and
  // frees them on release.
  referrers = new ReferrerRecord(object, p, referrers);
}

static void deleteReferrers(ReferrerRecord*& r) {
  while (r) {
    ReferrerRecord* next = r->next;
    delete r;
    r = next;
  }
}

void PropertyAST::release() {
  // releaseChild and deleteReferrers null the pointers, so the destructor finds nothing left if it
  // runs afterwards.
  releaseChild(expression);
  deleteReferrers(referrers);
  poolRelease(this);
}

PropertyAST::~PropertyAST() {
  releaseChild(expression);
  deleteReferrers(referrers);
}

ObjectAST* ObjectAST::create(const CharString& type) {
  ObjectAST* o = poolAllocate<ObjectAST>();
  o->firstProperty = nullptr;
  o->type = type;
  o->name = CharString();
  o->next = nullptr;
  o->object = nullptr;
  o->rejected = 0;
  return o;
}

PropertyAST* ObjectAST::findProperty(const char* n) const {
  // The name is wrapped once so sameName's null rules apply; the first match from the head is the
  // most recently linked property.
  const CharString key(n);
  for (PropertyAST* p = firstProperty; p; p = p->next)
    if (sameName(p->name, key)) return p;
  return nullptr;
}

int ObjectAST::countProperties() const {
  int n = 0;
  for (PropertyAST* p = firstProperty; p; p = p->next) ++n;
  return n;
}

void ObjectAST::addProperty(PropertyAST* p, double previousTime, double currentTime) {
  PropertyAST* existing = nullptr;
  for (PropertyAST* q = firstProperty; q; q = q->next) {
    if (sameName(q->name, p->name)) {
      existing = q;
      break;
    }
  }
  addProperty(p, existing, previousTime, currentTime);
}

void ObjectAST::addProperty(PropertyAST* p, PropertyAST* existing, double previousTime, double currentTime) {
  if (!existing) {
    // A new name is linked at the head, so later lookups find it before older properties.
    p->next = firstProperty;
    firstProperty = p;
    return;
  }
  // The incoming property's value moves into the existing one, so only the emptied shell is
  // released.
  existing->addKey(p, previousTime, currentTime);
  p->release();
}

void ObjectAST::mergeProperties(ObjectAST* other, double previousTime, double currentTime) {
  // Large objects look their properties up in a table instead of walking
  // the list for each one, which would be quadratic.
  const int64_t work = static_cast<int64_t>(countProperties()) * other->countProperties();
  PropertyAST* p = other->firstProperty;
  // Other's list is detached before any merge, so other ends up empty on both paths.
  other->firstProperty = nullptr;
  if (work <= 4096) {
    while (p) {
      PropertyAST* next = p->next;
      p->next = nullptr;
      addProperty(p, previousTime, currentTime);
      p = next;
    }
    return;
  }
  HashMap<const char*, PropertyAST*, BorrowedStringKey> index;
  // Absent names match only each other, so they cannot share the map; one slot holds the first
  // such property.
  PropertyAST* unnamed = nullptr;  // a property without a name string
  for (PropertyAST* q = firstProperty; q; q = q->next) {
    if (q->name.ptr())
      index.insert(q->name.ptr(), q);  // the first (most recent) of a name wins, as in the list walk
    else if (!unnamed)
      unnamed = q;
  }
  while (p) {
    PropertyAST* next = p->next;
    p->next = nullptr;
    PropertyAST* existing = unnamed;
    if (p->name.ptr()) {
      auto it = index.find(p->name.ptr());
      existing = it != index.end() ? *it.value() : nullptr;
    }
    addProperty(p, existing, previousTime, currentTime);
    // A newly linked property joins the lookup, so a later property of the same name in other
    // merges into it, as the list walk would find it at the head.
    if (!existing) {
      if (p->name.ptr())
        index.insert(p->name.ptr(), p);
      else
        unnamed = p;
    }
    p = next;
  }
}

void ObjectAST::release() {
  for (PropertyAST* p = firstProperty; p;) {
    PropertyAST* next = p->next;
    // Each property is released with its expression and referrers before the object returns to its
    // pool.
    p->release();
    p = next;
  }
  firstProperty = nullptr;
  poolRelease(this);
}

ObjectAST::~ObjectAST() {
  for (PropertyAST* p = firstProperty; p;) {
    PropertyAST* next = p->next;
    p->release();
    p = next;
  }
}

}  // namespace ZUtils
