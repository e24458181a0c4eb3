/*
 * Implements the pooled handles. Each allocate takes a handle from its pool, binds it to its node
 * and sets the node's back pointer, and each release clears that back pointer before returning the
 * handle to the pool. An object's init makes one property handle per property node, each pushed on
 * the front of its list. Property reads evaluate the node afresh each time inside callGuarded, so
 * an evaluation failure becomes a 0 return with an error record instead of an exception.
 */
#include "parser/object_impl.h"

#include <cstring>

#include "parser/calculation_visitor.h"
#include "parser/element_pool.h"
#include "parser/guarded_call.h"
#include "parser/literal_nodes.h"
#include "parser/reference_resolution.h"

namespace ZUtils {

// --- PropertyImpl --------------------------------------------------------------

PropertyImpl* PropertyImpl::allocate(PropertyAST* propertyNode) {
  // Every field is assigned here, so a slot reused from the pool's free list carries nothing over.
  PropertyImpl* p = poolAllocate<PropertyImpl>();
  p->next = nullptr;
  p->node = propertyNode;
  p->error = ErrorInfo();
  propertyNode->property = p;
  return p;
}

const char* PropertyImpl::getName() { return node ? node->name.text() : ""; }

int PropertyImpl::getValue(Value& value, double time, int flags) {
  if (!node) return 0;
  Value result;
  CharString reason;
  // The result lands in a local and is copied to value only on success, so a throw leaves the
  // caller's value as it was.
  const bool ok = callGuarded(
      [&] {
        CalculationVisitor visitor;
        visitor.setTime(time);
        visitor.setFlags(flags);
        visitor.evaluate(*node, result);
      },
      reason);
  if (ok) {
    value = result;
    return 1;
  }
  // For a property named radius that fails with reason R, the message is Property "radius": R.
  CharString message("Property \"");
  message += node->name.text();
  message += "\": ";
  message += reason.text();
  error.message = message;
  error.line = node->line;
  error.file = node->file;
  return 0;
}

int PropertyImpl::enumReferrers(EnumRefCallback& callback) {
  if (!node) return 0;
  int calls = 0;
  for (ReferrerRecord* r = node->referrers; r; r = r->next) {
    Object* o = r->object ? r->object->object : nullptr;
    Property* p = r->property ? r->property->property : nullptr;
    // The count covers only callbacks actually made, including one that returned 0 and stopped the
    // walk.
    if (!o || !p) continue;  // a referrer without handles is not part of the scene
    ++calls;
    if (!callback.call(o, p)) break;
  }
  return calls;
}

int PropertyImpl::setValue(const Value& value) {
  if (!node) return 0;
  CharString reason;
  int result = 0;
  // A throw while building the literal returns 0, and the reason is dropped without updating
  // error.
  if (!callGuarded([&] { result = setPropertyValue(*node, value); }, reason)) return 0;
  return result;
}

int PropertyImpl::getNumKeys() {
  if (!node || !node->expression || !node->expression->isInterpolation()) return 0;
  return static_cast<InterpolateExpressionAST*>(node->expression)->keyCount;
}

double PropertyImpl::getKeyTime(int index) {
  // getNumKeys is 0 unless the expression is an interpolation, so this check also guards the cast
  // below.
  if (index < 0 || index >= getNumKeys()) return 0.0;
  InterpolationKey* k = static_cast<InterpolateExpressionAST*>(node->expression)->first;
  for (int i = 0; k && i < index; ++i) k = k->next;
  if (!k) return 0.0;
  // A key time written as an expression in the source may fail: 0 then.
  double t = 0.0;
  CharString reason;
  if (!callGuarded([&] { t = evaluateKeyTime(k->time); }, reason)) return 0.0;
  return t;
}

PropertyImpl::~PropertyImpl() {
  next = nullptr;
  node = nullptr;
}

void PropertyImpl::release() {
  // The back pointer is cleared only if the node still points here, so releasing a stale handle
  // leaves a newer one linked.
  if (node && node->property == this) node->property = nullptr;
  next = nullptr;
  node = nullptr;
  poolRelease(this);
}

// --- ObjectImpl ----------------------------------------------------------------

ObjectImpl* ObjectImpl::allocate(ObjectAST* objectNode) {
  ObjectImpl* o = poolAllocate<ObjectImpl>();
  o->node = nullptr;
  o->properties = nullptr;
  o->propertyCount = 0;
  o->numPropertiesBeforeMerge = 0;
  o->error = ErrorInfo();
  o->init(objectNode);
  return o;
}

void ObjectImpl::init(ObjectAST* objectNode) {
  node = objectNode;
  node->object = this;
  // The node lists its most recent property first; putting each handle in
  // front gives the order of first definition.
  for (PropertyAST* p = node->firstProperty; p; p = p->next) addProperty(p);
}

void ObjectImpl::addProperty(PropertyAST* propertyNode) {
  PropertyImpl* p = PropertyImpl::allocate(propertyNode);
  // For a node list C, B, A (most recent first), init adds C, then B, then A, leaving the handle
  // list A, B, C.
  p->next = properties;
  properties = p;
  ++propertyCount;
}

const char* ObjectImpl::getName() { return node ? node->name.text() : ""; }

const char* ObjectImpl::getType() { return node ? node->type.text() : ""; }

int ObjectImpl::enumProperties(EnumPropCallback& callback) {
  int calls = 0;
  for (PropertyImpl* p = properties; p; p = p->next) {
    ++calls;
    if (!callback.call(p)) break;
  }
  return calls;
}

Property* ObjectImpl::findProperty(const char* name) {
  if (!name) return nullptr;
  for (PropertyImpl* p = properties; p; p = p->next)
    if (std::strcmp(p->getName(), name) == 0) return p;
  return nullptr;
}

int ObjectImpl::getPropertyValue(const char* name, Value& value, double time) {
  Property* p = findProperty(name);
  if (!p) return 0;
  if (p->getValue(value, time, 0)) return 1;
  // The property's error is copied up, so the object's getErrorInfo reports the last failed read
  // made through it.
  error = p->getErrorInfo();
  return 0;
}

void ObjectImpl::releaseProperties() {
  while (properties) {
    // The next handle is saved first because release clears the handle's next.
    PropertyImpl* next = properties->next;
    properties->release();
    properties = next;
  }
  propertyCount = 0;
}

ObjectImpl::~ObjectImpl() { releaseProperties(); }

void ObjectImpl::release() {
  releaseProperties();
  if (node && node->object == this) node->object = nullptr;
  node = nullptr;
  poolRelease(this);
}

int liveObjectHandles() { return ElementPool<ObjectImpl>::instance().liveCount(); }

int livePropertyHandles() { return ElementPool<PropertyImpl>::instance().liveCount(); }

}  // namespace ZUtils
