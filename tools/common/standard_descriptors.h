#pragma once
// A tool started with standard input, output or error closed (`<&-`,
// `>&-`) would give that number to the first file it opens: the archive it
// reads, the HDF5 server's cache file, the OBJ it writes, which would then
// take what the tool prints as if it were its output. Each closed one is
// taken first by /dev/null opened for reading, so that no file the tool
// opens takes its place, and a write to it fails as a write to a closed
// descriptor does (EBADF): a tool whose standard output was closed fails
// as any tool whose output did not reach its file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace ztools {

namespace detail {
inline bool g_standardOutputClosed = false;
}  // namespace detail

// Whether standard output was closed when the tool started.
inline bool standardOutputWasClosed() { return detail::g_standardOutputClosed; }

// Takes the closed ones among descriptors 0 to 2; false, said on standard
// error as tool, when one could not be taken (no /dev/null): the tool must
// then open nothing and end (1).
inline bool takeClosedStandardDescriptors(const char* tool) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number, which is fd: those below it are open.
    const int taken = open("/dev/null", O_RDONLY);
    if (taken != fd) {
      if (taken >= 0) close(taken);
      std::fprintf(stderr, "%s: a standard descriptor is closed, and /dev/null cannot take its place\n", tool);
      return false;
    }
    if (fd == STDOUT_FILENO) detail::g_standardOutputClosed = true;
  }
  return true;
}

}  // namespace ztools
