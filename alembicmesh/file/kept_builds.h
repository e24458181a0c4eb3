#pragma once
// Whole builds that a file lent to instances, kept once the last of their
// users let go, so that instances built one after another build their
// object once: the next instance at the same time, or the object's own
// voxel, takes the build back. One build a voxel, found by its file (a
// number of its load and settings), its voxel and the time it was made at,
// and by the order they came in; the storage of freed builds
// (build_storage.h) says what is kept, frees what goes and locks it.

#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

class MeshVoxel;

class KeptBuilds {
 public:
  struct Key {
    uint64_t owner;
    int index;
    double time;
  };
  // A build taken out, with the bytes the storage counted it by; mv is null
  // when there was none.
  struct Taken {
    MeshVoxel* mv;
    uint64_t bytes;
  };

  KeptBuilds() = default;
  KeptBuilds(const KeptBuilds&) = delete;
  KeptBuilds& operator=(const KeptBuilds&) = delete;

  // Keeps mv as the newest (age: the storage's count of what it kept so
  // far). The build kept before for the same file and voxel, of no more use
  // than older ones, is taken out and returned.
  Taken put(const Key& key, MeshVoxel* mv, uint64_t bytes, uint64_t age);
  // The build kept for the key's file and voxel at its time, taken out.
  Taken take(const Key& key);
  // The age of the oldest kept build; UINT64_MAX when none is.
  uint64_t oldestAge() const { return byAge_.empty() ? UINT64_MAX : byAge_.front().age; }
  Taken takeOldest();
  // Every build kept for owner, taken out into out.
  void takeAllOf(uint64_t owner, std::vector<Taken>& out);
  uint64_t bytes() const { return bytes_; }
  bool empty() const { return byAge_.empty(); }

 private:
  struct Kept {
    Key key;
    MeshVoxel* mv;
    uint64_t bytes;
    uint64_t age;
  };
  Taken remove(std::list<Kept>::iterator it);

  std::list<Kept> byAge_;  // oldest first
  std::map<std::pair<uint64_t, int>, std::list<Kept>::iterator> byVoxel_;
  uint64_t bytes_ = 0;
};
