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
// what the largest build freed so far held in such arrays, and never more
// than kMaxKeptBytes, each block counted by its real size (a block handed
// out for fewer bytes than it has keeps them all). It is given back whole
// when the last file closes. So a load's page faults follow its largest
// voxel, not its voxel count, and open files cost no more than one file
// once their voxels are released.
//
// The files take storage while they build (under their own locks) and give
// a build's arrays back when they free that build; a build's arrays freed
// any other way (by free, as their channels own them) are simply not kept.

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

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

  // Storage of at least bytes, from malloc (whoever frees it with free does
  // so rightly): a kept block no more than half as large again (*reused
  // set), else a fresh one. Null when none can be had.
  void* take(uint64_t bytes, bool* reused);
  // Frees mv and its channels, keeping their large arrays of their own
  // while the budget allows. Returns what the kept arrays counted in mv's
  // getMemUsage: the part of it that did not go back.
  uint64_t freeBuild(MeshVoxel* mv);
  // Frees what is kept.
  void clear();
  // What is kept, in real bytes.
  uint64_t keptBytes() const;

  // An open file: the storage is given back when the last one goes.
  class User {
   public:
    User();
    ~User();
    User(const User&) = delete;
    User& operator=(const User&) = delete;
  };

  // While a Scope lives, the channels the builds on its thread make
  // (makeChannel) take their large arrays from storage through it.
  class Scope {
   public:
    explicit Scope(BuildStorage& storage);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    void* take(uint64_t bytes);
    // What of mv's getMemUsage lies in kept arrays this scope handed out:
    // memory the process held already.
    uint64_t reusedBy(const MeshVoxel* mv) const;

   private:
    BuildStorage& storage_;
    Scope* previous_;
    std::vector<const void*> reused_;
  };
  // The scope of the build running on this thread; null outside builds.
  static Scope* current();

 private:
  // Keeps a block of size real bytes when the budget allows, else frees
  // it; true when kept.
  bool keep(void* data, uint64_t size);

  mutable std::mutex mutex_;
  std::multimap<uint64_t, void*> kept_;  // by real size
  uint64_t keptBytes_ = 0;
  uint64_t limit_ = 0;  // the large arrays of the largest build freed so far
  int users_ = 0;
};
