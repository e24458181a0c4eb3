#pragma once

namespace zprobe {

// A global of the library both the program and the module link: each has
// its own copy, instrumented.
extern int gTable[8];

// Sums a heap copy of gTable: instrumented loads, stores and arithmetic.
int sumTable();

}  // namespace zprobe
