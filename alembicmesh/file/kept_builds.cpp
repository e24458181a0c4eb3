/*
 * Keeps builds in a list in the order they came and in a map from (owner, index) to their list
 * position, so each voxel has at most one entry. The time is not part of the map key, so take
 * checks it separately. remove keeps both views and bytes_ in step.
 */
#include "alembicmesh/file/kept_builds.h"

#include <iterator>

KeptBuilds::Taken KeptBuilds::put(const Key& key, MeshVoxel* mv, uint64_t bytes, uint64_t age) {
  Taken replaced{nullptr, 0};
  const auto same = byVoxel_.find(std::make_pair(key.owner, key.index));
  if (same != byVoxel_.end()) replaced = remove(same->second);
  byAge_.push_back(Kept{key, mv, bytes, age});
  byVoxel_[std::make_pair(key.owner, key.index)] = std::prev(byAge_.end());
  bytes_ += bytes;
  return replaced;
}

KeptBuilds::Taken KeptBuilds::take(const Key& key) {
  const auto found = byVoxel_.find(std::make_pair(key.owner, key.index));
  // A build of the same voxel at another time stays kept, until put replaces it or it is taken out
  // as the oldest.
  if (found == byVoxel_.end() || found->second->key.time != key.time) return Taken{nullptr, 0};
  return remove(found->second);
}

KeptBuilds::Taken KeptBuilds::takeOldest() { return byAge_.empty() ? Taken{nullptr, 0} : remove(byAge_.begin()); }

void KeptBuilds::takeAllOf(uint64_t owner, std::vector<Taken>& out) {
  for (auto it = byAge_.begin(); it != byAge_.end();) {
    // The next position is taken first because remove erases the current one.
    const auto next = std::next(it);
    if (it->key.owner == owner) out.push_back(remove(it));
    it = next;
  }
}

KeptBuilds::Taken KeptBuilds::remove(std::list<Kept>::iterator it) {
  const Taken taken{it->mv, it->bytes};
  byVoxel_.erase(std::make_pair(it->key.owner, it->key.index));
  bytes_ -= it->bytes;
  byAge_.erase(it);
  return taken;
}
