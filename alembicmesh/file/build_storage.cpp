#include "alembicmesh/file/build_storage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <new>
#include <vector>

#include <malloc.h>

#include "meshfile/mesh_voxel.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZARN_BUILD_STORAGE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARN_BUILD_STORAGE_ASAN 1
#endif
#endif
#ifdef ZARN_BUILD_STORAGE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Kept arrays belong to no build: a build that still read one after it was
// freed would read another build's data, which the sanitizer is told to
// refuse as it refuses freed memory.
void markUsable(void* p, uint64_t n, bool usable) {
#ifdef ZARN_BUILD_STORAGE_ASAN
  if (usable) {
    ASAN_UNPOISON_MEMORY_REGION(p, static_cast<size_t>(n));
  } else {
    ASAN_POISON_MEMORY_REGION(p, static_cast<size_t>(n));
  }
#else
  (void)p;
  (void)n;
  (void)usable;
#endif
}

// What a block from malloc really holds: a block handed out again for
// fewer bytes than it has still holds them all.
uint64_t blockSize(void* p) {
#ifdef _WIN32
  return _msize(p);
#else
  return malloc_usable_size(p);
#endif
}

thread_local BuildStorage::Scope* tCurrent = nullptr;

}  // namespace

BuildStorage& BuildStorage::shared() {
  // Never destroyed: a file may close after static destructors ran. Made in
  // place rather than on the heap, so that a module unloaded with the
  // storage empty leaves no block behind.
  alignas(BuildStorage) static unsigned char place[sizeof(BuildStorage)];
  static BuildStorage* storage = new (place) BuildStorage;
  return *storage;
}

BuildStorage::User::User() {
  BuildStorage& s = shared();
  const std::lock_guard<std::mutex> hold(s.mutex_);
  ++s.users_;
}

BuildStorage::User::~User() {
  BuildStorage& s = shared();
  bool last = false;
  {
    const std::lock_guard<std::mutex> hold(s.mutex_);
    last = --s.users_ == 0;
  }
  if (last) s.clear();
}

BuildStorage::Scope::Scope(BuildStorage& storage) : storage_(storage), root_(tCurrent ? tCurrent : this) {
  tCurrent = root_;
}
BuildStorage::Scope::~Scope() {
  if (root_ == this) tCurrent = nullptr;
}
BuildStorage::Scope* BuildStorage::current() { return tCurrent; }

void* BuildStorage::Scope::take(uint64_t bytes) {
  bool reused = false;
  void* data = storage_.take(bytes, &reused);
  if (reused) {
    root_->reused_[data] = Taken{blockSize(data), false};
  } else if (data) {
    // The C library may hand out again the address of a kept block that
    // went back to it.
    root_->reused_.erase(data);
  }
  return data;
}

MeshVoxel* BuildStorage::Scope::counted(MeshVoxel* mv) {
  if (!mv) return mv;
  int64_t bytes = static_cast<int64_t>(heldBytes(mv));
  std::unordered_map<const void*, Taken>& reused = root_->reused_;
  for (int i = 0; i < mv->numChannels && !reused.empty(); ++i) {
    const MeshChannel& c = mv->channels[i];
    if (!c.data || !(c.flags & MCF_OWNS_DATA)) continue;
    const auto found = reused.find(c.data);
    if (found == reused.end() || found->second.inBuild) continue;
    found->second.inBuild = true;
    bytes -= static_cast<int64_t>(found->second.size);
  }
  root_->change_ += bytes;
  return mv;
}

int64_t BuildStorage::Scope::change() {
  if (root_ == this) {
    for (const auto& r : reused_)
      if (!r.second.inBuild) change_ -= static_cast<int64_t>(r.second.size);
    reused_.clear();
  }
  return root_->change_;
}

uint64_t BuildStorage::heldBytes(const MeshVoxel* mv) {
  if (!mv) return 0;
  uint64_t bytes = mv->getMemUsage();
  for (int i = 0; i < mv->numChannels; ++i) {
    const MeshChannel& c = mv->channels[i];
    if (!c.data) continue;
    bytes -= c.dataSize();
    if (c.flags & MCF_OWNS_DATA) bytes += blockSize(c.data);
  }
  return bytes;
}

void* BuildStorage::take(uint64_t bytes, bool* reused) {
  *reused = false;
  if (bytes > SIZE_MAX) return nullptr;
  for (;;) {
    KeptBuild oldest{};
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      const auto found = kept_.lower_bound(bytes);
      if (found != kept_.end() && found->first - bytes <= bytes / 2) {
        void* data = found->second;
        keptBytes_ -= found->first;
        kept_.erase(found);
        markUsable(data, bytes, true);
        *reused = true;
        return data;
      }
      if (builds_.empty()) break;
      oldest = remove(builds_.begin());
    }
    // No array kept fits: those of the oldest kept build may.
    breakUp(oldest);
  }
  return std::malloc(bytes ? static_cast<size_t>(bytes) : 1);
}

BuildStorage::KeptBuild BuildStorage::remove(std::list<KeptBuild>::iterator it) {
  const KeptBuild b = *it;
  buildsOf_.erase(std::make_pair(b.owner, b.index));
  builds_.erase(it);
  keptBytes_ -= b.bytes;
  return b;
}

void BuildStorage::breakUp(const KeptBuild& b) {
  MeshVoxel* mv = b.mv;
  uint64_t kept = 0;
  for (int i = 0; i < mv->numChannels; ++i) {
    MeshChannel& c = mv->channels[i];
    if (c.data && (c.flags & MCF_OWNS_DATA) && c.dataSize() >= kMinBytes) {
      const uint64_t size = blockSize(c.data);
      if (keep(c.data, size)) kept += size;
      c.data = nullptr;
    }
  }
  mv->freeMem();
  delete mv;
  if (Scope* scope = current()) scope->change_ -= static_cast<int64_t>(b.bytes - kept);
}

void BuildStorage::keepBuild(uint64_t owner, int index, double time, MeshVoxel* mv) {
  if (!mv) return;
  const uint64_t bytes = heldBytes(mv);
  std::vector<KeptBuild> leftOut;
  bool kept = false;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    limit_ = std::max(limit_, std::min(bytes, kMaxKeptBytes));
    // One build a voxel: one of another time is of no more use than older ones.
    const auto same = buildsOf_.find(std::make_pair(owner, index));
    if (same != buildsOf_.end()) leftOut.push_back(remove(same->second));
    uint64_t builds = 0;
    for (const KeptBuild& b : builds_) builds += b.bytes;
    // Older builds are left out only when that makes room: arrays kept stay.
    if (bytes <= limit_ - (keptBytes_ - builds)) {
      while (bytes > limit_ - keptBytes_) leftOut.push_back(remove(builds_.begin()));
      builds_.push_back(KeptBuild{owner, index, time, mv, bytes});
      buildsOf_[std::make_pair(owner, index)] = std::prev(builds_.end());
      keptBytes_ += bytes;
      kept = true;
    }
  }
  for (const KeptBuild& b : leftOut) freeBuild(b.mv);
  if (!kept) freeBuild(mv);
}

MeshVoxel* BuildStorage::takeBuild(uint64_t owner, int index, double time) {
  const std::lock_guard<std::mutex> hold(mutex_);
  const auto found = buildsOf_.find(std::make_pair(owner, index));
  if (found == buildsOf_.end() || found->second->time != time) return nullptr;
  return remove(found->second).mv;
}

void BuildStorage::releaseBuilds(uint64_t owner) {
  std::vector<KeptBuild> builds;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = builds_.begin(); it != builds_.end();) {
      const auto next = std::next(it);
      if (it->owner == owner) builds.push_back(remove(it));
      it = next;
    }
  }
  for (const KeptBuild& b : builds) breakUp(b);
}

uint64_t BuildStorage::newOwner() {
  static std::atomic<uint64_t> next(1);
  return next.fetch_add(1);
}

bool BuildStorage::keep(void* data, uint64_t size) {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (size <= limit_ - keptBytes_) {
      markUsable(data, size, false);
      kept_.emplace(size, data);
      keptBytes_ += size;
      return true;
    }
  }
  std::free(data);
  return false;
}

uint64_t BuildStorage::freeBuild(MeshVoxel* mv, const MeshVoxel* alongside) {
  if (!mv) return 0;
  const uint64_t held = heldBytes(mv);
  // What the build held, with the build whose arrays it borrowed (they go
  // back with that one, now or later): the next build of its kind fills as
  // much again, in arrays or whole.
  const uint64_t whole = held + heldBytes(alongside);
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    limit_ = std::max(limit_, std::min(whole, kMaxKeptBytes));
  }
  Scope* scope = current();
  uint64_t kept = 0;
  // The blocks this call took from the storage go back first: they had room
  // there, and a block made afresh kept in the place of one of them would
  // make the call give back more than it took, which it cannot say.
  for (const bool takenFirst : {true, false}) {
    for (int i = 0; i < mv->numChannels; ++i) {
      MeshChannel& c = mv->channels[i];
      if (!c.data || !(c.flags & MCF_OWNS_DATA) || c.dataSize() < kMinBytes) continue;
      if (takenFirst && !(scope && scope->reused_.erase(c.data))) continue;
      const uint64_t size = blockSize(c.data);
      if (keep(c.data, size)) kept += size;
      c.data = nullptr;
    }
  }
  mv->freeMem();
  delete mv;
  if (scope) scope->change_ -= static_cast<int64_t>(held - kept);
  return held - kept;
}

void BuildStorage::clear() {
  std::multimap<uint64_t, void*> kept;
  std::list<KeptBuild> builds;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    kept.swap(kept_);
    builds.swap(builds_);
    buildsOf_.clear();
    keptBytes_ = 0;
    limit_ = 0;
  }
  for (const auto& k : kept) {
    markUsable(k.second, k.first, true);
    std::free(k.second);
  }
  for (const KeptBuild& b : builds) {
    b.mv->freeMem();
    delete b.mv;
  }
}
