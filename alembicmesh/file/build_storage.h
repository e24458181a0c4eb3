#pragma once
// The storage of freed builds: what the builds of the process's files leave
// for the next ones, the large arrays of freed builds (array_pool.h) and
// whole builds lent to instances (kept_builds.h), in one storage for every
// open file, under one bound. A build fills kept arrays instead of fresh
// memory, so that a load's page faults follow its largest voxel, not its
// voxel count; instances built one after another take their master's build
// back, so that it is read once a pass, not once an instance.
//
// The bound: the storage holds at most what the largest build freed so far
// held, up to kRestingBytes, or what the last build freed held where that
// is more, whatever its size (a build counting with the build it borrowed
// its arrays from, an instance's with its master's). So a build past
// kRestingBytes costs what one under it does, the builds of one master and
// its instances in turn keep the master whole, and what open files keep is
// flat in their number. What does not fit goes oldest first, arrays and
// whole builds alike; a build that asks for arrays none kept can give breaks
// up the oldest whole build first, so that no file's builds sit in the way
// of another's. When the last file closes the storage keeps at most
// kRestingBytes, for the next file; the rest goes when the module unloads.
//
// What the storage holds is counted in the calls that fill and empty it
// (call_account.h): it changes only inside the files' calls, and what a
// close or a change of settings lets go of is told by the next release.

#include <cstdint>
#include <mutex>
#include <vector>

#include "alembicmesh/file/array_pool.h"
#include "alembicmesh/file/kept_builds.h"

class MeshVoxel;

class BuildStorage {
 public:
  // What the storage keeps at most with no file open, and of builds but the
  // last one freed: a few builds of a mesh of a million faces would
  // otherwise stay resident.
  static constexpr uint64_t kRestingBytes = uint64_t(64) << 20;

  // The storage of the process's files.
  static BuildStorage& shared();

  BuildStorage() = default;
  BuildStorage(const BuildStorage&) = delete;
  BuildStorage& operator=(const BuildStorage&) = delete;

  // Storage from malloc (whoever frees it with free does so rightly) for a
  // channel of bytes, at least ArrayPool::kMinBytes, of a build made in a
  // call: a kept block when one fits, else a fresh one, made present for
  // the writes to come. Null when none can be had.
  void* take(uint64_t bytes);
  // Frees mv and its channels, keeping their large arrays of their own
  // within the bound. alongside: what the build whose arrays mv borrowed
  // holds, if any (it goes back with mv).
  void freeBuild(MeshVoxel* mv, uint64_t alongside = 0);
  // Keeps mv, a whole build of the key's voxel and time, within the bound
  // (leaving older things out as it needs), else keeps its arrays as
  // freeBuild does.
  void keepBuild(const KeptBuilds::Key& key, MeshVoxel* mv);
  // The build keepBuild kept for the key, taken out; null when none is.
  MeshVoxel* takeBuild(const KeptBuilds::Key& key);
  // Breaks the builds kept for owner (a file that closes or loads anew, or
  // whose settings changed) up into their arrays.
  void releaseBuilds(uint64_t owner);
  // A number no other file of the process has, for the keys.
  static uint64_t newOwner();

  // An open file: the storage keeps what is past kRestingBytes while one
  // is.
  class User {
   public:
    User();
    ~User();
    User(const User&) = delete;
    User& operator=(const User&) = delete;
  };

  // Frees what is kept and keeps nothing from now on: the module unloads.
  void clearForGood();

 private:
  // What is left out to make room, freed outside the lock.
  struct Dropped {
    std::vector<std::pair<void*, uint64_t>> blocks;
    std::vector<KeptBuilds::Taken> builds;
  };
  // The bound after a build of whole bytes (with what it borrowed) was
  // freed or kept; what no longer fits is left out into dropped.
  void noteFreed(uint64_t whole, Dropped& dropped);
  // Leaves out the oldest things kept until bytes more fit the bound;
  // false (nothing left out) when bytes alone do not fit it. Under the lock.
  bool makeRoom(uint64_t bytes, Dropped& dropped);
  // Keeps block, of real size size, when the bound allows, else frees it;
  // true when kept.
  bool keep(void* block, uint64_t size);
  // Frees mv (held: what it holds of its own), keeping its large arrays of
  // its own while the bound allows.
  void dismantle(MeshVoxel* mv, uint64_t held);
  // Frees what was left out, told to the thread's account as given back.
  static void free(Dropped& dropped);

  std::mutex mutex_;
  ArrayPool arrays_;
  KeptBuilds builds_;
  uint64_t age_ = 0;      // things kept so far
  uint64_t largest_ = 0;  // the largest build freed so far, up to kRestingBytes
  uint64_t last_ = 0;     // the last build freed
  int users_ = 0;
  bool gone_ = false;
};
