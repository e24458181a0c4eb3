#include "parser/calculation_visitor.h"

#include <cmath>

#include "base/math/float_rounding.h"
#include "base/math/transform_interpolation.h"
#include "parser/encoded_lists.h"
#include "parser/exceptions.h"
#include "parser/noise.h"
#include "parser/parser_interfaces.h"

// The visits recurse once per level of nesting, so their frames are kept
// small: the work on values (with its temporaries) happens in functions of
// its own, which are never folded into the recursive frames.
#if defined(_MSC_VER)
#define ZARN_OUT_OF_LINE __declspec(noinline)
#else
#define ZARN_OUT_OF_LINE __attribute__((noinline))
#endif

namespace ZUtils {

namespace {

[[noreturn]] void fail(const char* message) { throw InvalidOpException(CharString(message)); }

[[noreturn]] void failCircular(const PropertyAST* p) {
  char text[512];
  safeSnprintf(text, sizeof text, "Circular reference: property \"%s\" depends on its own value.",
               p ? p->name.text() : "");
  throw InvalidOpException(CharString(text));
}

[[noreturn]] void failCircularElement() { fail("Circular reference: an indexed element depends on its own value."); }

[[noreturn]] void failNestedTooDeeply() { fail("Expression nests too deeply to be evaluated."); }

// A chain of references longer than the bound that does not come back to
// itself: too deep, not circular.
[[noreturn]] void failTooDeep() {
  char text[128];
  safeSnprintf(text, sizeof text, "References nest more than %d levels deep.", CalculationVisitor::kMaxNesting);
  throw InvalidOpException(CharString(text));
}

// One step of an element selection: through a property reference to the
// referenced expression, or through a negation to its operand (whose
// elements a negation's are). Null when e is neither, or leads nowhere.
ExpressionAST* selectionStep(ExpressionAST* e) {
  if (PropertyReferenceAST* r = dynamic_cast<PropertyReferenceAST*>(e))
    return r->target ? r->target->expression : nullptr;
  if (NegatedExpressionAST* n = dynamic_cast<NegatedExpressionAST*>(e)) return n->operand;
  return nullptr;
}

// The selection steps from e ran past the bound: whether they come back to
// where they were (then a referenced property on the way is named) or only
// go on too long. Two walkers at single and double pace meet exactly when
// the steps run in a circle; the scene is finite, so this ends.
[[noreturn]] void failLongSelection(ExpressionAST* e) {
  ExpressionAST* slow = e;
  ExpressionAST* fast = e;
  for (;;) {
    for (int i = 0; i < 2; ++i) {
      fast = selectionStep(fast);
      if (!fast) failTooDeep();
    }
    slow = selectionStep(slow);
    if (slow == fast) break;
  }
  for (ExpressionAST* x = selectionStep(slow);; x = selectionStep(x)) {
    if (PropertyReferenceAST* r = dynamic_cast<PropertyReferenceAST*>(x)) failCircular(r->target);
    if (x == slow) failCircularElement();  // a circle of negations alone cannot be built
  }
}

// The element an index selects, following property references and
// negations without recursion, so that references that lead back to
// themselves end in an error.
ExpressionAST* selectElement(ExpressionAST* e, int index) {
  ExpressionAST* start = e;
  for (int steps = 0; steps < CalculationVisitor::kMaxNesting; ++steps) {
    if (!e) throw NotIndexableException();
    ExpressionAST* next = selectionStep(e);
    if (!next) {
      if (dynamic_cast<PropertyReferenceAST*>(e) || dynamic_cast<NegatedExpressionAST*>(e))
        throw NotIndexableException();
      return e->getElement(index);
    }
    e = next;
  }
  failLongSelection(start);
}

bool holdsFixedOnly(const Value& v) {
  return !v.str.ptr() && !v.runtime.object && !v.runtime.name.ptr() && !v.object && !v.objectID && !v.list.data &&
         !v.intList.data && !v.floatList.data && !v.vectorList.data && !v.colorList.data && !v.stringList.data &&
         !v.sourceDirectory.ptr() && !v.list.counter && !v.intList.counter && !v.floatList.counter &&
         !v.vectorList.counter && !v.colorList.counter && !v.stringList.counter;
}

// The two values on top of the stack replaced by op applied to them.
ZARN_OUT_OF_LINE void applyToTop(std::vector<Value>& stack, int op) {
  Value result;
  applyOperator(result, op, stack[stack.size() - 2], stack.back());
  stack.pop_back();
  stack.back() = result;
}

int builtinArgumentCount(int id) { return id <= 3 ? 0 : (id <= 9 ? 1 : 2); }

// The arguments of call (from base up) replaced by its result.
ZARN_OUT_OF_LINE void builtinResult(std::vector<Value>& stack, size_t base, const BuiltinFunctionAST& call,
                                    double time) {
  const int id = call.functionId;
  const int needed = builtinArgumentCount(id);
  const Value* a = needed ? &stack[base] : nullptr;

  auto numberOf = [&](int i, const char* message) {
    if (a[i].getType() == VALUE_NONE) fail(message);
    return a[i].getNumber();
  };

  double number = 0;
  bool isVector = false;
  TracePoint vector(0, 0, 0);
  switch (id) {
    case 1: number = time; break;
    case 2: number = call.randomValue; break;
    case 3: number = static_cast<double>(3.1415927f); break;
    case 4: {
      const double x = numberOf(0, "Function argument for sqr() expected to evaluate to a number.");
      number = x * x;
      break;
    }
    case 5: number = std::sqrt(numberOf(0, "Function argument for sqrt() expected to evaluate to a number.")); break;
    case 6: number = std::sin(numberOf(0, "Function argument for sin() expected to evaluate to a number.")); break;
    case 7: number = std::cos(numberOf(0, "Function argument for cos() expected to evaluate to a number.")); break;
    case 8: {
      const Vector v = a[0].getVector();
      number = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      break;
    }
    case 9: number = gradientNoise(a[0].getVector()); break;
    case 10: {
      const double y = numberOf(1, "Second function argument for pow() expected to evaluate to a number.");
      const double x = numberOf(0, "First function argument for pow() expected to evaluate to a number.");
      number = std::pow(x, y);
      break;
    }
    case 11: {
      const Vector p = a[0].getVector(), q = a[1].getVector();
      const double ax = p.x, ay = p.y, az = p.z, bx = q.x, by = q.y, bz = q.z;
      isVector = true;
      vector =
          TracePoint(roundToFloat(ay * bz - by * az), roundToFloat(az * bx - bz * ax), roundToFloat(ax * by - bx * ay));
      break;
    }
    case 12: {
      const double b = numberOf(1, "Second function argument for uniform() expected to evaluate to a number.");
      const double x = numberOf(0, "First function argument for uniform() expected to evaluate to a number.");
      const double u = call.randomValue;
      number = x * (1 - u) + b * u;
      break;
    }
  }
  // The first argument's place takes the result when it holds nothing that
  // a reader going by another kind could find (a list, a string, an object).
  if (needed == 0) {
    stack.emplace_back();
  } else {
    stack.resize(base + 1);
    if (!holdsFixedOnly(stack.back())) stack.back() = Value();
  }
  if (isVector)
    stack.back().setVector(vector);
  else
    stack.back().setNumber(number);
}

// The two key values on top of the stack replaced by their blend at frac.
ZARN_OUT_OF_LINE void blendTop(std::vector<Value>& stack, double frac) {
  const size_t top = stack.size();
  const Value& a = stack[top - 2];
  const Value& b = stack[top - 1];
  Value result;
  switch (a.getType()) {
    case VALUE_VECTOR_LIST: {
      // Lists of another kind or length hold at the earlier key.
      if (b.getType() != VALUE_VECTOR_LIST || a.vectorList.count != b.vectorList.count) {
        result = a;
        break;
      }
      const float wa = static_cast<float>(1 - frac), wb = static_cast<float>(frac);
      RefArray<Vector> out;
      out.allocate(a.vectorList.count);
      const Vector* pa = a.vectorList.data;
      const Vector* pb = b.vectorList.data;
      for (int j = 0; j < out.count; ++j)
        out[j] = Vector(pa[j].x * wa + pb[j].x * wb, pa[j].y * wa + pb[j].y * wb, pa[j].z * wa + pb[j].z * wb);
      result.setVectorList(out);
      break;
    }
    case VALUE_TRANSFORM: {
      if (b.getType() != VALUE_TRANSFORM) {
        result = a;
        break;
      }
      const Transform ta(a.getTransform()), tb(b.getTransform());
      result.setTransform(TraceTransform(interpolateTransform(ta, tb, frac)));
      break;
    }
    default: {
      const Value wa(1 - frac), wb(frac);
      Value r1, r2;
      try {
        multiplyValues(r1, wa, a);
        multiplyValues(r2, wb, b);
      } catch (const InvalidOpException&) {
        result = a;  // kinds that do not scale hold at the earlier key
        break;
      }
      sumValues(result, r2, r1);
      break;
    }
  }
  stack.pop_back();
  stack.back() = result;
}

// An evaluation error unless the value on top of the stack has a kind.
void requireValue(const std::vector<Value>& stack, const char* message) {
  if (stack.back().getType() == VALUE_NONE) fail(message);
}

// The three component values on top of the stack replaced by their vector
// (or color).
ZARN_OUT_OF_LINE void vectorFromTop(std::vector<Value>& stack, bool color) {
  const size_t base = stack.size() - 3;
  const double x = stack[base].getNumber(), y = stack[base + 1].getNumber(), z = stack[base + 2].getNumber();
  stack.resize(base);
  if (color)
    stack.emplace_back().setColor(Color(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
  else
    stack.emplace_back().setVector(TracePoint(x, y, z));
}

// The four component values on top of the stack replaced by their color
// with alpha.
ZARN_OUT_OF_LINE void acolorFromTop(std::vector<Value>& stack) {
  const size_t base = stack.size() - 4;
  float c[4];
  for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(stack[base + static_cast<size_t>(i)].getNumber());
  stack.resize(base);
  stack.emplace_back().setAColor(AColor(c[0], c[1], c[2], c[3]));
}

// The three column values on top of the stack replaced by their matrix.
ZARN_OUT_OF_LINE void matrixFromTop(std::vector<Value>& stack) {
  const size_t base = stack.size() - 3;
  const Matrix m(stack[base].getVector(), stack[base + 1].getVector(), stack[base + 2].getVector());
  stack.resize(base);
  stack.emplace_back().setMatrix(m);
}

// The matrix and offset values on top of the stack replaced by their transform.
ZARN_OUT_OF_LINE void transformFromTop(std::vector<Value>& stack) {
  const size_t base = stack.size() - 2;
  const TraceTransform t(stack[base].getMatrix(), stack[base + 1].getVectorD());
  stack.resize(base);
  stack.emplace_back().setTransform(t);
}

const char* const kIndexMessage = "Array indexer expected to evaluate to a number.";
const char* const kKeyMessage = "Keys in interpolate expression must be numbers.";
const char* const kNaNTimeMessage = "Interpolation time is not a number";

}  // namespace

// One level of nested evaluation for the time it runs. Every level counts
// against the total depth; a step through a reference or into a selected
// element also counts as reference nesting, and the property followed (or
// the indexed expression whose element is taken) counts as being evaluated,
// so that coming back to it is reported: evaluation does not depend on
// anything but the time and the flags, so coming back would repeat itself
// for ever.
class CalculationVisitor::Nesting {
 public:
  // A child evaluation.
  explicit Nesting(CalculationVisitor& v) : v_(v), reference_(false) {
    if (v.depth_ >= kMaxDepth) failNestedTooDeeply();
    ++v.depth_;
  }
  // A step through a reference to p.
  Nesting(CalculationVisitor& v, const PropertyAST* p) : Nesting(v, p, p) {}
  // A step into the element that the indexed expression a selects.
  Nesting(CalculationVisitor& v, const ArrayExpressionAST* a) : Nesting(v, a, nullptr) {}
  ~Nesting() {
    --v_.depth_;
    if (!reference_) return;
    --v_.nesting_;
    --v_.activeCount_;
    if (v_.activeCount_ >= kInlineActive) v_.overflow_.pop_back();
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  // node: what becomes active; property: node as a property, or null.
  Nesting(CalculationVisitor& v, const void* node, const PropertyAST* property) : v_(v), reference_(true) {
    if (v.depth_ >= kMaxDepth) failNestedTooDeeply();
    const int inlineCount = v.activeCount_ < kInlineActive ? v.activeCount_ : kInlineActive;
    bool again = false;
    for (int i = 0; i < inlineCount && !again; ++i) again = v.active_[i] == node;
    for (size_t i = 0; i < v.overflow_.size() && !again; ++i) again = v.overflow_[i] == node;
    if (again) {
      if (property) failCircular(property);
      failCircularElement();
    }
    if (v.nesting_ >= kMaxNesting) failTooDeep();
    if (v.activeCount_ < kInlineActive)
      v.active_[v.activeCount_] = node;
    else
      v.overflow_.push_back(node);
    ++v.activeCount_;
    ++v.nesting_;
    ++v.depth_;
  }

  CalculationVisitor& v_;
  bool reference_;
};

CalculationVisitor::CalculationVisitor() : time_(0.0), flags_(0), active_{}, activeCount_(0), nesting_(0), depth_(0) {
  // Most evaluations hold a few values at a time; a visitor is made for
  // every evaluation, so it starts small.
  stack_.reserve(4);
}

void CalculationVisitor::evaluateChild(ExpressionAST* e) {
  if (!e) {
    pushNew();
    return;
  }
  Nesting level(*this);
  e->accept(*this);
}

CalculationVisitor::~CalculationVisitor() {}

void CalculationVisitor::getResult(Value& out) const {
  if (stack_.empty())
    out = Value();
  else
    out = stack_.back();
}

void CalculationVisitor::evaluate(PropertyAST& property, Value& result) {
  Nesting nesting(*this, &property);
  if (!property.expression) {
    result = Value();
    return;
  }
  property.expression->accept(*this);
  getResult(result);
}

float CalculationVisitor::noise(const Vector& p) { return gradientNoise(p); }

void CalculationVisitor::visitBinary(BinaryExpressionAST* node) {
  evaluateChild(node->left);
  evaluateChild(node->right);
  const size_t n = stack_.size();
  Value& left = stack_[n - 2];
  const Value& right = stack_[n - 1];
  if (left.getType() == VALUE_NUMBER && right.getType() == VALUE_NUMBER && node->op >= OP_PLUS &&
      node->op <= OP_MULTIPLY) {
    // The common case, in place: number and number.
    const double a = left.getNumber(), b = right.getNumber();
    double r;
    switch (node->op) {
      case OP_PLUS: r = a + b; break;
      case OP_MINUS: r = a - b; break;
      case OP_DIVIDE: r = a / b; break;
      default: r = a * b; break;
    }
    left.setNumber(r);
    stack_.pop_back();
    return;
  }
  applyToTop(stack_, node->op);
}

void CalculationVisitor::visitNumber(NumberExpressionAST* node) { pushNew().setNumber(node->value); }

void CalculationVisitor::visitBuiltinFunction(BuiltinFunctionAST* node) {
  const int id = node ? node->functionId : 0;
  if (id < 1 || id > 12) {
    pushNew();  // the grammar builds no such call; keep one value per node
    return;
  }
  const int needed = builtinArgumentCount(id);
  const size_t base = stack_.size();
  for (int i = 0; i < needed; ++i) evaluateChild(i < node->argCount ? node->args[i] : nullptr);
  builtinResult(stack_, base, *node, time_);
}

void CalculationVisitor::visitList(ListExpressionAST* node) {
  RefArray<Value> items;
  items.allocate(node->itemCount);
  int i = 0;
  for (ListExpressionItem* item = node->first; item && i < node->itemCount; item = item->next, ++i) {
    evaluateChild(item->expression);
    items[i] = stack_.back();
    stack_.pop_back();
  }
  pushNew().setList(items);
}

void CalculationVisitor::visitPropertyReference(PropertyReferenceAST* node) {
  PropertyAST* target = node->target;
  // An unresolved reference, or a property whose expression was taken away,
  // has no value to give.
  if (!target || !target->expression) {
    pushNew();
    return;
  }
  Nesting nesting(*this, target);
  target->expression->accept(*this);
}

void CalculationVisitor::visitArray(ArrayExpressionAST* node) {
  ExpressionAST* current = node->base;
  for (int i = 0; i < node->indexes.count; ++i) {
    evaluateChild(node->indexes[i]);
    const Value& v = stack_.back();
    const bool empty = v.getType() == VALUE_NONE;
    const double d = v.getNumber();
    stack_.pop_back();
    if (empty || std::isnan(d)) fail(kIndexMessage);
    // Beyond the int range no expression has such an element.
    if (!(d > -2147483649.0 && d < 2147483648.0)) throw NotIndexableException();
    current = selectElement(current, static_cast<int>(d));
  }
  Nesting nesting(*this, node);
  evaluateChild(current);
}

void CalculationVisitor::visitInterpolate(InterpolateExpressionAST* node) {
  // Every key time is evaluated afresh, in key order; the first segment that
  // holds t is noted on the way, so that no times need to be kept. Keys
  // normally stand sorted, but the search does not depend on it: with numbers
  // only, some segment always holds t.
  const double t = time_;
  InterpolationKey* last = nullptr;
  InterpolationKey* segment = nullptr;  // the key that starts it
  double firstTime = 0, lastTime = 0, segmentStart = 0, segmentEnd = 0;
  int n = 0;
  for (InterpolationKey* k = node->first; k && n < node->keyCount; k = k->next, ++n) {
    evaluateChild(k->time);
    requireValue(stack_, kKeyMessage);
    const double kt = stack_.back().getNumber();
    stack_.pop_back();
    if (std::isnan(kt)) fail(kNaNTimeMessage);
    if (n == 0) {
      firstTime = kt;
    } else if (!segment && lastTime <= t && t < kt) {
      segment = last;
      segmentStart = lastTime;
      segmentEnd = kt;
    }
    lastTime = kt;
    last = k;
  }
  if (n == 0) fail("Interpolate expression has no keys.");
  if (n == 1) {
    evaluateChild(node->first->value);
    return;
  }
  if (std::isnan(t)) fail(kNaNTimeMessage);
  if (firstTime >= t) {
    evaluateChild(node->first->value);
    return;
  }
  if (t >= lastTime) {
    evaluateChild(last->value);
    return;
  }
  if (!segment) fail(kNaNTimeMessage);
  const double frac = (t - segmentStart) / (segmentEnd - segmentStart);
  evaluateChild(segment->value);
  if (flags_) return;
  evaluateChild(segment->next->value);
  blendTop(stack_, frac);
}

void CalculationVisitor::visitNegated(NegatedExpressionAST* node) {
  evaluateChild(node->operand);
  negateValue(stack_.back());
}

void CalculationVisitor::visitVector(VectorExpressionAST* node) {
  const bool color = node->valueKind == VALUE_COLOR;
  const char* message = color ? "Color expected to contain numbers only" : "Vector expected to contain numbers only";
  evaluateChild(node->x);
  requireValue(stack_, message);
  evaluateChild(node->y);
  requireValue(stack_, message);
  evaluateChild(node->z);
  requireValue(stack_, message);
  vectorFromTop(stack_, color);
}

void CalculationVisitor::visitMatrix(MatrixExpressionAST* node) {
  for (ExpressionAST* column : node->columns) evaluateChild(column);
  matrixFromTop(stack_);
}

void CalculationVisitor::visitAColor(AColorExpressionAST* node) {
  const char* message = "AColor expected to contain numbers only";
  evaluateChild(node->r);
  requireValue(stack_, message);
  evaluateChild(node->g);
  requireValue(stack_, message);
  evaluateChild(node->b);
  requireValue(stack_, message);
  evaluateChild(node->alpha);
  requireValue(stack_, message);
  acolorFromTop(stack_);
}

void CalculationVisitor::visitTransform(TransformExpressionAST* node) {
  evaluateChild(node->matrix);
  evaluateChild(node->offset);
  transformFromTop(stack_);
}

void CalculationVisitor::visitTransformHex(TransformHexExpressionAST* node) {
  TraceTransform t;
  readTransformHex(*node, t);
  pushNew().setTransform(t);
}

void CalculationVisitor::visitString(StringExpressionAST* node) {
  // The value gets strings of its own, not shares of the node's.
  const CharString& text = getStringText(*node);
  const char* p = text.ptr();
  CharString copy = p ? CharString(p) : CharString();
  const char* d = node->directory.ptr();
  const CharString directory = d ? CharString(d) : CharString();
  Value& v = pushNew();
  v.setString(copy);
  v.setListSource(directory);
}

void CalculationVisitor::visitObjectReference(ObjectReferenceAST* node) {
  Object* o = node->resolver ? node->resolver->findObject(node->objectName.ptr()) : nullptr;
  pushNew().setObject(o);
}

void CalculationVisitor::visitListVector(ListTypeExpressionAST<Vector>* node) {
  RefArray<Vector> values;
  getListValues(*node, values);
  pushNew().setVectorList(values);
}

void CalculationVisitor::visitListInt(ListTypeExpressionAST<int>* node) {
  RefArray<int> values;
  getListValues(*node, values);
  pushNew().setIntList(values);
}

void CalculationVisitor::visitListColor(ListTypeExpressionAST<Color>* node) {
  RefArray<Color> values;
  getListValues(*node, values);
  pushNew().setColorList(values);
}

void CalculationVisitor::visitListFloat(ListTypeExpressionAST<float>* node) {
  RefArray<float> values;
  getListValues(*node, values);
  pushNew().setFloatList(values);
}

void CalculationVisitor::visitListString(ListTypeExpressionAST<CharString>* node) {
  RefArray<CharString> values;
  getListValues(*node, values);
  const char* d = node->directory.ptr();
  const CharString directory = d ? CharString(d) : CharString();
  Value& v = pushNew();
  v.setStringList(values);
  v.setListSource(directory);
}

void CalculationVisitor::visitRuntimeValue(RuntimeValueAST* node) {
  Object* o = node->resolver ? node->resolver->findObject(node->objectName.ptr()) : nullptr;
  pushNew().setRuntimeValue(RuntimeValue(o, node->valueName));
}

void CalculationVisitor::visitObjectID(ObjectIDExpressionAST* node) { pushNew().setObjectID(node->id); }

}  // namespace ZUtils
