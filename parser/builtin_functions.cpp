/*
 * Holds the scene language's builtin functions and finds one by exact name with a linear scan of
 * the table.
 */
#include "parser/builtin_functions.h"

#include <cstring>

namespace ZUtils {

// Ids need not be unique: "pow2" and "sqr" both map to id 4, so both names reach one computation.
const BuiltinFunction builtinFunctionTable[] = {
    {"time", 1, 0}, {"random", 2, 0}, {"pi", 3, 0},       {"pow2", 4, 1},   {"sqr", 4, 1},
    {"sqrt", 5, 1}, {"sin", 6, 1},    {"cos", 7, 1},      {"length", 8, 1}, {"noise", 9, 1},
    {"pow", 10, 2}, {"cross", 11, 2}, {"uniform", 12, 2},
};

const int builtinFunctionCount = sizeof(builtinFunctionTable) / sizeof(builtinFunctionTable[0]);

int findBuiltinFunction(const char* name, int* argCount) {
  if (!name) return 0;
  for (int i = 0; i < builtinFunctionCount; ++i) {
    if (std::strcmp(name, builtinFunctionTable[i].name) == 0) {
      if (argCount) *argCount = builtinFunctionTable[i].argCount;
      return builtinFunctionTable[i].id;
    }
  }
  // An unknown or null name returns 0 and leaves *argCount unchanged.
  return 0;
}

}  // namespace ZUtils
