#include "base/asset_search.h"

#include <cstdlib>
#include <cstring>
#include <map>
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

// What the search knows of ZARN_ASSETS_PATH; read and written only under the
// lock. The list follows the variable (the scene cache puts each new scene's
// folder in front of it), but each folder is tested once per process: a test
// can take seconds on an unreachable share, and the variable is rewritten
// for every scene.
struct FolderState {
  bool made = false;                   // list has been built from source
  bool sourceSet = false;              // the variable was set when list was built
  std::string source;                  // its value then
  std::string list;                    // retained folders, each followed by ';'
  std::map<std::string, bool> tested;  // folder -> exists
};

// Heap-held so that no destructor runs at exit; freed by
// releaseAssetSearchPaths, which the plug-in's unload calls.
FolderState* gFolders = nullptr;

FolderState& folderState() {
  if (!gFolders) gFolders = new FolderState;
  return *gFolders;
}

// Whether the folder exists, tested on its first mention only; a slow test
// is reported when a log is given.
bool folderExists(FolderState& state, const std::string& folder, AssetLog* log) {
  auto known = state.tested.find(folder);
  if (known != state.tested.end()) return known->second;
  TickTimer timer;
  timer.start();
  const bool exists = fileExists(folder.c_str()) != 0;
  const uint32_t ms = timer.lap();
  if (ms > kSlowFolderMs && log) {
    log->warning("Time for checking ZARN_ASSETS_PATH path \"%s\" : %.2f seconds! Path was %saccessible.\n",
                 folder.c_str(), static_cast<double>(static_cast<float>(ms) / 1000.0f), exists ? "" : "not ");
    log->warning("Removing \"%s\" from the ZARN_ASSETS_PATH environment variable will speed up rendering!\n",
                 folder.c_str());
  }
  state.tested.emplace(folder, exists);
  return exists;
}

// The retained folders of a value of ZARN_ASSETS_PATH, each followed by ';'.
// An empty entry at the very end ends the value; empty entries elsewhere
// are tested like the others (and dropped).
std::string retainedFolders(FolderState& state, const std::string& value, AssetLog* log) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    if (end == start && end == value.size()) break;
    const std::string folder = value.substr(start, end - start);
    if (folderExists(state, folder, log)) out += folder + ';';
    if (end == value.size()) break;
    start = end + 1;
  }
  return out;
}

// The folder list for the variable's current value, rebuilt when the value
// changed since the list was made.
std::string currentFolderList(AssetLog* log) {
  std::lock_guard<std::mutex> guard(folderListLock());
  FolderState& state = folderState();
  std::string value;
  const bool set = zplat::getEnv(kAssetsPathVar, &value);
  if (!state.made || set != state.sourceSet || value != state.source) {
    state.list = set ? retainedFolders(state, value, log) : std::string();
    state.source = value;
    state.sourceSet = set;
    state.made = true;
  }
  return state.list;
}

// An asset is a regular file that opens for reading. The test never waits
// (an ordinary open of a pipe without a writer would wait for ever), and a
// folder, a pipe or a device is passed over as a file that does not open.
bool opensForReading(const char* path) {
  int err = 0;
  return zplat::probeForReading(path, &err) == zplat::ReadProbe::kFile;
}

// Why a place the search looks at does not hold an asset; empty when nothing
// stands there (the name, or a folder on its way, is missing) or it opens.
std::string placeProblem(const char* place) {
  bool missing = false;
  const std::string reason = whyNotReadableFile(place, &missing);
  return missing ? std::string() : reason;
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
  const std::string folders =
      zplat::getEnv(kAssetsPathVar, &value) ? retainedFolders(folderState(), value, log) : std::string();
  char* out = static_cast<char*>(malloc(folders.size() + 1));
  if (!out) return;
  memcpy(out, folders.c_str(), folders.size() + 1);
  *list = out;
}

namespace {

// Visits, for each folder of list, folder + "/" + the file name of path, then
// (unless path is a drive path) folder + "/" + the whole path, until visit
// answers true; whether it did.
template <class Visit>
bool visitFolderCandidates(const char* list, const char* p, Visit visit) {
  const char* name = p;
  for (const char* c = p; *c; c++)
    if (isSep(*c)) name = c + 1;
  const bool drivePath = p[0] && p[1] == ':';
  // The candidate texts are built before the visit may change path.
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
        if (visit(candidate)) return true;
      }
      if (!drivePath && n + whole.size() < static_cast<size_t>(kCandidateSize)) {
        memcpy(candidate + n, whole.c_str(), whole.size() + 1);
        if (visit(candidate)) return true;
      }
    }
    if (!end) break;
    folder = end + 1;
  }
  return false;
}

}  // namespace

int searchAssetPaths(const char* list, CharString& path) {
  const char* p = path.ptr();
  if (!list || !p) return 0;
  return visitFolderCandidates(list, p, [&](const char* candidate) { return tryAssetCandidate(candidate, path) != 0; })
             ? 1
             : 0;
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
      // A copy: another thread may rebuild the list while this one searches.
      const std::string folders = currentFolderList(log);
      if (!folders.empty()) found = searchAssetPaths(folders.c_str(), path);
    }
  }
  if (!found) path = entry;
  return found;
}

int resolveAssetPath(CharString& path, AssetLog* log, AssetResolver* resolver, int abortOnMissing) {
  if (findAssetFile(path, log)) return 1;
  if (resolver && resolver->resolve(path, 0, 0, 0)) return 1;
  if (abortOnMissing && log) {
    log->error("Missing asset \"%s\"; aborting render", path.text());
    log->setAbort(1);
  }
  return 0;
}

AssetProblem assetOpenProblem(const CharString& path) {
  AssetProblem problem;
  if (path.empty()) return problem;
  CharString p = path;
  rebaseOnSceneBasePath(p);
  expandEnvironmentVariables(p);
  problem.reason = placeProblem(p.ptr());
  if (!problem.reason.empty()) {
    problem.place = systemPath(p.ptr()).ptr();
    return problem;
  }
  const std::string folders = currentFolderList(nullptr);
  if (p.ptr() && !folders.empty())
    visitFolderCandidates(folders.c_str(), p.ptr(), [&](const char* candidate) {
      problem.reason = placeProblem(candidate);
      if (!problem.reason.empty()) problem.place = systemPath(candidate).ptr();
      return !problem.reason.empty();
    });
  return problem;
}

void releaseAssetSearchPaths() {
  std::lock_guard<std::mutex> guard(folderListLock());
  delete gFolders;
  gFolders = nullptr;
}

}  // namespace ZUtils
