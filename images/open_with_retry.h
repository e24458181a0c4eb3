#pragma once
// Opening an image file with retries. A failed open is tried again only when
// the runtime reports an invalid argument (errno 22) that is not a bad file
// name: on the target system that is how a file still held by another
// process's writer shows itself. Each retry first waits 304 to 5000 ms.

#include <cstdint>
#include <cstdio>

#include "images/image_errors.h"

// Up to ten fopen attempts; null when the file cannot be opened, or is not
// a regular file (notAFileReason, with errno EISDIR for a folder, EINVAL for
// the rest). Failures set the platform's last error from errno, as the
// target's runtime does.
FILE* openFileWithRetry(const char* path, const char* mode);

// The same for a library that takes the runtime's descriptor of a file
// open for reading: the descriptor, or -1.
int openDescriptorWithRetry(const char* path);

// Refuses path as openFileWithRetry does where it is not a regular file:
// the reason, with errno and the platform's last error set, or null.
const char* refuseNotAFile(const char* path);

// The wait before a retry for a tick count t: (5000000 - 4700 * (t mod 1000)) / 1000 ms.
uint32_t imageOpenRetryDelayMs(uint32_t ticks);

// Sleeps for the retry wait of the current tick count.
void sleepBeforeImageOpenRetry();

// Opens path for reading as above, hands the file to read and closes it:
// the open error when it cannot be opened, else what read returns, with
// the file named in its record.
template <class Read>
ErrorChain readImageFile(const char* path, Read&& read) {
  FILE* file = openFileWithRetry(path, "rb");
  if (!file) return makeOpenError(path);
  ErrorChain result = read(file);
  std::fclose(file);
  return withFileNamed(path, result);
}
