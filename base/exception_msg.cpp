#include "base/exception_msg.h"

#include <cstdarg>
#include <cstring>

#include "base/char_string.h"

namespace ZUtils {

ExceptionMsg::ExceptionMsg(const char* format, ...) {
  message_[0] = 0;
  if (!format) return;
  va_list args;
  va_start(args, format);
  safeVsnprintf(message_, kMessageSize, format, args);
  va_end(args);
}

ExceptionMsg::ExceptionMsg(const ExceptionMsg& other) { std::memcpy(message_, other.message_, kMessageSize); }

ExceptionMsg& ExceptionMsg::operator=(const ExceptionMsg& other) {
  if (this != &other) std::memcpy(message_, other.message_, kMessageSize);
  return *this;
}

ExceptionMsg::~ExceptionMsg() {}

const char* ExceptionMsg::getMessage() const { return message_; }

}  // namespace ZUtils
