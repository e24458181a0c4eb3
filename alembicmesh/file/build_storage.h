#pragma once
// The large arrays of a file's builds, kept when a build is freed so that
// the next build of the file fills them again instead of fresh memory.
// Builds of one load are alike (a voxel after another of the same sizes, or
// of a few sizes in turn), and fresh memory costs a page fault for every
// page a build writes: the C library gives big blocks back to the system
// when they are freed, so each build of a thousand copies paid all its
// pages anew. What is kept is at most what the largest build freed so far
// held in such arrays, so a load's page faults follow its largest voxel,
// not its voxel count.
//
// The file takes storage while it builds (under its lock) and gives a
// build's arrays back when it frees that build; a build's arrays freed any
// other way (by free, as their channels own them) are simply not kept.

#include <cstdint>
#include <map>

class MeshVoxel;

class BuildStorage {
 public:
  // Smaller arrays are cheap to get afresh from the C library.
  static constexpr uint64_t kMinBytes = 64 * 1024;

  BuildStorage() = default;
  ~BuildStorage() { clear(); }
  BuildStorage(const BuildStorage&) = delete;
  BuildStorage& operator=(const BuildStorage&) = delete;

  // Storage of at least bytes, from malloc (whoever frees it with free does
  // so rightly): a kept block no more than half as large again, else a
  // fresh one. Null when none can be had.
  void* take(uint64_t bytes);
  // Frees mv and its channels, keeping their large arrays of their own.
  void freeBuild(MeshVoxel* mv);
  // Frees what is kept.
  void clear();
  uint64_t keptBytes() const { return keptBytes_; }

  // While a Scope lives, the channels the builds on its thread make
  // (makeChannel) take their large arrays from storage.
  class Scope {
   public:
    explicit Scope(BuildStorage& storage);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    BuildStorage* previous_;
  };
  // The storage of the build running on this thread; null outside builds.
  static BuildStorage* current();

 private:
  void keep(void* data, uint64_t bytes);

  std::multimap<uint64_t, void*> kept_;  // by size
  uint64_t keptBytes_ = 0;
  uint64_t limit_ = 0;  // the large arrays of the largest build freed so far
};
