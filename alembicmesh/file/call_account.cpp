/*
 * Each thread has at most one outermost account, in tCurrent; accounts opened inside it add to the
 * outermost's change_ and remember where it stood when they opened. Kept blocks handed out are
 * recorded in taken_ until made counts them as part of a build or settle counts them as gone. Heap
 * changes made with no account open go to the process-wide gUntold, which the next outermost tell
 * drains.
 */
#include "alembicmesh/file/call_account.h"

#include <atomic>

#include "alembicmesh/file/array_pool.h"
#include "meshfile/mesh_voxel.h"

namespace {

thread_local CallAccount* tCurrent = nullptr;

// What the heap grew by (negative: gave back) that no call told yet.
std::atomic<int64_t> gUntold(0);

}  // namespace

// A nested account counts into the outermost; opened_ is where that one's change stood, so a
// nested tell reports only what happened since.
CallAccount::CallAccount() : root_(tCurrent ? tCurrent : this), opened_(tCurrent ? tCurrent->change_ : 0) {
  tCurrent = root_;
}

CallAccount::~CallAccount() {
  // Nested accounts leave everything with the outermost; only the outermost settles and hands what
  // was not told to gUntold.
  if (root_ != this) return;
  settle();
  if (change_ != 0) gUntold.fetch_add(change_);
  tCurrent = nullptr;
}

CallAccount* CallAccount::current() { return tCurrent; }

void CallAccount::tookKept(const void* block, uint64_t size) {
  if (CallAccount* a = tCurrent) {
    a->taken_[block] = Taken{size, false};
  } else {
    // With no call open, the block leaving the storage is counted at once as the heap shrinking;
    // the build it goes into is added by made.
    gUntold.fetch_sub(static_cast<int64_t>(size));
  }
}

void CallAccount::tookFresh(const void* block) {
  CallAccount* a = tCurrent;
  if (!a) return;
  const auto found = a->taken_.find(block);
  if (found == a->taken_.end()) return;
  // The kept block once at this address went back to the C library
  // without a build to count it by.
  if (!found->second.inBuild) a->change_ -= static_cast<int64_t>(found->second.size);
  a->taken_.erase(found);
}

void CallAccount::gaveBack(uint64_t bytes) {
  if (CallAccount* a = tCurrent) {
    a->change_ -= static_cast<int64_t>(bytes);
  } else {
    gUntold.fetch_sub(static_cast<int64_t>(bytes));
  }
}

MeshVoxel* CallAccount::made(MeshVoxel* mv) {
  if (!mv) return mv;
  int64_t bytes = static_cast<int64_t>(heldBytes(mv));
  if (CallAccount* a = tCurrent) {
    for (int i = 0; i < mv->numChannels && !a->taken_.empty(); ++i) {
      const MeshChannel& c = mv->channels[i];
      if (!c.data || !(c.flags & MCF_OWNS_DATA)) continue;
      const auto found = a->taken_.find(c.data);
      if (found == a->taken_.end() || found->second.inBuild) continue;
      found->second.inBuild = true;
      // Kept blocks were already counted as held by the storage: a 12 MiB build holding one kept 8
      // MiB block adds 4 MiB. inBuild stops a block from being subtracted twice.
      bytes -= static_cast<int64_t>(found->second.size);
    }
    a->change_ += bytes;
  } else {
    gUntold.fetch_add(bytes);
  }
  return mv;
}

void CallAccount::settle() {
  for (const auto& t : taken_)
    if (!t.second.inBuild) change_ -= static_cast<int64_t>(t.second.size);
  taken_.clear();
}

uint64_t CallAccount::tell(int sign) {
  CallAccount& root = *root_;
  int64_t grew = 0;
  if (&root != this) {
    grew = root.change_ - opened_;
  } else {
    settle();
    grew = change_ + gUntold.exchange(0);
    change_ = 0;
  }
  // With tellUsed, the outermost's change at 5 MiB and opened_ at 2, said is 3 and the change
  // returns to 2. For an outermost that shrank by 2 MiB, said is 0 and the -2 MiB goes back to
  // gUntold for the next release.
  const int64_t said = sign * grew > 0 ? sign * grew : 0;
  if (&root != this) {
    root.change_ -= sign * said;
  } else if (grew != sign * said) {
    gUntold.fetch_add(grew - sign * said);
  }
  return static_cast<uint64_t>(said);
}

uint64_t CallAccount::heldBytes(const MeshVoxel* mv) {
  if (!mv) return 0;
  uint64_t bytes = mv->getMemUsage();
  for (int i = 0; i < mv->numChannels; ++i) {
    const MeshChannel& c = mv->channels[i];
    if (!c.data) continue;
    bytes -= c.dataSize();
    // An owned array counts by its real malloc size instead of dataSize; a borrowed one is dropped
    // from the figure entirely.
    if (c.flags & MCF_OWNS_DATA) bytes += ArrayPool::realSize(c.data);
  }
  return bytes;
}
