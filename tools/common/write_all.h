#pragma once
// A whole buffer written to a descriptor: a write a signal interrupts before
// it wrote anything (EINTR) is made again, and a short write goes on from
// where it stopped.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace ztools {

// The bytes written: size, or fewer when a write failed, with errno saying
// why (EIO where the file took nothing and said nothing).
inline size_t writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace ztools
