#include "parser/exceptions.h"

namespace ZUtils {

// Anchors the vtable (and the type information the catch clauses match) here.
Exception::~Exception() {}

}  // namespace ZUtils
