// The mesh-file object: frames and time, options and exchangeParams, and the
// voxel bookkeeping of getVoxel/releaseVoxel with stub voxels.
#include "alembicmesh/file/alembic_mesh_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "alembicmesh/register_alembic_mesh_file.h"
#include "meshfile/mesh_file_factory.h"
#include "meshfile/mesh_voxel.h"
#include "stub_voxel.h"
#include "test_support.h"

namespace {

bool isEmptyBox(const ZUtils::Box& b) {
  return b.pmin.x == 1e20f && b.pmin.y == 1e20f && b.pmin.z == 1e20f && b.pmax.x == -1e20f && b.pmax.y == -1e20f &&
         b.pmax.z == -1e20f;
}

TEST(AlembicMeshFile, FactoryCreatesItForAbcNamesOnceRegistered) {
  registerAlembicMeshFile();
  const char* names[] = {"x.abc", "scene.ABC", "a/b.Abc"};
  for (const char* n : names) {
    ZUtils::MeshFile* f = createMeshFile(n);
    ASSERT_NE(f, nullptr) << n;
    EXPECT_NE(dynamic_cast<AlembicMeshFile*>(f), nullptr) << n;
    deleteMeshFile(f);
  }
  ZUtils::MeshFile* other = createMeshFile("x.znmesh");
  EXPECT_EQ(dynamic_cast<AlembicMeshFile*>(other), nullptr);
  deleteMeshFile(other);
}

TEST(AlembicMeshFile, StartsWithItsDefaults) {
  AlembicMeshFile f;
  EXPECT_EQ(f.getNumVoxels(), 0);
  EXPECT_EQ(f.getNumFrames(), 1);  // no time range yet
  EXPECT_DOUBLE_EQ(f.getCurrentTime(), 1.0 / 24.0);
  EXPECT_EQ(f.getFps(), 24.0f);
  float offset = 5.0f;
  MeshFileParams p;
  p.version = 0x101;
  p.timeOffset = &offset;
  f.exchangeParams(p);
  EXPECT_EQ(offset, 0.0f);
  EXPECT_EQ(f.previewFaceBudget(), 10000);
  EXPECT_EQ(f.previewStrandBudget(), 1000);
  EXPECT_EQ(f.previewParticleBudget(), 20000);
  EXPECT_EQ(f.useFaceSets(), 1u);
  EXPECT_EQ(f.applyTransforms(), 1u);
  SubdivSettings s;
  s.scheme = s.level = s.mapBorderMode = s.pinBoundary = s.smoothMapChannels = 7u;
  f.copySubdivSettings(s);
  EXPECT_EQ(s.scheme, 0u);
  EXPECT_EQ(s.level, 1u);
  EXPECT_EQ(s.mapBorderMode, 1u);
  EXPECT_EQ(s.pinBoundary, 0u);
  EXPECT_EQ(s.smoothMapChannels, 1u);
  // Queries on indices that do not exist.
  ZUtils::Box b;
  EXPECT_TRUE(isEmptyBox(f.getVoxelBBox(b, 0)));
  EXPECT_EQ(f.getVoxelFlags(-1), 0u);
  EXPECT_EQ(f.getVoxel(0, nullptr), nullptr);
  EXPECT_EQ(f.getNumPrimitives(3), 0);
}

TEST(AlembicMeshFile, FramesTimeAndOffsetOfAnArchiveStartingAtTen) {
  const std::string path = alembictest::partsFile("start10.abc");
  REQUIRE_FIXTURE(path);
  AlembicMeshFile f;
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  EXPECT_DOUBLE_EQ(f.getStartTime(), 10.0);
  EXPECT_DOUBLE_EQ(f.getEndTime(), 12.0);
  EXPECT_EQ(f.getNumFrames(), 49);
  EXPECT_FLOAT_EQ(f.getTimeOffset(), -240.0f);
  // Without a frame the voxels are built at 1/24 s, whatever the start.
  EXPECT_DOUBLE_EQ(f.getCurrentTime(), 1.0 / 24.0);

  struct Row {
    float frame;
    double time;
  };
  const Row rows[] = {{0.0f, 10.0}, {24.0f, 11.0}, {48.0f, 12.0}, {12.0f, 10.5}, {-24.0f, 9.0}};
  for (const Row& r : rows) {
    f.setCurrentFrame(r.frame);
    EXPECT_DOUBLE_EQ(f.getCurrentTime(), r.time) << r.frame;
    EXPECT_EQ(f.getCurrentFrame(), r.frame);
  }

  f.setFps(25.0f);
  EXPECT_FLOAT_EQ(f.getTimeOffset(), -250.0f);
  EXPECT_EQ(f.getNumFrames(), 51);  // floor(2 * 25 + 0.5) + 1
  // Rates that cannot be rates are ignored.
  f.setFps(0.0f);
  f.setFps(-24.0f);
  f.setFps(std::nanf(""));
  EXPECT_EQ(f.getFps(), 25.0f);
  EXPECT_FLOAT_EQ(f.getTimeOffset(), -250.0f);
}

TEST(AlembicMeshFile, SingleSampleArchiveHasOneFrame) {
  const std::string path = alembictest::partsFile("poly_basic.abc");
  REQUIRE_FIXTURE(path);
  AlembicMeshFile f;
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  EXPECT_EQ(f.getNumFrames(), 1);
}

TEST(AlembicMeshFile, ExchangeParamsByVersion) {
  struct Row {
    int version;
    bool velocity, preview, share;
  };
  const Row rows[] = {
      {0x101, false, false, false}, {0x102, true, false, false}, {0x103, true, true, false}, {0x104, true, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    AlembicMeshFile f;
    MeshFileParams p;
    p.version = r.version;
    p.sortVoxels = 1;
    p.flags = 6;
    p.velocityName = "vel";
    p.previewText = "hello";
    p.subdivide = 1;
    p.subdivSettings = {10u, 11u, 12u, 13u, 14u};
    p.shareGeometry = 1;
    f.exchangeParams(p);
    EXPECT_EQ(f.sortVoxels(), 1u);
    EXPECT_EQ(f.flags(), 6u);
    if (r.velocity) {
      ASSERT_NE(f.getVelocityName(), nullptr);
      EXPECT_STREQ(f.getVelocityName(), "vel");
      EXPECT_NE(f.getVelocityName(), p.velocityName);  // a copy of its own
    } else {
      EXPECT_EQ(f.getVelocityName(), nullptr);
    }
    EXPECT_EQ(f.previewText().equals("hello"), r.preview);
    EXPECT_EQ(f.subdivide(), r.preview ? 1u : 0u);
    SubdivSettings s;
    f.copySubdivSettings(s);
    EXPECT_EQ(s.scheme, r.preview ? 10u : 0u);
    EXPECT_EQ(s.level, r.preview ? 11u : 1u);
    EXPECT_EQ(s.mapBorderMode, r.preview ? 12u : 1u);
    EXPECT_EQ(s.pinBoundary, r.preview ? 13u : 0u);
    EXPECT_EQ(s.smoothMapChannels, r.preview ? 14u : 1u);
    EXPECT_EQ(f.shareGeometry(), r.share ? 1u : 0u);
  }
  // A null velocity name empties it again.
  AlembicMeshFile f;
  MeshFileParams p;
  p.version = 0x102;
  p.velocityName = "v";
  f.exchangeParams(p);
  p.velocityName = nullptr;
  f.exchangeParams(p);
  EXPECT_EQ(f.getVelocityName(), nullptr);
}

TEST(AlembicMeshFile, GetBuildsOnceAndLastReleaseFrees) {
  AlembicMeshFile f;
  StubVoxel* v = new StubVoxel(&f);
  f.appendVoxel(v);
  uint64_t mem = 99;
  MeshVoxel* a = f.getVoxel(0, &mem);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->index, 0);
  const uint64_t built = a->getMemUsage();
  EXPECT_EQ(mem, built);
  EXPECT_GT(built, 1088u);  // more than an empty voxel
  MeshVoxel* b = f.getVoxel(0, &mem);
  EXPECT_EQ(b, a);
  EXPECT_EQ(mem, 0u);  // already built
  EXPECT_EQ(v->refCount.load(), 2);
  uint64_t freed = 99;
  f.releaseVoxel(a, &freed);
  EXPECT_EQ(freed, 0u);
  EXPECT_EQ(v->built.load(), 1u);
  f.releaseVoxel(b, &freed);
  EXPECT_EQ(freed, built);
  EXPECT_EQ(v->built.load(), 0u);
  EXPECT_EQ(v->meshVoxel.load(), nullptr);
  EXPECT_EQ(v->builds.load(), 1);
  // Built again on the next request.
  MeshVoxel* c = f.getVoxel(0, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(v->builds.load(), 2);
  // A release without a matching get (the count already at 0) neither
  // counts below 0 nor frees a voxel that is still built.
  v->refCount.store(0);
  f.releaseVoxel(c, &freed);
  EXPECT_EQ(freed, 0u);
  EXPECT_EQ(v->refCount.load(), 0);
  EXPECT_EQ(v->built.load(), 1u);
  // close frees it (checked by the leak checker).
}

TEST(AlembicMeshFile, FailedOrThrowingBuildGivesTheCountBack) {
  AlembicMeshFile f;
  StubVoxel* fails = new StubVoxel(&f, StubVoxel::kFails);
  StubVoxel* throws = new StubVoxel(&f, StubVoxel::kThrows);
  f.appendVoxel(fails);
  f.appendVoxel(throws);
  for (int round = 0; round < 2; ++round) {
    uint64_t mem = 99;
    EXPECT_EQ(f.getVoxel(0, &mem), nullptr);
    EXPECT_EQ(mem, 0u);
    EXPECT_EQ(f.getVoxel(1, &mem), nullptr);
    EXPECT_EQ(mem, 0u);
  }
  EXPECT_EQ(fails->refCount.load(), 0);
  EXPECT_EQ(throws->refCount.load(), 0);
  EXPECT_EQ(fails->builds.load(), 2);  // each call tries again
  // Queries that throw give their neutral answers.
  ZUtils::Box b;
  EXPECT_TRUE(isEmptyBox(f.getVoxelBBox(b, 1)));
  EXPECT_EQ(f.getNumPrimitives(1), 0);
  EXPECT_EQ(f.getNumPrimitives(0), 12);
  // The lock was given back: another thread can take it.
  std::thread t([&f] { EXPECT_EQ(f.getVoxel(0, nullptr), nullptr); });
  t.join();
}

TEST(AlembicMeshFile, ReleaseChecksItsArgument) {
  AlembicMeshFile f;
  StubVoxel* v = new StubVoxel(&f);
  f.appendVoxel(v);
  MeshVoxel* a = f.getVoxel(0, nullptr);
  ASSERT_NE(a, nullptr);
  MeshVoxel stranger;
  uint64_t freed = 99;
  stranger.index = 0;  // right index, wrong voxel
  f.releaseVoxel(&stranger, &freed);
  EXPECT_EQ(freed, 0u);
  stranger.index = 7;  // out of range
  f.releaseVoxel(&stranger, &freed);
  stranger.index = -1;
  f.releaseVoxel(&stranger, &freed);
  EXPECT_EQ(v->refCount.load(), 1);
  freed = 99;
  f.releaseVoxel(nullptr, &freed);
  EXPECT_EQ(freed, 99u);  // untouched
  f.releaseVoxel(a, nullptr);
  EXPECT_EQ(v->refCount.load(), 0);
}

TEST(AlembicMeshFile, CloseFreesVoxelsStillBuilt) {
  // Under the leak checker: a voxel still handed out is freed with the file.
  AlembicMeshFile f;
  f.appendVoxel(new StubVoxel(&f));
  ASSERT_NE(f.getVoxel(0, nullptr), nullptr);
  f.close();
  EXPECT_EQ(f.getNumVoxels(), 0);
  f.appendVoxel(new StubVoxel(&f));
  ASSERT_NE(f.getVoxel(0, nullptr), nullptr);
}

// Builds as an instance does: from the build the file lends of its first
// voxel, holding it while it lives, else on its own.
class BorrowingVoxel : public StubVoxel {
 public:
  BorrowingVoxel(AlembicMeshFile* f, int first) : StubVoxel(f) { firstOfObject = first; }
  MeshVoxel* buildMeshVoxel(int index) override {
    MeshVoxel* theirs = owner->getBuildToBorrow(firstOfObject);
    MeshVoxel* mine = StubVoxel::buildMeshVoxel(index);
    if (theirs && mine) borrowedBuild = theirs;
    return mine;
  }
};

// Instances built one after another build their object once while the time
// and the settings stay: the build lent to one is kept, whole, by the
// storage of freed builds when it lets go, and taken back by the next (and
// by the object's own voxel). Kept for nothing but the next instances, a
// diamond's 180,000 of them each read its master again, 5.5 times the CPU.
TEST(AlembicMeshFile, InstancesBuiltInTurnBuildTheirObjectOnce) {
  AlembicMeshFile f;
  StubVoxel* master = new StubVoxel(&f);
  f.appendVoxel(master);
  for (int k = 0; k < 3; ++k) f.appendVoxel(new BorrowingVoxel(&f, 0));
  const auto buildInTurn = [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      MeshVoxel* mv = f.getVoxel(i, nullptr);
      ASSERT_NE(mv, nullptr) << i;
      f.releaseVoxel(mv, nullptr);
    }
  };
  buildInTurn(1, 4);
  EXPECT_EQ(master->builds.load(), 1);
  buildInTurn(0, 4);
  EXPECT_EQ(master->builds.load(), 1) << "the object's own voxel takes the kept build too";
  // Another time, or a setting the builds read, is another build.
  f.setCurrentFrame(2.0f);
  buildInTurn(1, 4);
  EXPECT_EQ(master->builds.load(), 2);
  f.setSmoothNormals(1, 45.0f);
  buildInTurn(1, 4);
  EXPECT_EQ(master->builds.load(), 3);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.voxelAt(i)->built.load(), 0u) << i;
    EXPECT_EQ(f.voxelAt(i)->lentBuild(), nullptr) << i;
  }
}

TEST(AlembicMeshFile, VisibilityMaskHidesAndShows) {
  AlembicMeshFile f;
  for (int i = 0; i < 10; ++i) f.appendVoxel(new StubVoxel(&f));
  unsigned char bits[2] = {0x05, 0x02};  // voxels 0, 2 and 9 shown
  f.setVisibilityMask(BitArray(bits, 2, 10));
  for (int i = 0; i < 10; ++i) {
    const bool shown = i == 0 || i == 2 || i == 9;
    EXPECT_EQ((f.getVoxelFlags(i) & kVoxelFlagHidden) != 0, !shown) << i;
    EXPECT_EQ(f.getVoxelFlags(i) & kAlembicKindMesh, kAlembicKindMesh);
  }
  // Masks that do not cover every voxel change nothing.
  unsigned char none[2] = {0, 0};
  f.setVisibilityMask(BitArray(none, 2, 9));   // too few bits
  f.setVisibilityMask(BitArray(none, 1, 10));  // bits beyond its bytes
  f.setVisibilityMask(BitArray(nullptr, 2, 10));
  EXPECT_EQ(f.getVoxelFlags(0) & kVoxelFlagHidden, 0u);
  unsigned char all[2] = {0xff, 0xff};
  f.setVisibilityMask(BitArray(all, 2, 16));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.getVoxelFlags(i) & kVoxelFlagHidden, 0u) << i;
}

}  // namespace

namespace {

TEST(AlembicVoxelNames, NamedChannelsPackScalarsThreeToAChannel) {
  struct Case {
    std::vector<const char*> vectors, scalars;
    bool velocities;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{"p", "q"}, {"a", "b", "c", "d"}, false, {"p", "q", "r_a; g_b; b_c; ", "r_d; "}},
      {{}, {"a", "b"}, false, {"r_a; g_b; "}},
      {{}, {}, true, {"velocity"}},
      {{"p"}, {}, true, {"p", "velocity"}},
      {{}, {}, false, {}},
  };
  for (const Case& c : cases) {
    AlembicMeshFile f;
    StubVoxel v(&f);
    for (const char* n : c.vectors) v.vectorParamNames.append(ZUtils::CharString(n));
    for (const char* n : c.scalars) v.scalarParamNames.append(ZUtils::CharString(n));
    v.hasVelocities = c.velocities ? 1 : 0;
    collectParamNames(&v, zabc::Abc::ICompoundProperty());  // no compound: only "velocity" may be added
    ASSERT_EQ(v.getNumNamedChannels(), static_cast<int>(c.names.size()));
    for (size_t j = 0; j < c.names.size(); ++j) {
      const int jj = static_cast<int>(j);
      EXPECT_EQ(std::string(getColorChannelName(&v, jj).ptr()), c.names[j]) << j;
      int first = -1, count = -1;
      const bool packed = getColorChannelComponents(&v, jj, first, count);
      EXPECT_EQ(packed, c.names[j].compare(0, 2, "r_") == 0) << c.names[j];
      if (packed) {
        EXPECT_EQ(first, 3 * (jj - v.vectorParamNames.count));
        EXPECT_EQ(count, std::min(3, v.scalarParamNames.count - first));
      }
    }
  }
}

}  // namespace
