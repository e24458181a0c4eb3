#pragma once
// The large arrays of freed builds, kept so that the next build fills them
// again instead of fresh memory. Builds of one load are alike (a voxel
// after another of the same sizes, or of a few sizes in turn), and fresh
// memory costs a page fault for every page a build writes: the C library
// gives big blocks back to the system when they are freed, so each build of
// a thousand copies paid all its pages anew.
//
// One storage serves every open file of the process (shared()), as the C
// library's own free lists did: what the files keep together is at most
// what the largest build freed so far held, and never more than
// kMaxKeptBytes, each block counted by its real size (a block handed
// out for fewer bytes than it has keeps them all). It is given back whole
// when the last file closes. So a load's page faults follow its largest
// voxel, not its voxel count, and open files cost no more than one file
// once their voxels are released.
//
// The same storage, within the same bound, keeps whole the builds a file
// lends to instances once their last user let go (keepBuild), so that
// instances built one after another build their object once: the
// 180,000 instances of a diamond read its master once, not each. A kept
// build is found again by the file (and its settings), voxel and time it
// was made for (takeBuild); a build asking for arrays that none kept can give breaks up
// the oldest kept build into its arrays first, and a kept build that finds
// no room leaves older ones out, so that no file's builds sit in the way
// of another's.
//
// The files take storage while they build (under their own locks) and give
// a build's arrays back when they free that build; a build's arrays freed
// any other way (by free, as their channels own them) are simply not kept.
//
// What a file says a call used or freed (getVoxel's memUsage, releaseVoxel's
// memFreed) is what the call changed of the heap its builds and the storage
// hold, each block by its real size both ways: the Scope of the call counts
// the builds it made (less the kept blocks they took) and the builds it
// freed (less the blocks the storage kept of them).

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

class MeshVoxel;

class BuildStorage {
 public:
  // Smaller arrays are cheap to get afresh from the C library.
  static constexpr uint64_t kMinBytes = 64 * 1024;
  // What all open files keep together, at most: a few builds of a mesh of
  // a million faces would otherwise stay resident once released.
  static constexpr uint64_t kMaxKeptBytes = uint64_t(64) << 20;

  // The storage of the process's files.
  static BuildStorage& shared();

  BuildStorage() = default;
  ~BuildStorage() { clear(); }
  BuildStorage(const BuildStorage&) = delete;
  BuildStorage& operator=(const BuildStorage&) = delete;

  // Frees mv and its channels, keeping their large arrays of their own
  // while the budget allows. Returns what of heldBytes(mv) went back to the
  // heap (not what the storage keeps), and takes it off the thread's scope.
  // alongside: the build whose arrays mv borrowed, if any; what the two
  // held together is what the next build of mv's kind fills again.
  uint64_t freeBuild(MeshVoxel* mv, const MeshVoxel* alongside = nullptr);
  // Keeps mv, a whole build of voxel index of the file owner at time, when
  // the budget allows (leaving older kept builds out as it needs), else
  // frees it as freeBuild does.
  void keepBuild(uint64_t owner, int index, double time, MeshVoxel* mv);
  // The build keepBuild kept for owner, index and time, taken out of the
  // storage; null when none is.
  MeshVoxel* takeBuild(uint64_t owner, int index, double time);
  // Breaks the builds kept for owner (a file that closes or loads anew)
  // up into their arrays.
  void releaseBuilds(uint64_t owner);
  // A number no other file of the process has, for keepBuild.
  static uint64_t newOwner();
  // Frees what is kept.
  void clear();
  // What mv holds of its own: its record and channel list as getMemUsage
  // counts them, and every array it owns by its real size (arrays it shares
  // with another build are that build's).
  static uint64_t heldBytes(const MeshVoxel* mv);

  // An open file: the storage is given back when the last one goes.
  class User {
   public:
    User();
    ~User();
    User(const User&) = delete;
    User& operator=(const User&) = delete;
  };

  // While a Scope lives, the channels the builds on its thread make
  // (makeChannel) take their large arrays from storage through it, and it
  // counts what the builds made and freed meanwhile change of the heap the
  // builds and the storage hold. A Scope opened inside another on the same
  // thread (a build that gets or releases other voxels) counts into the
  // outer one, so that the outer call says what all its work changed but
  // what a call inside told its own caller (told).
  class Scope {
   public:
    explicit Scope(BuildStorage& storage);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    void* take(uint64_t bytes);
    // Counts a build made in the scope: what it holds less the kept blocks
    // it took (memory the process held already). Returns mv.
    MeshVoxel* counted(MeshVoxel* mv);
    // The heap the builds and frees of the thread's outermost scope added
    // (negative: gave back) since it opened. On the outermost scope, with
    // its work done, the kept blocks it handed out that no build it counted
    // holds and none it freed gave back (the transient arrays of a build,
    // a build that failed, freed as their channels own them) are counted
    // as gone from the storage first.
    int64_t change();
    // A call inside another (this scope nested) told its caller it changed
    // the heap by change: that caller counts it, so the outer call does not
    // again. A call that tells nobody leaves its work to the outer one.
    void told(int64_t change) {
      if (root_ != this) root_->change_ -= change;
    }

   private:
    friend class BuildStorage;
    BuildStorage& storage_;
    Scope* root_;
    int64_t change_ = 0;
    // The kept blocks handed out in the scope (on the root): their sizes and
    // whether a build counted holds them.
    struct Taken {
      uint64_t size;
      bool inBuild;
    };
    std::unordered_map<const void*, Taken> reused_;
  };
  // The scope of the build running on this thread (the outermost); null
  // outside builds.
  static Scope* current();

 private:
  // Storage of at least bytes, from malloc (whoever frees it with free does
  // so rightly): a kept block no more than half as large again (*reused
  // set), else a fresh one. Null when none can be had.
  void* take(uint64_t bytes, bool* reused);
  // Keeps a block of size real bytes when the budget allows, else frees
  // it; true when kept.
  bool keep(void* data, uint64_t size);
  struct KeptBuild {
    uint64_t owner;
    int index;
    double time;
    MeshVoxel* mv;
    uint64_t bytes;  // heldBytes(mv)
  };
  // Takes the kept build at it out of the lists (under the lock).
  KeptBuild remove(std::list<KeptBuild>::iterator it);
  // Puts the large arrays of a build taken out among the kept arrays (those
  // the budget allows) and frees the rest, counted on the thread's scope.
  void breakUp(const KeptBuild& b);

  mutable std::mutex mutex_;
  std::multimap<uint64_t, void*> kept_;  // by real size
  std::list<KeptBuild> builds_;          // oldest first
  // The kept builds by owner and index.
  std::map<std::pair<uint64_t, int>, std::list<KeptBuild>::iterator> buildsOf_;
  uint64_t keptBytes_ = 0;  // of the arrays and the builds
  uint64_t limit_ = 0;      // what the largest build freed so far held
  int users_ = 0;
};
