#include "base/system_error.h"

#include <string.h>

namespace ZUtils {

namespace {

// strerror_r answers in either of two forms, by the C library.
[[maybe_unused]] const char* chosen(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* chosen(const char* result, const char*) { return result; }

}  // namespace

std::string systemErrorText(int err) {
  char buffer[256] = {};
  const char* text = chosen(strerror_r(err, buffer, sizeof buffer), buffer);
  return text && *text ? text : "an unknown error";
}

}  // namespace ZUtils
