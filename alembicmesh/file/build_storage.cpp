/*
 * One mutex guards both pools, the bound's figures and the user count; whatever must be freed is
 * gathered into a Dropped under the lock and freed after it is released, so no free or MeshVoxel
 * destruction runs while it is held. The bound is the larger of largest_ and last_, and 0 once
 * gone_ is set. take serves a kept array when one fits, else breaks up the oldest whole build and
 * looks again, else mallocs. freeBuild and keepBuild raise the bound through noteFreed before
 * adding anything, so the freed build's own arrays can fit, and each byte let go is told to the
 * thread's CallAccount.
 */
#include "alembicmesh/file/build_storage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "alembicmesh/file/call_account.h"
#include "base/prefault.h"
#include "meshfile/mesh_voxel.h"

namespace {

// The storage goes with the module (or the program): blocks it still held
// then would be lost to the leak checker's eyes.
struct ClearedAtUnload {
  // Runs when this object is destroyed with the module or program; gone_ is set, so nothing is
  // kept afterwards.
  ~ClearedAtUnload() { BuildStorage::shared().clearForGood(); }
} gClearedAtUnload;

void freeWhole(MeshVoxel* mv) {
  mv->freeMem();
  delete mv;
}

}  // namespace

BuildStorage& BuildStorage::shared() {
  // Never destroyed: a file may close after static destructors ran. Made in
  // place rather than on the heap, so that a module unloaded with the
  // storage empty leaves no block behind.
  alignas(BuildStorage) static unsigned char place[sizeof(BuildStorage)];
  // The placement-new object is never destroyed, so blocks it holds go only through clearForGood.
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
  Dropped dropped;
  {
    const std::lock_guard<std::mutex> hold(s.mutex_);
    // The last open file closed: with last_ at 0 the bound falls to largest_, at most
    // kRestingBytes, and makeRoom leaves out the rest.
    if (--s.users_ == 0) {
      s.last_ = 0;
      s.makeRoom(0, dropped);
    }
  }
  free(dropped);
}

uint64_t BuildStorage::newOwner() {
  static std::atomic<uint64_t> next(1);
  return next.fetch_add(1);
}

void* BuildStorage::take(uint64_t bytes) {
  // A request past SIZE_MAX cannot be passed to malloc on a platform with a 32-bit size_t.
  if (bytes > SIZE_MAX) return nullptr;
  for (;;) {
    KeptBuilds::Taken oldest{nullptr, 0};
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      uint64_t size = 0;
      if (void* block = arrays_.take(bytes, &size)) {
        CallAccount::tookKept(block, size);
        return block;
      }
      oldest = builds_.takeOldest();
    }
    // Each pass returns a kept array or breaks up one build; the loop ends once no whole build is
    // left.
    if (!oldest.mv) break;
    // No array kept fits: those of the oldest whole build may.
    dismantle(oldest.mv, oldest.bytes);
  }
  void* block = std::malloc(static_cast<size_t>(bytes));
  if (block) {
    CallAccount::tookFresh(block);
    ZUtils::prefaultForWrite(block, static_cast<size_t>(bytes));
  }
  return block;
}

void BuildStorage::noteFreed(uint64_t whole, Dropped& dropped) {
  const std::lock_guard<std::mutex> hold(mutex_);
  // With largest_ at 10 MiB and a 200 MiB build freed, largest_ becomes 64 MiB (capped) and last_
  // 200 MiB, so the bound is 200 MiB until a later freed build lowers last_.
  largest_ = std::max(largest_, std::min(whole, kRestingBytes));
  last_ = whole;
  makeRoom(0, dropped);
}

bool BuildStorage::makeRoom(uint64_t bytes, Dropped& dropped) {
  // Since bytes is at most limit, limit - bytes cannot wrap; the loop ends at the latest when both
  // pools are empty.
  const uint64_t limit = gone_ ? 0 : std::max(largest_, last_);
  if (bytes > limit) return false;
  while (arrays_.bytes() + builds_.bytes() > limit - bytes) {
    // An empty pool reports UINT64_MAX, so the other one is emptied; ages come from one counter,
    // so they never tie.
    if (arrays_.oldestAge() < builds_.oldestAge()) {
      uint64_t size = 0;
      void* block = arrays_.takeOldest(&size);
      dropped.blocks.emplace_back(block, size);
    } else {
      dropped.builds.push_back(builds_.takeOldest());
    }
  }
  return true;
}

void BuildStorage::free(Dropped& dropped) {
  for (const auto& b : dropped.blocks) {
    std::free(b.first);
    CallAccount::gaveBack(b.second);
  }
  for (const KeptBuilds::Taken& b : dropped.builds) {
    freeWhole(b.mv);
    CallAccount::gaveBack(b.bytes);
  }
  dropped.blocks.clear();
  dropped.builds.clear();
}

bool BuildStorage::keep(void* block, uint64_t size) {
  Dropped dropped;
  bool kept = false;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (makeRoom(size, dropped)) {
      // age_ is shared with whole builds so makeRoom can compare the two pools' oldest entries.
      arrays_.put(block, size, ++age_);
      kept = true;
    }
  }
  free(dropped);
  if (!kept) std::free(block);
  return kept;
}

void BuildStorage::dismantle(MeshVoxel* mv, uint64_t held) {
  uint64_t kept = 0;
  for (int i = 0; i < mv->numChannels; ++i) {
    MeshChannel& c = mv->channels[i];
    // Borrowed data belongs to its lender and small arrays go with freeMem.
    if (!c.data || !(c.flags & MCF_OWNS_DATA) || c.dataSize() < ArrayPool::kMinBytes) continue;
    const uint64_t size = ArrayPool::realSize(c.data);
    if (keep(c.data, size)) kept += size;
    // Nulled so that freeMem does not free a block now kept, or already freed by keep.
    c.data = nullptr;
  }
  freeWhole(mv);
  // With 10 MiB held and 8 MiB kept as arrays, 2 MiB went back to the heap.
  CallAccount::gaveBack(held - kept);
}

void BuildStorage::freeBuild(MeshVoxel* mv, uint64_t alongside) {
  if (!mv) return;
  const uint64_t held = CallAccount::heldBytes(mv);
  Dropped dropped;
  // The bound counts this build, with what it borrowed, before its arrays ask to be kept.
  noteFreed(held + alongside, dropped);
  free(dropped);
  dismantle(mv, held);
}

void BuildStorage::keepBuild(const KeptBuilds::Key& key, MeshVoxel* mv) {
  if (!mv) return;
  const uint64_t held = CallAccount::heldBytes(mv);
  Dropped dropped;
  noteFreed(held, dropped);
  bool kept = false;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (makeRoom(held, dropped)) {
      // One build a voxel: one of another time is of no more use than older ones.
      const KeptBuilds::Taken replaced = builds_.put(key, mv, held, ++age_);
      if (replaced.mv) dropped.builds.push_back(replaced);
      kept = true;
    }
  }
  free(dropped);
  // makeRoom fails only when held exceeds the bound: gone_ was set, or another thread's noteFreed
  // lowered last_ between the two locks.
  if (!kept) dismantle(mv, held);
}

MeshVoxel* BuildStorage::takeBuild(const KeptBuilds::Key& key) {
  const std::lock_guard<std::mutex> hold(mutex_);
  return builds_.take(key).mv;
}

void BuildStorage::releaseBuilds(uint64_t owner) {
  std::vector<KeptBuilds::Taken> builds;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    builds_.takeAllOf(owner, builds);
  }
  for (const KeptBuilds::Taken& b : builds) dismantle(b.mv, b.bytes);
}

void BuildStorage::clearForGood() {
  Dropped dropped;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    gone_ = true;
    makeRoom(0, dropped);
  }
  // Frees without telling any account, unlike free().
  for (const auto& b : dropped.blocks) std::free(b.first);
  for (const KeptBuilds::Taken& b : dropped.builds) freeWhole(b.mv);
}
