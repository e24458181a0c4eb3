// Loaded into a zarnhost run by the tests (LD_PRELOAD) to make its file
// system one without unnamed files, as a FUSE or network file system is:
// an open with O_TMPFILE fails with EOPNOTSUPP, every other open is made
// as the C library would make it. The tools themselves know nothing of it.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

static int openAt(int dir, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return (int)syscall(SYS_openat, dir, path, flags, mode);
}

static mode_t modeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return openAt(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return openAt(dir, path, flags, mode);
}

int __openat_2(int dir, const char* path, int flags) { return openAt(dir, path, flags, 0); }
int __openat64_2(int dir, const char* path, int flags) { return openAt(dir, path, flags, 0); }
