#include "images/open_with_retry.h"

#include <cerrno>
#include <string>

#include "platform/file.h"
#include "platform/ticks.h"

namespace {
// The target's "invalid name" error: such a name never becomes valid.
constexpr uint32_t kErrorInvalidName = 123;
constexpr int kAttempts = 10;
}  // namespace

uint32_t imageOpenRetryDelayMs(uint32_t ticks) { return (5000000u - 4700u * (ticks % 1000u)) / 1000u; }

void sleepBeforeImageOpenRetry() { zplat::sleepMs(imageOpenRetryDelayMs(zplat::getTickCount())); }

const char* refuseNotAFile(const char* path) {
  int err = 0;
  const char* why = notAFileReason(path, &err);
  if (!why) return nullptr;
  zplat::setLastError(zplat::win32ErrorFromErrno(err, path));
  errno = err;
  return why;
}

namespace {

// Up to ten attempts of open, which answers `failed` with errno set where
// it cannot open the file.
template <class Handle, class Open>
Handle openWithRetry(const char* path, Handle failed, Open open) {
  if (refuseNotAFile(path)) return failed;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Cleared first: a value left over from earlier must not pass for the
    // retryable error.
    errno = 0;
    const Handle opened = open();
    if (opened != failed) return opened;
    const int err = errno;
    zplat::setLastError(zplat::win32ErrorFromErrno(err, path));
    if (err != EINVAL || zplat::getLastError() == kErrorInvalidName) return failed;
    sleepBeforeImageOpenRetry();
    errno = err;
  }
  return failed;
}

}  // namespace

FILE* openFileWithRetry(const char* path, const char* mode) {
  return openWithRetry<FILE*>(path, nullptr, [&] { return zplat::openFile(path, mode); });
}

int openDescriptorWithRetry(const char* path) {
  return openWithRetry<int>(path, -1, [&] { return zplat::openDescriptorForReading(path); });
}
