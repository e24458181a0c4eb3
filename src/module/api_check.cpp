#include "src/module/api_check.h"

#include <cstdio>
#include <exception>

namespace ZarnPipe {

void reportApiError(const MStatus& status, const char* file, int line) noexcept {
  std::fprintf(stderr, "\nAPI error detected in %s at line %d\n", file ? file : "?", line);
  std::fflush(stderr);
  status.perror("");
}

void reportCaughtException(const char* where) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: unexpected exception: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected exception\n", where);
  }
  std::fflush(stderr);
}

}  // namespace ZarnPipe
