#include "images/open_with_retry.h"

#include <sys/stat.h>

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

namespace {
const char kFolder[] = "it is a folder, not a file";
const char kNotRegular[] = "it is not a regular file";
}  // namespace

const char* notAFileReason(const char* path) {
  struct stat st;
  if (!path || stat(zplat::nativePath(path).c_str(), &st) != 0) return nullptr;
  if (S_ISDIR(st.st_mode)) return kFolder;
  return S_ISREG(st.st_mode) ? nullptr : kNotRegular;
}

const char* refuseNotAFile(const char* path) {
  const char* why = notAFileReason(path);
  if (!why) return nullptr;
  const int err = why == kFolder ? EISDIR : EINVAL;
  zplat::setLastError(zplat::win32ErrorFromErrno(err, path));
  errno = err;
  return why;
}

FILE* openFileWithRetry(const char* path, const char* mode) {
  if (refuseNotAFile(path)) return nullptr;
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
