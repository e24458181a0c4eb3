/*
 * Picks the file a benchmark reads: a file named by an environment variable, a cache file that
 * passes a size and header check, or a copy generated now. A new copy is first written under a
 * unique name from newOwnedFile by the caller's generator, then hard-linked to the cache path.
 * When the link fails, the unique file is queued with removeAtExit and returned instead.
 */
#include "tests/common/generated_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "tests/common/files.h"

namespace ztest {

void removeAtExit(const std::string& path) {
  static std::mutex lock;
  // Allocated once and never freed, so the list still exists when the exit handler walks it.
  static std::vector<std::string>* paths = nullptr;  // left to the exit handler
  std::lock_guard<std::mutex> hold(lock);
  if (!paths) {
    paths = new std::vector<std::string>();
    std::atexit([] {
      for (const std::string& p : *paths) std::remove(p.c_str());
    });
  }
  paths->push_back(path);
}

std::string newOwnedFile(const std::string& base) {
  std::vector<char> name(base.begin(), base.end());
  const std::string tail = ".XXXXXX";
  name.insert(name.end(), tail.begin(), tail.end());
  name.push_back('\0');
  // mkstemp rewrites the six X in place, hence the writable, null-terminated copy of the name.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::string();
  ::close(fd);
  return name.data();
}

namespace {

bool startsWith(const std::string& path, const std::string& header) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string head(header.size(), '\0');
  const bool same = std::fread(&head[0], 1, head.size(), f) == head.size() && head == header;
  std::fclose(f);
  return same;
}

}  // namespace

std::string prepareInput(const char* envName, const std::string& cachePath, const std::string& header, int64_t minSize,
                         const GenerateInput& generate, int64_t* size) {
  if (const char* env = std::getenv(envName)) {
    *size = fileSize(env);
    if (*size <= 0) std::fprintf(stderr, "%s: cannot read %s\n", envName, env);
    return env;
  }
  *size = fileSize(cachePath);
  // A cache file below minSize, or one not starting with header, is left untouched and a new copy
  // is made beside it.
  if (*size >= minSize && startsWith(cachePath, header)) return cachePath;
  const std::string fresh = newOwnedFile(cachePath);
  if (fresh.empty()) {
    std::fprintf(stderr, "cannot create a file beside %s\n", cachePath.c_str());
    *size = -1;
    return cachePath;
  }
  std::fprintf(stderr, "Generating %s ...\n", fresh.c_str());
  *size = generate(fresh);
  // link() gives the copy the cache path only where no file is.
  if (*size > 0 && ::link(fresh.c_str(), cachePath.c_str()) == 0) {
    ::unlink(fresh.c_str());
    return cachePath;
  }
  // Reached when generation failed or the cache path was already taken; the unique file is still
  // the one returned to the caller.
  removeAtExit(fresh);
  return fresh;
}

}  // namespace ztest
