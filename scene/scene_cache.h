#pragma once
// The process-wide cache of loaded scenes, keyed by the path text exactly as
// the user gave it: two spellings of one file are two entries.

#include "base/char_string.h"
#include "base/containers/hash_map.h"
#include "scene/scene_data.h"

namespace ZarnPipe {

class ZarnSceneCache {
 public:
  typedef HashMap<const char*, ZarnSceneData*> Map;

  ZarnSceneCache() = default;
  ~ZarnSceneCache() { clear(); }
  ZarnSceneCache(const ZarnSceneCache&) = delete;
  ZarnSceneCache& operator=(const ZarnSceneCache&) = delete;

  // The scene of the path; a new one (no frames) when the path is not cached
  // yet, whose folder then goes to the front of ZARN_ASSETS_PATH.
  ZarnSceneData* findOrCreate(const ZUtils::CharString& path);
  // The scene of the key, or null.
  ZarnSceneData* find(const char* key);
  // 0 when the key's scene was destroyed and its entry removed, 1 when no
  // entry has the key.
  int remove(const char* key);
  // Destroys every scene; the table is empty with 13 buckets afterwards.
  void clear();

  int count() const { return map_.getCount(); }
  int bucketCount() const { return map_.getBucketCount(); }
  // Bucket by bucket, along each chain.
  Map::Iterator begin() { return map_.begin(); }
  Map::Iterator end() { return map_.end(); }

 private:
  Map map_;
};

// The one cache of the process, created on first use.
ZarnSceneCache& sceneCache();
// Destroys the cache and every scene in it (their trees go back to the
// parser's pools); a later sceneCache() starts an empty one.
void releaseSceneCache();

// Puts the folder of fileName in front of ZARN_ASSETS_PATH. A file with no
// folder, or a folder containing ';', changes nothing; a folder already
// listed moves to the front; a result longer than 32767 characters leaves
// the variable as it was. Returns 1 when the variable was changed.
int setAssetsSearchPath(const char* fileName);

}  // namespace ZarnPipe
