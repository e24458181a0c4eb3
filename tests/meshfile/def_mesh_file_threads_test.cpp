// Several threads getting and releasing the same voxels: a voxel handed out
// is never freed under its user, and every voxel is freed by its last release.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "meshfile/def_mesh_file.h"
#include "test_streams.h"
#include "znmesh_builder.h"

using namespace zntest;

TEST(DefMeshFileThreads, EightThreadsGetAndRelease) {
  const int kVoxels = 4;
  ZnmeshBuilder b;
  std::vector<Entry> entries;
  for (int i = 0; i < kVoxels; ++i) {
    // Voxel i: object id i and 64 vertices all equal to i.
    Bytes verts;
    for (int k = 0; k < 64 * 3; ++k) verts.f32(float(i));
    const uint64_t at = b.block({{12, 64, 0, 1, 0x11, verts.str()}, {4, 1, 9, 0, 0x14, ints({i})}});
    entries.push_back({at, {0, 0, 0, 1, 1, 1}, 0});
  }
  b.beginTables();
  b.table(entries);
  TempFile file("threads", b.str());
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(file.c_str()), 1);

  // A count of rounds, not a span of time: the same work on a fast or a
  // loaded machine.
  const int kRounds = 20000;
  std::atomic<long> bad{0}, reads{0}, gets{0};
  auto worker = [&](int seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < kRounds; ++round) {
      const int i = static_cast<int>(rng() % kVoxels);
      uint64_t mem = 0;
      MeshVoxel* v = f.getVoxel(i, &mem);
      gets++;
      if (mem) reads++;
      const MeshChannel* id = v ? v->getChannel(9) : nullptr;
      const MeshChannel* pos = v ? v->getChannel(0) : nullptr;
      int32_t got = -1;
      if (id && id->data) std::memcpy(&got, id->data, 4);
      if (got != i || !pos || pos->count != 64 || static_cast<const float*>(pos->data)[63 * 3 + 2] != float(i)) bad++;
      // Sometimes hold a second voxel across the release of the first.
      if (rng() % 4 == 0) {
        MeshVoxel* w = f.getVoxel((i + 1) % kVoxels, nullptr);
        f.releaseVoxel(v, nullptr);
        v = w;
      }
      if (rng() % 2)
        f.releaseVoxel(v, nullptr);
      else
        f.releaseVoxelByIndex(v->index, nullptr);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back(worker, t + 1);
  for (auto& t : threads) t.join();

  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), kVoxels);  // voxels were freed and read again
  // Nobody holds a voxel any more: each next get reads it afresh.
  for (int i = 0; i < kVoxels; ++i) {
    uint64_t mem = 0;
    MeshVoxel* v = f.getVoxel(i, &mem);
    EXPECT_GT(mem, 0u) << i;
    uint64_t freed = 0;
    f.releaseVoxel(v, &freed);
    EXPECT_EQ(freed, mem) << i;
  }
  std::printf("%ld gets, %ld block reads\n", gets.load(), reads.load());
}
