#pragma once
// What one call of a file (getVoxel, releaseVoxel, a close, a change of
// settings) changed of the heap that the builds of the process's files and
// the storage of freed builds hold: the builds it made, less the kept
// blocks they took from the storage; the builds it freed, less the blocks
// the storage kept of them; what the storage let go of to make room. Each
// block is counted by its real size both ways, where the build is made or
// freed and on the thread that does it, never as a change of the whole heap
// around a call, which would count other threads' work. The running total
// of what the calls tell (getVoxel's memUsage less releaseVoxel's memFreed)
// is then that heap over any sequence of calls, threads and files.
//
// An account opened inside another on the same thread (a build that makes
// or frees other builds) counts into the outermost. What a call cannot
// tell (a close or a change of settings, which say nothing; a call given
// no figure to fill; a getVoxel that gave back more than it took, a
// release that took more than it gave back) is told by the next outermost
// call that tells: a getVoxel as what the heap grew by, a releaseVoxel as
// what it gave back.

#include <cstdint>
#include <unordered_map>

class MeshVoxel;

class CallAccount {
 public:
  CallAccount();
  ~CallAccount();
  CallAccount(const CallAccount&) = delete;
  CallAccount& operator=(const CallAccount&) = delete;

  // The outermost account open on this thread; null outside the calls.
  static CallAccount* current();

  // What the storage and the builds do, counted on the thread's account
  // (outside any call, left for the next call that tells):
  // a kept block of real size size handed out,
  static void tookKept(const void* block, uint64_t size);
  // a block made afresh (the C library may hand out again the address of a
  // kept block that went back to it),
  static void tookFresh(const void* block);
  // bytes the storage or a build gave back to the heap,
  static void gaveBack(uint64_t bytes);
  // a build made: what it holds less the kept blocks it took. Returns mv.
  static MeshVoxel* made(MeshVoxel* mv);

  // The figure the call tells its caller, its work done: what it added to
  // the heap (tellUsed) or gave back (tellFreed) since it opened, never
  // below 0, and, for the outermost, with what no call told yet. Counted
  // from then on as told, by no later call.
  uint64_t tellUsed() { return tell(1); }
  uint64_t tellFreed() { return tell(-1); }

  // What mv holds of its own: its record and channel list as getMemUsage
  // counts them, and every array it owns by its real size (arrays it
  // borrows are the lender's).
  static uint64_t heldBytes(const MeshVoxel* mv);

 private:
  uint64_t tell(int sign);
  // On the outermost: the kept blocks it handed out that no build it
  // counted holds (the transient arrays of a build, a build that failed,
  // freed as their channels own them) are gone from the storage.
  void settle();

  CallAccount* root_;
  int64_t opened_;      // the outermost's change when this one opened
  int64_t change_ = 0;  // on the outermost
  struct Taken {
    uint64_t size;
    bool inBuild;
  };
  std::unordered_map<const void*, Taken> taken_;  // on the outermost
};
