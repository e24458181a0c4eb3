#include "tools/zarnhost/mapped_files.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {

std::mutex g_lock;
std::map<std::pair<unsigned long long, unsigned long long>, std::string> g_mapped;

void note(dev_t device, ino_t inode, const std::string& path) {
  g_mapped.emplace(std::make_pair(static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode)),
                   path);
}

// The lines of /proc/self/maps: "START-END PERMS OFFSET MAJOR:MINOR INODE PATH".
void readMaps() {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return;
  char line[4096 + 256];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    int pathAt = 0;
    if (std::sscanf(line, "%*s %*s %*s %x:%x %llu %n", &major, &minor, &inode, &pathAt) < 3 || inode == 0) continue;
    std::string path(line + pathAt);
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
    if (path.empty() || path[0] != '/') continue;
    note(makedev(major, minor), static_cast<ino_t>(inode), path);
    // As its path has it now, which is what a name given as OUT leads to
    // (a file system whose mappings give another device, a file replaced).
    const char deleted[] = " (deleted)";
    if (path.size() > sizeof deleted - 1 &&
        path.compare(path.size() - (sizeof deleted - 1), std::string::npos, deleted) == 0)
      continue;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) note(st.st_dev, st.st_ino, path);
  }
  std::fclose(maps);
}

}  // namespace

namespace zhost::cli {

void noteMappedFiles() {
  std::lock_guard<std::mutex> g(g_lock);
  readMaps();
}

std::string fileMappedAs(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> g(g_lock);
  readMaps();
  const auto found = g_mapped.find({static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode)});
  return found == g_mapped.end() ? std::string() : found->second;
}

}  // namespace zhost::cli
