#pragma once
// The builtin functions of the scene language, looked up by name: the grammar
// learns a call's id and argument count here, the evaluator computes by id.

namespace ZUtils {

struct BuiltinFunction {
  const char* name;
  int id;
  int argCount;
};

extern const BuiltinFunction builtinFunctionTable[];
extern const int builtinFunctionCount;

// The id of the function called name (first match in table order), 0 when
// there is none; *argCount (when given) receives its argument count.
int findBuiltinFunction(const char* name, int* argCount = nullptr);

}  // namespace ZUtils
