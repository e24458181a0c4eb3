// A renderer's pass over a master and its instances, each voxel built in
// full and released in turn: the master's arrays are read from the file
// once a pass, whatever the master's size, and once a frame for a master
// whose topology changes. Counted by the bytes the process reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "build_support.h"
#include "tests/alembicmesh/grid_writer.h"
#include "tests/common/child_peak.h"
#include "tests/common/temp_dir.h"

namespace {

// The bytes this process has read through read calls, or -1 where the
// kernel does not say.
long long bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// The master /M/x/grid, placed instances times as instances under /I
// (before the master in the archive when instancesFirst).
gridtest::GridArchive masterAndInstances(const gridtest::Grid& g, int instances, bool instancesFirst) {
  gridtest::GridArchive a;
  const auto addInstances = [&] {
    a.addGroup("/I");
    for (int k = 0; k < instances; ++k) {
      const std::string x = "/I/x" + std::to_string(k);
      a.addXform(x, 0, 0, k + 1.0);
      a.addInstance(x + "/i", "/M");
    }
  };
  if (instancesFirst) addInstances();
  a.addGroup("/M");
  a.addXform("/M/x", 0, 0, 0);
  a.addGrid("/M/x/grid", g);
  if (!instancesFirst) addInstances();
  return a;
}

// What one build of voxel index of path at frame reads, in a file of its own.
long long readsOfOneBuild(const std::string& path, int index, float frame) {
  AlembicMeshFile f;
  if (f.loadFile(path.c_str()) != 1) return -1;
  f.setCurrentFrame(frame);
  const long long before = bytesRead();
  MeshVoxel* mv = f.getVoxel(index, nullptr);
  if (!mv) return -1;
  f.releaseVoxel(mv, nullptr);
  return bytesRead() - before;
}

// Builds and releases every object voxel of f in turn but skip; false when
// one cannot be built.
bool buildInTurn(AlembicMeshFile& f, int skip = -1) {
  for (int i = 0; i + 1 < f.getNumVoxels(); ++i) {
    if (i == skip) continue;
    MeshVoxel* mv = f.getVoxel(i, nullptr);
    if (!mv) return false;
    f.releaseVoxel(mv, nullptr);
  }
  return true;
}

}  // namespace

// Each instance took its master's build back from the storage of freed
// builds only while the master and the instance's own face information
// fitted 64 MiB together: a 1,000-quad master read its arrays again for
// each instance (its instance's face information entered the storage
// first), a master past 64 MiB was never kept, a master built before its
// instances were asked for was built again for them, and with the master
// held by a user at another frame each instance read it on its own.
TEST(AlembicInstancePass, InstancesBuiltInTurnReadTheirMasterOnce) {
  if (bytesRead() < 0) GTEST_SKIP() << "/proc/self/io does not count the bytes read here";
  struct Case {
    const char* what;
    int side;             // quads a side of the master
    bool instancesFirst;  // in the archive, so in voxel order
    bool heldElsewhere;   // a user holds the master at frame 1, the pass is at frame 2
  };
  const Case cases[] = {
      {"a master within 64 MiB with its instance", 600, false, false},
      {"a master past 64 MiB", 1100, false, false},
      {"instances before their master", 600, true, false},
      {"the master held at another frame", 300, false, true},
  };
  const ztest::TempDir dir("alembic_instance_pass");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gridtest::Grid g;
    g.surface = false;
    g.nx = g.ny = c.side;
    g.samples = c.heldElsewhere ? 2 : 1;
    const int instances = 2;
    const std::string path = dir.file(std::to_string(c.side) + (c.instancesFirst ? "_first" : "") + ".abc");
    ASSERT_TRUE(masterAndInstances(g, instances, c.instancesFirst).write(path));
    bool within = false;
    const long peak = ztest::childPeakGrowthKb(
        [&] {
          AlembicMeshFile f;
          if (f.loadFile(path.c_str()) != 1 || f.getNumVoxels() != instances + 2) return false;
          const int master = buildtest::indexOf(f, "/M/x/grid");
          const float frame = c.heldElsewhere ? 2.0f : 1.0f;
          const long long one = readsOfOneBuild(path, master, frame);
          MeshVoxel* held = nullptr;
          if (c.heldElsewhere) {
            f.setCurrentFrame(1.0f);
            held = f.getVoxel(master, nullptr);
          }
          f.setCurrentFrame(frame);
          const long long before = bytesRead();
          if (!buildInTurn(f, held ? master : -1)) return false;
          const long long pass = bytesRead() - before;
          if (held) f.releaseVoxel(held, nullptr);
          std::fprintf(stderr, "one build of the master read %lld bytes, the pass %lld\n", one, pass);
          return one > 0 && pass < one + one / 2;
        },
        &within, 2L * 1024 * 1024);
    ASSERT_GE(peak, 0) << "the child passed 2 GB or did not end normally";
    EXPECT_TRUE(within) << "the pass read the master's arrays more than once";
  }
}

// A master whose topology changes every frame, with two instances, in
// three open files rendered frame after frame: each file reads its master
// once a frame. The storage kept the arrays of earlier frames, too small
// for the later ones, and the master's build found no room beside them:
// nearly every instance read its master again.
TEST(AlembicInstancePass, AChangingMasterIsReadOnceAFrameAFile) {
  if (bytesRead() < 0) GTEST_SKIP() << "/proc/self/io does not count the bytes read here";
  gridtest::Grid g;
  g.surface = false;
  g.sides = {100, 130, 160, 190};
  const ztest::TempDir dir("alembic_changing_pass");
  const std::string path = dir.file("changing.abc");
  ASSERT_TRUE(masterAndInstances(g, 2, false).write(path));
  const int kFiles = 3;
  std::vector<std::unique_ptr<AlembicMeshFile>> files;
  for (int k = 0; k < kFiles; ++k) {
    files.push_back(std::make_unique<AlembicMeshFile>());
    ASSERT_EQ(files.back()->loadFile(path.c_str()), 1);
  }
  const int master = buildtest::indexOf(*files[0], "/M/x/grid");
  for (int frame = 1; frame <= static_cast<int>(g.sides.size()); ++frame) {
    SCOPED_TRACE(frame);
    const long long one = readsOfOneBuild(path, master, static_cast<float>(frame));
    ASSERT_GT(one, 0);
    const long long before = bytesRead();
    for (auto& f : files) {
      f->setCurrentFrame(static_cast<float>(frame));
      ASSERT_TRUE(buildInTurn(*f));
    }
    const long long pass = bytesRead() - before;
    EXPECT_LT(pass, kFiles * (one + one / 2)) << "one build of the master read " << one << " bytes";
  }
}
