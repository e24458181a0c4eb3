#pragma once
// The parser's copyable error record: where an error must outlive the
// operation that found it (the parser's last error, an object's or a
// property's error, the preprocessor's and the grammar's), it is kept here.

#include <string>

#include "base/char_string.h"

namespace ZUtils {

// Where a message quotes the path of a file that could not be read (one that
// is missing, does not open or is not a regular file): the path's first
// character in the message and its length (0: the message quotes none). The
// path stays in the parser's form; a caller shows it in the form this system
// writes paths in (shownMessage).
struct QuotedPath {
  int start = 0;
  int length = 0;
};

// head, path and tail joined; *quoted says where the path stands in it.
CharString quotingPath(const char* head, const char* path, const char* tail, QuotedPath* quoted);

// message with the path it quotes written as the file layer opens it
// (systemPath); message itself when it quotes none.
std::string shownMessage(const CharString& message, const QuotedPath& quoted);

struct ErrorInfo {
  ErrorInfo() : line(0) {}

  // Copies share the strings.
  CharString file;  // source file the error refers to; may be empty
  int line;         // 1-based line in that file; 0 when unknown
  CharString message;
  QuotedPath quotedPath;  // the file path message quotes, if any
};

}  // namespace ZUtils
