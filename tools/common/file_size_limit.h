#pragma once
// A write past the file size limit (ulimit -f) ends a process by SIGXFSZ,
// at that signal's default, before the tool can say which file it was
// writing or drop what it began. Ignored, the write fails with EFBIG ("File
// too large"), which each tool reports as it reports any failed write.
#include <csignal>

namespace ztools {

inline void failWritesPastTheFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace ztools
