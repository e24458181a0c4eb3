#include "tools/zarnhost/files_read.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/file.h"

namespace {

std::mutex g_lock;
// A name per file: a file read again, or by another name, keeps the first.
// One entry per distinct file on disk the process opened.
std::map<std::pair<unsigned long long, unsigned long long>, std::string> g_read;

}  // namespace

extern "C" void zplatFileOpenedForReading(const char* name, unsigned long long device, unsigned long long inode) {
  std::lock_guard<std::mutex> g(g_lock);
  g_read.emplace(std::make_pair(device, inode), name ? name : "");
}

namespace zhost::cli {

std::string fileReadAs(dev_t device, ino_t inode) {
  std::lock_guard<std::mutex> g(g_lock);
  const auto found = g_read.find({static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode)});
  return found == g_read.end() ? std::string() : found->second;
}

}  // namespace zhost::cli
