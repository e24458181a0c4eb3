#include "parser/reference_resolution.h"

#include <unordered_map>
#include <utility>

#include "base/containers/hash_map.h"
#include "parser/calculation_visitor.h"
#include "parser/program_ast.h"

namespace ZUtils {

// --- binding -------------------------------------------------------------------

PropertyAST* DecorationVisitor::findPropertyNode(ObjectAST* object, const CharString& name) {
  for (PropertyAST* p = object->firstProperty; p; p = p->next)
    if (sameName(p->name, name)) return p;
  return nullptr;
}

void DecorationVisitor::visitBinary(BinaryExpressionAST* node) {
  visitChild(node->left);
  visitChild(node->right);
}

void DecorationVisitor::visitBuiltinFunction(BuiltinFunctionAST* node) {
  for (int i = 0; i < node->argCount; ++i) visitChild(node->args[i]);
}

void DecorationVisitor::visitList(ListExpressionAST* node) {
  for (ListExpressionItem* item = node->first; item; item = item->next) visitChild(item->expression);
}

void DecorationVisitor::visitPropertyReference(PropertyReferenceAST* node) {
  ObjectAST* object = program_ ? program_->findObject(node->objectName.text()) : nullptr;
  if (!object) {
    CharString message("Could not find ");
    message += node->objectName.text();
    message += " object.";
    throw BadRefException(message);
  }
  PropertyAST* target = findPropertyNode(object, node->propertyName);
  node->target = target;
  if (!target) {
    CharString message("Could not find ");
    message += node->propertyName.text();
    message += " property of object ";
    message += node->objectName.text();
    throw BadRefException(message);
  }
  target->addReferrer(object_, property_);
  references_.append(node);
}

void DecorationVisitor::visitArray(ArrayExpressionAST* node) {
  visitChild(node->base);
  for (int i = 0; i < node->indexes.count; ++i) visitChild(node->indexes[i]);
}

void DecorationVisitor::visitInterpolate(InterpolateExpressionAST* node) {
  for (InterpolationKey* k = node->first; k; k = k->next) {
    visitChild(k->time);
    visitChild(k->value);
  }
  // Sorted once every reference of the program is bound (sortKeys).
  interpolations_.append(node);
}

void DecorationVisitor::visitNegated(NegatedExpressionAST* node) { visitChild(node->operand); }

void DecorationVisitor::visitVector(VectorExpressionAST* node) {
  visitChild(node->x);
  visitChild(node->y);
  visitChild(node->z);
}

void DecorationVisitor::visitMatrix(MatrixExpressionAST* node) {
  for (ExpressionAST* c : node->columns) visitChild(c);
}

void DecorationVisitor::visitAColor(AColorExpressionAST* node) {
  visitChild(node->r);
  visitChild(node->g);
  visitChild(node->b);
  visitChild(node->alpha);
}

void DecorationVisitor::visitTransform(TransformExpressionAST* node) {
  visitChild(node->matrix);
  visitChild(node->offset);
}

void DecorationVisitor::visitObjectReference(ObjectReferenceAST* node) { node->resolver = parser_; }

void DecorationVisitor::visitRuntimeValue(RuntimeValueAST* node) { node->resolver = parser_; }

void DecorationVisitor::sortKeys() {
  for (int i = 0; i < interpolations_.count; ++i) sortInterpolationKeys(interpolations_[i]);
}

// --- key sort --------------------------------------------------------------------

namespace {

struct TimedKey {
  InterpolationKey* key;
  double time;
};

// Middle pivot moved to the end, smaller times gathered at the front, pivot
// put after them. The smaller side is sorted by recursion and the larger one
// by the loop, which bounds the recursion depth by log2 of the key count.
void quickSort(TimedKey* a, int first, int last) {
  while (first < last) {
    std::swap(a[(first + last) / 2], a[last]);
    const double pivot = a[last].time;
    int front = first;
    for (int i = first; i < last; ++i) {
      if (a[i].time < pivot) {
        std::swap(a[i], a[front]);
        ++front;
      }
    }
    std::swap(a[last], a[front]);
    if (front - first < last - front) {
      quickSort(a, first, front - 1);
      first = front + 1;
    } else {
      quickSort(a, front + 1, last);
      last = front - 1;
    }
  }
}

}  // namespace

double evaluateKeyTime(ExpressionAST* time) {
  if (!time) return 0.0;
  if (NumberExpressionAST* n = dynamic_cast<NumberExpressionAST*>(time)) return n->value;
  CalculationVisitor visitor;
  visitor.setTime(0.0);
  visitor.setFlags(0);
  time->accept(visitor);
  Value v;
  visitor.getResult(v);
  return v.getNumber();
}

void sortInterpolationKeys(InterpolateExpressionAST* node) {
  if (!node->first) return;
  Table<TimedKey> keys(0);
  for (InterpolationKey* k = node->first; k; k = k->next) keys.append(TimedKey{k, evaluateKeyTime(k->time)});
  quickSort(keys.data, 0, keys.count - 1);
  node->first = keys[0].key;
  for (int i = 0; i + 1 < keys.count; ++i) keys[i].key->next = keys[i + 1].key;
  keys[keys.count - 1].key->next = nullptr;
  node->last = keys[keys.count - 1].key;
}

void decorateProgram(ProgramAST* program, Parser* parser, Table<PropertyReferenceAST*>* bound) {
  DecorationVisitor visitor;
  visitor.setProgram(program);
  visitor.setParser(parser);
  for (ObjectAST* o = program->firstObject; o; o = o->next) {
    visitor.setObject(o);
    for (PropertyAST* p = o->firstProperty; p; p = p->next) {
      visitor.setProperty(p);
      if (p->expression) p->expression->accept(visitor);
    }
  }
  if (bound) bound->appendTable(visitor.boundReferences());
  visitor.sortKeys();
}

// --- merge ---------------------------------------------------------------------

namespace {

// Property nodes of an object by name, for large objects.
class PropertyLookup {
 public:
  PropertyLookup(ObjectAST* object, int queries) : object_(object), indexed_(false), unnamed_(nullptr) {
    const int64_t work = static_cast<int64_t>(object->countProperties()) * queries;
    if (work <= 4096) return;
    indexed_ = true;
    for (PropertyAST* p = object->firstProperty; p; p = p->next) {
      if (!p->name.ptr()) {
        if (!unnamed_) unnamed_ = p;
      } else {
        index_.insert(p->name.ptr(), p);  // the first of a name stays
      }
    }
  }
  PropertyAST* find(const CharString& name) {
    if (!indexed_) return DecorationVisitor::findPropertyNode(object_, name);
    if (!name.ptr()) return unnamed_;
    auto it = index_.find(name.ptr());
    return it != index_.end() ? *it.value() : nullptr;
  }

 private:
  ObjectAST* object_;
  bool indexed_;
  PropertyAST* unnamed_;
  HashMap<const char*, PropertyAST*, BorrowedStringKey> index_;
};

}  // namespace

void rebindBeforeMerge(ProgramAST* main, ProgramAST* incoming, const Table<PropertyReferenceAST*>& bound) {
  std::unordered_map<const ObjectAST*, ObjectAST*> objects;
  std::unordered_map<const PropertyAST*, PropertyAST*> properties;
  for (ObjectAST* o = incoming->firstObject; o; o = o->next) {
    ObjectAST* m = main->findObject(o->type.text(), o->name.text());
    if (!m || !sameName(m->type, o->type) || !sameName(m->name, o->name)) continue;  // o joins as it is
    objects[o] = m;
    PropertyLookup lookup(m, o->countProperties());
    for (PropertyAST* p = o->firstProperty; p; p = p->next)
      if (PropertyAST* e = lookup.find(p->name)) properties[p] = e;
  }
  if (objects.empty()) return;  // nothing of incoming is released by the merge

  for (int i = 0; i < bound.count; ++i) {
    auto it = properties.find(bound[i]->target);
    if (it != properties.end()) bound[i]->target = it->second;
  }

  for (ObjectAST* o = incoming->firstObject; o; o = o->next) {
    for (PropertyAST* p = o->firstProperty; p; p = p->next) {
      ReferrerRecord* tail = nullptr;
      for (ReferrerRecord* r = p->referrers; r; r = r->next) {
        auto ob = objects.find(r->object);
        if (ob != objects.end()) r->object = ob->second;
        auto pr = properties.find(r->property);
        if (pr != properties.end()) r->property = pr->second;
        tail = r;
      }
      auto survivor = properties.find(p);
      if (tail && survivor != properties.end()) {
        // The newer records go first, as if they had been added last.
        tail->next = survivor->second->referrers;
        survivor->second->referrers = p->referrers;
        p->referrers = nullptr;
      }
    }
  }
}

}  // namespace ZUtils
