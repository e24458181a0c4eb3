#pragma once
// Writing a value back into a parsed scene: a property's expression is
// replaced by a literal that evaluates to the value.

#include "parser/ast.h"

namespace ZUtils {

// Releases the property's expression and builds a literal of the value.
// Returns 1 when one was built; 0 for kinds without a literal form (none,
// lists, strings, objects, runtime values), which leave the property without
// an expression (it then evaluates to the empty value). Vectors pass through
// float precision; transform offsets keep their doubles.
int setPropertyValue(PropertyAST& property, const Value& value);

}  // namespace ZUtils
