#pragma once
// The parser's copyable error record: where an error must outlive the
// operation that found it (the parser's last error, an object's or a
// property's error, the preprocessor's and the grammar's), it is kept here.

#include "base/char_string.h"

namespace ZUtils {

struct ErrorInfo {
  ErrorInfo() : line(0) {}

  // Copies share the strings.
  CharString file;  // source file the error refers to; may be empty
  int line;         // 1-based line in that file; 0 when unknown
  CharString message;
};

}  // namespace ZUtils
