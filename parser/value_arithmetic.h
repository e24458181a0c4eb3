#pragma once
// The four binary operators and the unary minus of the scene language over
// evaluated values. Which pairs of kinds an operator takes, the kind of the
// result and the precision of each formula are fixed: scripts rely on float
// rounding of vectors and colours, and on double precision for numbers and
// transform offsets. A pair outside an operator's table raises
// InvalidOpException ("Unable to multiply." and so on); arithmetic itself
// never fails (IEEE infinities and NaNs).

#include "parser/value.h"

namespace ZUtils {

// Token codes of the operators as the lexer gives them.
enum OperatorCode { OP_PLUS = 13, OP_MINUS = 14, OP_DIVIDE = 15, OP_MULTIPLY = 16 };

// result must not be one of the operands.
void multiplyValues(Value& result, const Value& left, const Value& right);
void sumValues(Value& result, const Value& left, const Value& right);
void subtractValues(Value& result, const Value& left, const Value& right);
void divideValues(Value& result, const Value& left, const Value& right);

// Dispatches on the operator code; an unknown code gives the empty value.
void applyOperator(Value& result, int op, const Value& left, const Value& right);

// Unary minus, in place. Kinds without a sign (strings, lists, objects...)
// are left as they are; matrices and acolors negate every element.
void negateValue(Value& v);

}  // namespace ZUtils
