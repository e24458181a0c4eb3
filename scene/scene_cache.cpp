/*
 * Keeps the process-wide cache of scenes and the asset search variable. findOrCreate makes a scene
 * only for a path not yet cached, then puts that path's folder at the front of ZARN_ASSETS_PATH.
 * setAssetsSearchPath rebuilds the variable from its old entries without that folder. remove and
 * clear take scenes out of the table before deleting them. The cache lives behind a plain pointer,
 * made on first use and freed by releaseSceneCache.
 */
#include "scene/scene_cache.h"

#include <memory>
#include <string>
#include <vector>

#include "base/path_utils.h"
#include "platform/environment.h"

namespace ZarnPipe {

namespace {

const size_t kMaxAssetsPathLength = 32767;
const char kAssetsPathVar[] = "ZARN_ASSETS_PATH";

// The folder names that stand for the same entry: with and without a closing separator.
bool sameFolder(const std::string& entry, const std::string& folder) {
  // For example, folder "a/b" matches "a/b", "a/b/" and "a/b\", but not "a/bc".
  if (entry == folder) return true;
  if (entry.size() == folder.size() + 1 && entry.compare(0, folder.size(), folder) == 0)
    return entry.back() == '/' || entry.back() == '\\';
  return false;
}

}  // namespace

int setAssetsSearchPath(const char* fileName) {
  ZUtils::CharString dir = ZUtils::getDirectory(fileName);
  if (dir.empty()) return 0;
  const std::string folder(dir.ptr());
  // ';' separates the entries, so a folder containing one would read as several.
  if (folder.find(';') != std::string::npos) return 0;

  // Trace: fileName "d/s.zs" with old value "x;d/;y" gives "d/;x;y".
  std::string value = folder + "/";
  std::string old;
  if (zplat::getEnv(kAssetsPathVar, &old) && !old.empty()) {
    // Keep the user's entries as they are, only without this folder.
    size_t pos = 0;
    std::string rest;
    bool first = true;
    while (true) {
      size_t semi = old.find(';', pos);
      std::string entry = old.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
      // Empty entries, as in "x;;y", are kept as they stand.
      if (!sameFolder(entry, folder)) {
        if (!first) rest += ';';
        rest += entry;
        first = false;
      }
      if (semi == std::string::npos) break;
      pos = semi + 1;
    }
    if (!first) value += ";" + rest;
  }
  if (value.size() > kMaxAssetsPathLength) return 0;
  return zplat::setEnv(kAssetsPathVar, value.c_str()) == 0 ? 1 : 0;
}

ZarnSceneData* ZarnSceneCache::findOrCreate(const ZUtils::CharString& path) {
  const char* key = path.text();
  if (ZarnSceneData* found = find(key)) return found;
  // The scene is built before anything else changes. If the insert throws, unique_ptr frees the
  // scene.
  std::unique_ptr<ZarnSceneData> scene(new ZarnSceneData(path));
  setAssetsSearchPath(key);
  map_.insert(key, scene.get());
  return scene.release();
}

ZarnSceneData* ZarnSceneCache::find(const char* key) {
  // A null key is looked up as the empty string.
  Map::Iterator it = map_.find(key ? key : "");
  return it == map_.end() ? nullptr : *it.value();
}

int ZarnSceneCache::remove(const char* key) {
  const char* k = key ? key : "";
  Map::Iterator it = map_.find(k);
  if (it == map_.end()) return 1;
  ZarnSceneData* scene = *it.value();
  map_.remove(k);
  delete scene;
  return 0;
}

void ZarnSceneCache::clear() {
  // Pointers are gathered first, so no scene is deleted while the table is being walked.
  std::vector<ZarnSceneData*> scenes;
  for (Map::Iterator it = map_.begin(); it != map_.end(); ++it) scenes.push_back(*it.value());
  map_.clear();
  map_.initBuckets();
  for (ZarnSceneData* s : scenes) delete s;
}

namespace {
// A plain pointer (nothing to destroy at exit): the module's teardown frees
// the cache in its place in the order of teardown steps.
ZarnSceneCache* g_cache = nullptr;
}  // namespace

ZarnSceneCache& sceneCache() {
  if (!g_cache) g_cache = new ZarnSceneCache();
  return *g_cache;
}

void releaseSceneCache() {
  // The pointer is cleared before the delete, so a sceneCache() call from then on makes a new
  // cache.
  ZarnSceneCache* cache = g_cache;
  g_cache = nullptr;
  delete cache;
}

}  // namespace ZarnPipe
