#pragma once
// Input files that benchmarks generate for themselves. A file the user names
// is only ever read; a generated file is written to a file of the process's
// own and never replaces one it did not write.

#include <cstdint>
#include <functional>
#include <string>

namespace ztest {

// Removes, at exit, files (and then emptied folders) the process made for its
// own use only, in the order given.
void removeAtExit(const std::string& path);

// A new, empty file of this process's own: base plus a unique tail. "" when
// none can be made.
std::string newOwnedFile(const std::string& base);

// Writes the file at the path; answers its size, or <= 0 on failure.
using GenerateInput = std::function<int64_t(const std::string& path)>;

// The input a benchmark runs on: the file named by the variable envName when
// it is set (the user's: read as it is, never written); else the benchmark's
// own copy at cachePath when one is there (it starts with header and holds
// at least minSize bytes); else a copy generated anew. A new copy is written
// to a file of its own first and only then given the cache path, when that
// path is free: a file already there that is not such a copy is left alone,
// and the new copy serves this run and is removed at exit. *size <= 0 on
// failure.
std::string prepareInput(const char* envName, const std::string& cachePath, const std::string& header, int64_t minSize,
                         const GenerateInput& generate, int64_t* size);

}  // namespace ztest
