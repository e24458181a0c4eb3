#pragma once
// The base library's exception: a printf-formatted message of at most 1023
// characters, held in the object itself. Thrown and caught by value.

namespace ZUtils {

class ExceptionMsg {
 public:
  static const int kMessageSize = 1024;

  // Formats the message; a longer text is cut to its first 1023 characters.
  explicit ExceptionMsg(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ExceptionMsg(const ExceptionMsg& other);
  ExceptionMsg& operator=(const ExceptionMsg& other);
  virtual ~ExceptionMsg();

  virtual const char* getMessage() const;

 private:
  char message_[kMessageSize];
};

}  // namespace ZUtils
