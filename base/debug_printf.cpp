#include "base/debug_printf.h"

#include <cstdarg>

#include "base/char_string.h"
#include "platform/debug_output.h"

void debugPrintf(const char* format, ...) {
  if (!format) return;
  char line[512];
  va_list args;
  va_start(args, format);
  ZUtils::safeVsnprintf(line, sizeof(line), format, args);
  va_end(args);
  zplat::outputDebugString(line);
}
