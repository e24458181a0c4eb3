#include "alembicmesh/file/build_storage.h"

#include <cstdlib>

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

thread_local BuildStorage* tCurrent = nullptr;

}  // namespace

BuildStorage::Scope::Scope(BuildStorage& storage) : previous_(tCurrent) { tCurrent = &storage; }
BuildStorage::Scope::~Scope() { tCurrent = previous_; }
BuildStorage* BuildStorage::current() { return tCurrent; }

void* BuildStorage::take(uint64_t bytes) {
  if (bytes > SIZE_MAX) return nullptr;
  const auto found = kept_.lower_bound(bytes);
  if (found != kept_.end() && found->first - bytes <= bytes / 2) {
    void* data = found->second;
    keptBytes_ -= found->first;
    kept_.erase(found);
    markUsable(data, bytes, true);
    return data;
  }
  return std::malloc(bytes ? static_cast<size_t>(bytes) : 1);
}

void BuildStorage::keep(void* data, uint64_t bytes) {
  if (bytes > limit_ - keptBytes_) {
    std::free(data);
    return;
  }
  // A block taken for fewer bytes than it has is known by those from then on.
  markUsable(data, bytes, false);
  kept_.emplace(bytes, data);
  keptBytes_ += bytes;
}

void BuildStorage::freeBuild(MeshVoxel* mv) {
  if (!mv) return;
  uint64_t large = 0;
  for (int i = 0; i < mv->numChannels; ++i) {
    const MeshChannel& c = mv->channels[i];
    if (c.data && (c.flags & MCF_OWNS_DATA) && c.dataSize() >= kMinBytes) large += c.dataSize();
  }
  if (large > limit_) limit_ = large;
  for (int i = 0; i < mv->numChannels; ++i) {
    MeshChannel& c = mv->channels[i];
    if (c.data && (c.flags & MCF_OWNS_DATA) && c.dataSize() >= kMinBytes) {
      keep(c.data, c.dataSize());
      c.data = nullptr;
    }
  }
  mv->freeMem();
  delete mv;
}

void BuildStorage::clear() {
  for (const auto& k : kept_) {
    markUsable(k.second, k.first, true);
    std::free(k.second);
  }
  kept_.clear();
  keptBytes_ = 0;
}
