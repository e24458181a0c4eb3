#include "base/asset_search.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/path_utils.h"
#include "base/tick_timer.h"
#include "platform/environment.h"
#include "platform/file.h"

namespace ZUtils {

namespace {

const char* kAssetsPathVar = "ZARN_ASSETS_PATH";
const char* kSceneBasePathVar = "ZARN_SCENE_BASE_PATH";

// A folder test slower than this is reported.
constexpr uint32_t kSlowFolderMs = 1000;
constexpr int kCandidateSize = 2048;

// Constant-initialised with a trivial destructor: usable during process
// exit, and nothing is left behind when a module holding this library unloads.
std::mutex& folderListLock() {
  static std::mutex m;
  return m;
}

// The process's folder list; written only under the lock, never changed once made.
char* gFolderList = nullptr;

bool opensForReading(const char* path) {
  FILE* f = zplat::openFile(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

inline bool isSep(char c) { return c == '/' || c == '\\'; }

}  // namespace

int tryAssetCandidate(const char* candidate, CharString& path) {
  if (!opensForReading(candidate)) return 0;
  path = candidate;
  return 1;
}

void rebaseOnSceneBasePath(CharString& path) {
  const char* p = path.ptr();
  if (!p || !isRelativePath(p)) return;
  std::string base;
  if (!zplat::getEnv(kSceneBasePathVar, &base) || base.empty()) return;
  if (!isSep(base.back())) base += '/';
  if (isSep(p[0])) p++;
  base += p;
  path = base.c_str();
}

void loadAssetSearchPaths(char** list, AssetLog* log) {
  std::lock_guard<std::mutex> guard(folderListLock());
  if (*list) return;
  std::string value;
  if (!zplat::getEnv(kAssetsPathVar, &value)) {
    char* empty = static_cast<char*>(malloc(1));
    if (empty) empty[0] = 0;
    *list = empty;
    return;
  }
  char* out = static_cast<char*>(malloc(value.size() + 2));
  if (!out) return;
  size_t w = 0, start = 0;
  for (;;) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    size_t n = end - start;
    if (n == 0 && end == value.size()) break;  // nothing after the last ';'
    memcpy(out + w, value.data() + start, n);
    out[w + n] = 0;
    TickTimer timer;
    timer.start();
    bool exists = fileExists(out + w) != 0;
    uint32_t ms = timer.lap();
    if (ms > kSlowFolderMs && log) {
      log->warning(
          "Time for checking ZARN_ASSETS_PATH path \"%s\" : %.2f seconds! Path was %saccessible.\n",
          out + w, static_cast<double>(static_cast<float>(ms) / 1000.0f), exists ? "" : "not ");
      log->warning(
          "Removing \"%s\" from the ZARN_ASSETS_PATH environment variable will speed up rendering!\n",
          out + w);
    }
    if (exists) {
      out[w + n] = ';';
      w += n + 1;
    }
    if (end == value.size()) break;
    start = end + 1;
  }
  out[w] = 0;
  *list = out;
}

int searchAssetPaths(const char* list, CharString& path) {
  const char* p = path.ptr();
  if (!list || !p) return 0;
  const char* name = p;
  for (const char* c = p; *c; c++)
    if (isSep(*c)) name = c + 1;
  const bool drivePath = p[0] && p[1] == ':';
  // The candidate texts are built before path changes.
  const std::string whole(p), fileName(name);
  char candidate[kCandidateSize];
  const char* folder = list;
  while (*folder) {
    const char* end = strchr(folder, ';');
    size_t n = end ? static_cast<size_t>(end - folder) : strlen(folder);
    // A folder or a candidate that does not fit is skipped: a cut name could
    // open a different file.
    if (n + 1 < static_cast<size_t>(kCandidateSize)) {
      memcpy(candidate, folder, n);
      candidate[n] = 0;
      if (n > 0 && !isSep(candidate[n - 1])) {
        candidate[n++] = '/';
        candidate[n] = 0;
      }
      if (n + fileName.size() < static_cast<size_t>(kCandidateSize)) {
        memcpy(candidate + n, fileName.c_str(), fileName.size() + 1);
        if (tryAssetCandidate(candidate, path)) return 1;
      }
      if (!drivePath && n + whole.size() < static_cast<size_t>(kCandidateSize)) {
        memcpy(candidate + n, whole.c_str(), whole.size() + 1);
        if (tryAssetCandidate(candidate, path)) return 1;
      }
    }
    if (!end) break;
    folder = end + 1;
  }
  return 0;
}

int findAssetFile(CharString& path, AssetLog* log) {
  const CharString entry = path;
  int found = 0;
  if (!path.empty()) {
    rebaseOnSceneBasePath(path);
    expandEnvironmentVariables(path);
    if (opensForReading(path.ptr())) {
      found = 1;
    } else {
      loadAssetSearchPaths(&gFolderList, log);
      // Made once under the lock and never changed: read without it.
      if (gFolderList && gFolderList[0]) found = searchAssetPaths(gFolderList, path);
    }
  }
  if (!found) path = entry;
  return found;
}

int resolveAssetPath(CharString& path, AssetLog* log, AssetResolver* resolver, int abortOnMissing) {
  if (findAssetFile(path, log)) return 1;
  if (resolver && resolver->resolve(path, 0, 0, 0)) return 1;
  if (abortOnMissing && log) {
    log->error("Missing asset \"%s\"; aborting render", path.ptr() ? path.ptr() : "");
    log->setAbort(1);
  }
  return 0;
}

void resetAssetSearchPathsForTests() {
  std::lock_guard<std::mutex> guard(folderListLock());
  free(gFolderList);
  gFolderList = nullptr;
}

}  // namespace ZUtils
