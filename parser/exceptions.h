#pragma once
// The parser's exception family. Thrown by value, caught by reference; each
// carries one shared message. None escapes the parser's public operations:
// they report by int status and an ErrorInfo instead.

#include "base/char_string.h"
#include "parser/error_info.h"

namespace ZUtils {

class Exception {
 public:
  explicit Exception(const CharString& message) : message_(message) {}
  virtual ~Exception();

  const CharString& getMessage() const { return message_; }
  // Never null: "" when the message is empty.
  const char* what() const { return message_.text(); }

 protected:
  Exception() {}

 private:
  CharString message_;
};

// A file cannot be found, opened or read, or a preprocessor directive is bad.
class InvalidSourceFile : public Exception {
 public:
  explicit InvalidSourceFile(const CharString& message, const QuotedPath& quoted = QuotedPath())
      : Exception(message), quoted_(quoted) {}
  // The path of the file that could not be read, where the message quotes one.
  const QuotedPath& quotedPath() const { return quoted_; }

 private:
  QuotedPath quoted_;
};

// Raised by the grammar; the first one ends the parse.
class InvalidSyntaxException : public Exception {
 public:
  explicit InvalidSyntaxException(const CharString& message) : Exception(message) {}
};

// An operation of the expression language on operands it does not take.
class InvalidOpException : public Exception {
 public:
  explicit InvalidOpException(const CharString& message) : Exception(message) {}
};

// An element was asked of an expression that has none; carries no message.
class NotIndexableException : public Exception {
 public:
  NotIndexableException() {}
};

// An object or property reference that cannot be resolved.
class BadRefException : public Exception {
 public:
  explicit BadRefException(const CharString& message) : Exception(message) {}
};

}  // namespace ZUtils
