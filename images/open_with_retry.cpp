#include "images/open_with_retry.h"

#include <cerrno>

#include "platform/file.h"
#include "platform/ticks.h"

namespace {
// The target's "invalid name" error: such a name never becomes valid.
constexpr uint32_t kErrorInvalidName = 123;
constexpr int kAttempts = 10;
}  // namespace

uint32_t imageOpenRetryDelayMs(uint32_t ticks) { return (5000000u - 4700u * (ticks % 1000u)) / 1000u; }

void sleepBeforeImageOpenRetry() { zplat::sleepMs(imageOpenRetryDelayMs(zplat::getTickCount())); }

FILE* openFileWithRetry(const char* path, const char* mode) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    FILE* f = zplat::openFile(path, mode);
    if (f) return f;
    const int err = errno;
    zplat::setLastError(zplat::win32ErrorFromErrno(err, path));
    if (err != EINVAL || zplat::getLastError() == kErrorInvalidName) return nullptr;
    sleepBeforeImageOpenRetry();
    errno = err;
  }
  return nullptr;
}
