#pragma once
// Reporting of failed API calls and of exceptions stopped at the host boundary.
#include <maya/MStatus.h>

namespace ZarnPipe {

// Writes "\nAPI error detected in <file> at line <line>" and the status's own
// description to stderr. The file name is relative to the source root: the
// build maps the root away, so no build-machine path reaches the binary.
void reportApiError(const MStatus& status, const char* file, int line) noexcept;

// Call only inside a catch block: names what was caught, on stderr.
void reportCaughtException(const char* where) noexcept;

}  // namespace ZarnPipe

// Checks a returned status; a failure is reported and execution goes on.
#define ZARN_CHECK_MSTATUS(expr)                                                                                     \
  do {                                                                                                               \
    const MStatus zarnCheckedStatus_ = (expr);                                                                       \
    if (zarnCheckedStatus_ != MStatus::kSuccess) ::ZarnPipe::reportApiError(zarnCheckedStatus_, __FILE__, __LINE__); \
  } while (0)
