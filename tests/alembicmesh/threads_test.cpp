// Eight threads getting and releasing the voxels of one file: every get
// returns a whole voxel, every build is paid for once and freed once, and
// the counts end at 0. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "meshfile/mesh_voxel.h"
#include "stub_voxel.h"
#include "test_support.h"

namespace {

// Builds by first taking voxel 0 on the same thread, as the preview does
// with the object voxels: the file's lock must be re-entrant.
class NestingVoxel : public StubVoxel {
 public:
  NestingVoxel(AlembicMeshFile* f, std::atomic<uint64_t>* built, std::atomic<uint64_t>* freed)
      : StubVoxel(f), builtBytes(built), freedBytes(freed) {}
  MeshVoxel* buildMeshVoxel(int index) override {
    uint64_t mem = 0;
    MeshVoxel* inner = owner->getVoxel(0, &mem);
    builtBytes->fetch_add(mem);
    if (!inner) return nullptr;
    owner->releaseVoxel(inner, &mem);
    freedBytes->fetch_add(mem);
    return StubVoxel::buildMeshVoxel(index);
  }
  std::atomic<uint64_t>* builtBytes;
  std::atomic<uint64_t>* freedBytes;
};

TEST(AlembicMeshFileThreads, EightThreadsGetAndRelease) {
  std::atomic<uint64_t> builtBytes(0), freedBytes(0);
  AlembicMeshFile f;
  const int kVoxels = 5;
  for (int i = 0; i < kVoxels - 2; ++i) f.appendVoxel(new StubVoxel(&f));
  f.appendVoxel(new StubVoxel(&f, StubVoxel::kFails));
  f.appendVoxel(new NestingVoxel(&f, &builtBytes, &freedBytes));

  std::atomic<int> bad(0), nulls(0);
  const int kThreads = 8, kRounds = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const int index = (r * 7 + t) % kVoxels;
        uint64_t mem = 0;
        MeshVoxel* v = f.getVoxel(index, &mem);
        builtBytes.fetch_add(mem);
        if (!v) {
          nulls.fetch_add(1);
          continue;
        }
        // The voxel handed out is whole until it is released.
        const MeshChannel* c = v->getChannel(MCH_VERTICES);
        if (v->index != index || !c || c->count != 10 || !c->data) bad.fetch_add(1);
        if (r % 3 == 0) {
          MeshVoxel* again = f.getVoxel(index, &mem);
          builtBytes.fetch_add(mem);
          if (again != v) bad.fetch_add(1);
          f.releaseVoxel(again, &mem);
          freedBytes.fetch_add(mem);
        }
        f.releaseVoxel(v, &mem);
        freedBytes.fetch_add(mem);
      }
    });
  }
  for (std::thread& th : threads) th.join();

  EXPECT_EQ(bad.load(), 0);
  // Only the failing voxel gives nulls: one round in kVoxels.
  EXPECT_EQ(nulls.load(), kThreads * kRounds / kVoxels);
  EXPECT_EQ(builtBytes.load(), freedBytes.load());
  EXPECT_GT(builtBytes.load(), 0u);
  for (int i = 0; i < kVoxels; ++i) {
    AlembicVoxel* v = f.voxelAt(i);
    EXPECT_EQ(v->refCount.load(), 0) << i;
    EXPECT_EQ(v->built.load(), 0u) << i;
    EXPECT_EQ(v->meshVoxel.load(), nullptr) << i;
  }
}

TEST(AlembicMeshFileThreads, HeldVoxelIsBuiltOnceForAllThreads) {
  AlembicMeshFile f;
  StubVoxel* v = new StubVoxel(&f);
  f.appendVoxel(v);
  MeshVoxel* held = f.getVoxel(0, nullptr);
  ASSERT_NE(held, nullptr);
  std::atomic<int> different(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < 2000; ++r) {
        MeshVoxel* m = f.getVoxel(0, nullptr);
        if (m != held) different.fetch_add(1);
        f.releaseVoxel(m, nullptr);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(different.load(), 0);
  EXPECT_EQ(v->builds.load(), 1);
  EXPECT_EQ(v->refCount.load(), 1);
  f.releaseVoxel(held, nullptr);
  EXPECT_EQ(v->built.load(), 0u);
}

// Real archives: builds (under the lock) run beside box and primitive
// queries (outside it) that read the same archive, on eight threads, with
// the preview voxel among the voxels asked for.
TEST(AlembicMeshFileThreads, ArchiveVoxelsBuiltWhileBoxesAreRead) {
  struct Case {
    const char* file;
    int boundsMode;
    int shareGeometry;
  };
  const Case cases[] = {
      {"poly_anim.abc", 0, 0}, {"poly_anim.abc", 1, 0}, {"instances.abc", 1, 1}, {"poly_hetero.abc", 1, 0}};
  for (const Case& c : cases) {
    const std::string path = alembictest::partsFile(c.file);
    REQUIRE_FIXTURE(path);
    SCOPED_TRACE(c.file);
    AlembicMeshFile f;
    MeshFileParams p;
    p.version = 0x104;
    p.shareGeometry = static_cast<uint32_t>(c.shareGeometry);
    f.exchangeParams(p);
    f.setBoundsMode(c.boundsMode);
    ASSERT_EQ(f.loadFile(path.c_str()), 1);
    f.setCurrentFrame(1.5f);
    const int n = f.getNumVoxels();
    std::atomic<int> bad(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int r = 0; r < 40; ++r) {
          const int i = (r + t) % n;
          MeshVoxel* v = f.getVoxel(i, nullptr);
          ZUtils::Box b;
          f.getVoxelBBox(b, i);
          if (f.getNumPrimitives(i) < 0) bad.fetch_add(1);
          if (v && v->index != i) bad.fetch_add(1);
          f.releaseVoxel(v, nullptr);
        }
      });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(f.voxelAt(i)->refCount.load(), 0) << i;
      EXPECT_EQ(f.voxelAt(i)->built.load(), 0u) << i;
    }
  }
}

}  // namespace
