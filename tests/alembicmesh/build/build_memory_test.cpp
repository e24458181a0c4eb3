// What the builds of one load cost the system in memory: each build fills
// the arrays a build before it freed, so that a load's page faults follow
// its largest voxel, not its voxel count, and an instance costs no more
// than its copy.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "build_support.h"
#include "tests/alembicmesh/grid_writer.h"
#include "tests/common/child_peak.h"
#include "tests/common/sanitizers.h"
#include "tests/common/temp_dir.h"

// The address and thread sanitizers hand out memory from allocators of
// their own, which the C library's count does not see.
#if defined(__SANITIZE_ADDRESS__) || ZTEST_HAS_FEATURE(address_sanitizer) || defined(__SANITIZE_THREAD__) || \
    ZTEST_HAS_FEATURE(thread_sanitizer)
#define ZTEST_SANITIZER_ALLOCATOR 1
#else
#define ZTEST_SANITIZER_ALLOCATOR 0
#endif

#if ZTEST_SANITIZER_ALLOCATOR
// The sanitizer's allocator counts what it handed out (GCC ships no header
// of its allocator's interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// A poly grid of 316 x 316 quads (199,712 triangles and their face
// information, 100,489 points): builds of 6 MB in arrays of 1.2 to 2.4 MB.
gridtest::Grid bigGrid() {
  gridtest::Grid g;
  g.surface = false;
  g.nx = g.ny = 316;
  return g;
}

// The pages of one voxel's large arrays: its points, triangles and their
// face information.
long voxelPages() {
  const gridtest::Grid g = bigGrid();
  return (12L * g.vertexCount() + 2 * 12L * 2 * g.nx * g.ny) / sysconf(_SC_PAGESIZE);
}

// n placements of masters grids (placement k of master k mod masters),
// each under an xform of its own: copies of them (each stored on its own,
// their equal arrays once, as the library's writer stores them) or
// instances of them.
gridtest::GridArchive placements(int n, bool copies, int masters = 1) {
  gridtest::GridArchive a;
  a.shareEqualData = true;
  a.addGroup("/M");
  for (int m = 0; m < masters; ++m) {
    const std::string x = "/M/m" + std::to_string(m);
    a.addXform(x, 0, 0, m);
    a.addGrid(x + "/grid", bigGrid());
  }
  a.addGroup("/P");
  for (int k = 0; k < n; ++k) {
    const std::string x = "/P/x" + std::to_string(k);
    a.addXform(x, k % 10, k / 10, 0);
    a.addInstanceOrCopy(x + "/i", "/M/m" + std::to_string(k % masters), copies);
  }
  return a;
}

// Loads path and draws its preview, or builds each object voxel in full and
// releases it, one after another, as a renderer that streams them does.
bool loadAndBuild(const std::string& path, bool preview) {
  AlembicMeshFile f;
  if (f.loadFile(path.c_str()) != 1) return false;
  const int n = f.getNumVoxels();
  for (int i = preview ? n - 1 : 0; i < (preview ? n : n - 1); ++i) {
    MeshVoxel* mv = f.getVoxel(i, nullptr);
    if (!mv) return false;
    f.releaseVoxel(mv, nullptr);
  }
  return true;
}

// The page faults of loadAndBuild in a child whose C library is held to
// its first setting: every block above 128 KiB mapped afresh and given
// back to the system when freed, as the Windows heap does with its large
// blocks. -1 when the child failed.
long buildFaults(const std::string& path, bool preview) {
  bool ok = false;
  const long faults = ztest::childMinorFaults(
      [&] {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        return loadAndBuild(path, preview);
      },
      &ok);
  return ok ? faults : -1;
}

}  // namespace

// Builds of 24 placements cost the system no more fresh pages than one
// build more than a single placement does: builds that took new arrays for
// each voxel paid every page of each (about 34,000 faults more, where one
// voxel is 1,500 pages).
TEST(AlembicBuildMemory, PageFaultsFollowTheLargestVoxelNotTheVoxelCount) {
  const ztest::TempDir dir("alembic_build_memory");
  struct Case {
    const char* what;
    bool copies;
    bool preview;
  };
  const Case cases[] = {
      {"the preview of copies", true, true},
      {"full builds of copies", true, false},
      {"full builds of instances", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int counts[2] = {1, 24};
    long faults[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const std::string path = dir.file("placements" + std::to_string(counts[k]) + ".abc");
      ASSERT_TRUE(placements(counts[k], c.copies).write(path));
      faults[k] = buildFaults(path, c.preview);
      ASSERT_GE(faults[k], 0) << "the child failed";
    }
    EXPECT_LT(faults[1] - faults[0], voxelPages())
        << counts[0] << " placement: " << faults[0] << " faults, " << counts[1] << ": " << faults[1];
  }
}

// Instances of several masters, interleaved, cost the system no more
// fresh pages than their copies, but for a voxel's or two (the storage of
// freed builds keeps first builds whole for the next instances within its
// one bound), however many masters there are. The preview kept the build of
// each master until its last instance was drawn, and the full builds kept
// them all (up to 256 MiB) while the time stayed: 12 masters held at once,
// about 11 voxels' pages more than the copies.
TEST(AlembicBuildMemory, AnInstanceCostsNoMoreThanItsCopy) {
  const ztest::TempDir dir("alembic_build_memory_instances");
  std::string paths[2];
  for (int copies = 0; copies < 2; ++copies) {
    paths[copies] = dir.file(copies ? "copies.abc" : "instances.abc");
    ASSERT_TRUE(placements(24, copies != 0, 12).write(paths[copies]));
  }
  for (const bool preview : {true, false}) {
    SCOPED_TRACE(preview ? "the preview" : "full builds");
    long faults[2] = {0, 0};
    for (int copies = 0; copies < 2; ++copies) {
      faults[copies] = buildFaults(paths[copies], preview);
      ASSERT_GE(faults[copies], 0) << "the child failed";
    }
    EXPECT_LT(faults[0], faults[1] + 3 * voxelPages())
        << "instances: " << faults[0] << " faults, copies: " << faults[1];
  }
}

namespace {

// The bytes the C library has handed out and not had back.
long long heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

// Opens path in each of files, a renderer's files kept open, and builds
// each voxel (the preview too) and releases it. The heap's bytes in use
// fall by at least what each release says went back. False when a load or
// build failed or a release said more than went back.
bool buildAndRelease(const std::string& path, std::vector<std::unique_ptr<AlembicMeshFile>>& files, int count) {
  for (int k = 0; k < count; ++k) {
    files.push_back(std::make_unique<AlembicMeshFile>());
    AlembicMeshFile& f = *files.back();
    if (f.loadFile(path.c_str()) != 1) return false;
    for (int i = 0; i < f.getNumVoxels(); ++i) {
      MeshVoxel* mv = f.getVoxel(i, nullptr);
      if (!mv) return false;
      const long long before = heapInUse();
      uint64_t freed = 0;
      f.releaseVoxel(mv, &freed);
      // The sanitizer's allocator is not the C library's.
      if (!ztest::kAddressSanitizer && before - heapInUse() + 4096 < static_cast<long long>(freed)) return false;
    }
  }
  return true;
}

// This process's resident memory, kB.
long residentKb() {
  long size = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs f in a child under 2 GB whose C library is held to its first
// setting (every block above 128 KiB mapped afresh and given back when
// freed, as the Windows heap does with its large blocks). f gives two
// figures of resident memory (kB), which the child says on its error
// output. True when f could and the second is within bound of the first
// (not held under the sanitizers, whose allocators hold freed memory).
bool residentWithin(const std::function<bool(long*, long*)>& f, long bound, const char* what) {
  bool within = false;
  const long peak = ztest::childPeakGrowthKb(
      [&] {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        long first = 0, second = 0;
        if (!f(&first, &second)) return false;
        std::fprintf(stderr, "%s: %ld kB, then %ld kB\n", what, first, second);
        return ztest::kSanitizer || second - first < bound;
      },
      &within, 2L * 1024 * 1024);
  return peak >= 0 && within;
}

// What one open file of path keeps once its voxels are built and released,
// then n open files of it, above the process before: true when the second
// is within bound kB of the first.
bool openFilesKeepWithin(const std::string& path, int n, long bound) {
  return residentWithin(
      [&](long* one, long* all) {
        const long before = residentKb();
        std::vector<std::unique_ptr<AlembicMeshFile>> files;
        if (!buildAndRelease(path, files, 1)) return false;
        *one = residentKb() - before;
        if (!buildAndRelease(path, files, n - 1)) return false;
        *all = residentKb() - before;
        return true;
      },
      bound, "one open file, then all");
}

// 300 x 300 quads: 180,000 triangles, about 5.5 MB of large arrays a build.
gridtest::Grid gridOfSide(int side) {
  gridtest::Grid g;
  g.surface = false;
  g.nx = g.ny = side;
  return g;
}

}  // namespace

// What open files keep of the builds they freed is one storage for all of
// them, bounded by the largest build, and what a release says it freed
// went back: ten open files of one archive kept 5.3 MB each (59 MB against
// one file's 11 MB), and each release said all its build went back.
TEST(AlembicBuildMemory, OpenFilesKeepOneStorageOfFreedBuilds) {
  const ztest::TempDir dir("alembic_open_files");
  const std::string path = dir.file("grid.abc");
  gridtest::GridArchive a;
  a.addGrid("/grid", gridOfSide(300));
  ASSERT_TRUE(a.write(path));
  EXPECT_TRUE(openFilesKeepWithin(path, 10, 10L * 1024))
      << "ten open files kept 10 MB more than one, a release said more went back than did, or the child failed";
}

// Kept blocks count what they hold, not what the build last asked of them:
// grids shrinking from 500 to 57 quads a side, their arrays handed out
// again and again for a little less, made the storage keep 139 MB over ten
// rounds of them where its largest build held 15 MB.
TEST(AlembicBuildMemory, ShrinkingBuildsKeepNoMoreThanTheLargest) {
  const ztest::TempDir dir("alembic_shrinking_builds");
  std::string paths[2];
  const int rounds[2] = {1, 10};
  for (int r = 0; r < 2; ++r) {
    gridtest::GridArchive a;
    a.shareEqualData = true;
    for (int round = 0; round < rounds[r]; ++round) {
      for (int k = 0; k < 10; ++k) {
        const int side = static_cast<int>(500.0 * std::pow(57.0 / 500.0, k / 9.0) + 0.5);
        a.addGrid("/r" + std::to_string(round) + "g" + std::to_string(k), gridOfSide(side));
      }
    }
    paths[r] = dir.file("rounds" + std::to_string(rounds[r]) + ".abc");
    ASSERT_TRUE(a.write(paths[r]));
  }
  // What the file of one round keeps, closed before the file of ten rounds
  // is opened, then what that one keeps.
  EXPECT_TRUE(residentWithin(
      [&](long* one, long* ten) {
        const long before = residentKb();
        {
          std::vector<std::unique_ptr<AlembicMeshFile>> files;
          if (!buildAndRelease(paths[0], files, 1)) return false;
          *one = residentKb() - before;
        }
        std::vector<std::unique_ptr<AlembicMeshFile>> files;
        if (!buildAndRelease(paths[1], files, 1)) return false;
        *ten = residentKb() - before;
        return true;
      },
      3L * 1024, "one round, ten rounds"))
      << "ten rounds kept 3 MB more than one, a release said more went back than did, or the child failed";
}

namespace {

// A master grid of side quads a side under /M, placed twice more under
// xforms of their own as instances of it, or as copies.
gridtest::GridArchive masterAndTwoPlacements(int side, bool copies, int samples = 1) {
  gridtest::GridArchive a;
  a.shareEqualData = true;
  a.addGroup("/M");
  a.addXform("/M/x", 0, 0, 0);
  gridtest::Grid g = gridOfSide(side);
  g.samples = samples;
  a.addGrid("/M/x/grid", g);
  a.addGroup("/P");
  for (int k = 0; k < 2; ++k) {
    const std::string x = "/P/x" + std::to_string(k);
    a.addXform(x, side + 1.0 + k * (side + 1.0), 0, 0);
    a.addInstanceOrCopy(x + "/i", "/M", copies);
  }
  return a;
}

}  // namespace

// Open files of instances cost what their copies cost: nothing stays of a
// file's builds once its voxels are released but what the one storage of
// the process keeps. Each file kept its master's build for its instances
// (5.5 MB here, 57 MB for a master of a million quads) until it closed:
// seven more open files held 38 MB more.
TEST(AlembicBuildMemory, OpenFilesOfInstancesKeepNoMoreThanTheirCopies) {
  const ztest::TempDir dir("alembic_open_instances");
  for (const bool copies : {false, true}) {
    SCOPED_TRACE(copies ? "copies" : "instances");
    const std::string path = dir.file(copies ? "copies.abc" : "instances.abc");
    ASSERT_TRUE(masterAndTwoPlacements(300, copies).write(path));
    EXPECT_TRUE(openFilesKeepWithin(path, 8, 8L * 1024))
        << "eight open files kept 8 MB more than one, a release said more went back than did, or the child failed";
  }
}

namespace {

// The bytes the heap has handed out and not had back, by the allocator's
// own count.
long long heapHeld() {
#if ZTEST_SANITIZER_ALLOCATOR
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  return heapInUse();
#endif
}

// Grids of 300 and 255 quads a side (the smaller filling the larger's kept
// arrays) at grids, and a master of 200 with two instances, of samples
// samples, at instances; false when one cannot be written.
bool writeGridsAndInstances(const std::string& grids, const std::string& instances, int samples) {
  gridtest::GridArchive a;
  a.addGrid("/large", gridOfSide(300));
  a.addGrid("/small", gridOfSide(255));
  return a.write(grids) && masterAndTwoPlacements(200, false, samples).write(instances);
}

}  // namespace

// What getVoxel says it used less what releaseVoxel says it freed, summed
// over the calls, is the heap the files' builds and the storage of freed
// builds hold, over any order of builds and releases, across files and
// frames: grids of 300 and 255 quads a side (the smaller filling the
// larger's kept arrays), a master with two instances held and let go in
// any order, at two frames, in three open files. The master's build made
// for its instances was counted by no call, and blocks by the bytes asked of
// them: this sequence ended 8.3 MB below the heap held (12 MB at worst). And
// a preview that kept a block made afresh in the place of a kept one gave
// back 840 kB in a getVoxel, which can say no less than 0.
TEST(AlembicBuildMemory, WhatTheCallsSayTheyUsedAndFreedIsTheHeapHeld) {
  const ztest::TempDir dir("alembic_running_total");
  const std::string grids = dir.file("grids.abc"), instances = dir.file("instances.abc");
  ASSERT_TRUE(writeGridsAndInstances(grids, instances, 2));
  bool within = false;
  const long peak = ztest::childPeakGrowthKb(
      [&] {
        std::vector<std::unique_ptr<AlembicMeshFile>> files;
        for (const std::string* path : {&grids, &instances, &instances}) {
          files.push_back(std::make_unique<AlembicMeshFile>());
          if (files.back()->loadFile(path->c_str()) != 1) return false;
        }
        std::mt19937 random(70);
        std::vector<std::pair<AlembicMeshFile*, MeshVoxel*>> held;
        long long total = 0, worst = 0;
        const long long base = heapHeld();
        const auto check = [&] {
          const long long off = total - (heapHeld() - base);
          if (std::llabs(off) > std::llabs(worst)) worst = off;
        };
        // Four rounds of the two grids built and released in turn, then
        // anything in any order.
        for (int step = 0; step < 8; ++step) {
          uint64_t used = 0, freed = 0;
          MeshVoxel* mv = files[0]->getVoxel(step % 2, &used);
          if (!mv) return false;
          files[0]->releaseVoxel(mv, &freed);
          total += static_cast<long long>(used) - static_cast<long long>(freed);
          check();
        }
        for (int step = 0; step < 600; ++step) {
          const int what = static_cast<int>(random() % 8);
          AlembicMeshFile& f = *files[random() % files.size()];
          if (what == 0) {
            f.setCurrentFrame(1.0f + static_cast<float>(random() % 2));
          } else if (what < 5 || held.empty()) {
            uint64_t used = 0;
            MeshVoxel* mv = f.getVoxel(static_cast<int>(random() % f.getNumVoxels()), &used);
            if (!mv) return false;
            total += static_cast<long long>(used);
            held.emplace_back(&f, mv);
          } else {
            const size_t k = random() % held.size();
            uint64_t freed = 0;
            held[k].first->releaseVoxel(held[k].second, &freed);
            total -= static_cast<long long>(freed);
            held.erase(held.begin() + static_cast<long>(k));
          }
          check();
        }
        for (const auto& h : held) {
          uint64_t freed = 0;
          h.first->releaseVoxel(h.second, &freed);
          total -= static_cast<long long>(freed);
        }
        check();
        std::fprintf(stderr, "the running total ended %lld bytes off the heap held, at most %lld\n",
                     total - (heapHeld() - base), worst);
        // What builds hold besides their arrays (their records) is counted
        // as getMemUsage counts it, a little off the heap's own count.
        return std::llabs(worst) < 256 * 1024;
      },
      &within, 2L * 1024 * 1024);
  ASSERT_GE(peak, 0) << "the child passed 2 GB or did not end normally";
  EXPECT_TRUE(within) << "the running total of memUsage less memFreed strayed 256 kB or more from the heap held";
}

namespace {

// Runs f in a child under 2 GB. f adds what getVoxel says it used and
// releaseVoxel says it freed to *total (less the second) and sets *held to
// what the heap held grew by meanwhile, each where the files' work starts
// and ends (files closed meanwhile included, files left open not: what a
// load holds is no build's). True when f could and the total ended within
// 256 kB of that: what builds hold besides their arrays (their records)
// is counted as getMemUsage counts it, a little off the heap's own count.
bool totalEndsAtTheHeapHeld(const std::function<bool(long long* total, long long* held)>& f) {
  bool within = false;
  const long peak = ztest::childPeakGrowthKb(
      [&] {
        long long total = 0, held = 0;
        if (!f(&total, &held)) return false;
        std::fprintf(stderr, "the running total ended %lld bytes off the heap held\n", total - held);
        return std::llabs(total - held) < 256 * 1024;
      },
      &within, 2L * 1024 * 1024);
  return peak >= 0 && within;
}

// Builds each voxel of f, the preview too, and releases it, adding what the
// calls say to *total; false when one cannot be built.
bool renderAll(AlembicMeshFile& f, long long* total) {
  for (int i = 0; i < f.getNumVoxels(); ++i) {
    uint64_t used = 0, freed = 0;
    MeshVoxel* mv = f.getVoxel(i, &used);
    if (!mv) return false;
    f.releaseVoxel(mv, &freed);
    *total += static_cast<long long>(used) - static_cast<long long>(freed);
  }
  return true;
}

}  // namespace

// Two threads getting and releasing the voxels of four open files in any
// order, the preview among them: the total of what the calls say is the
// heap held. The preview read a voxel another thread held by taking and
// releasing it, and freed it inside its getVoxel when that thread let go
// meanwhile, which that getVoxel could not say: 4,000 such calls ended
// 14.6 to 35 MB above the heap.
TEST(AlembicBuildMemory, TheRunningTotalIsTheHeapHeldUnderThreadsWithThePreview) {
  const ztest::TempDir dir("alembic_total_threads");
  const std::string grids = dir.file("grids.abc"), instances = dir.file("instances.abc");
  ASSERT_TRUE(writeGridsAndInstances(grids, instances, 1));
  EXPECT_TRUE(totalEndsAtTheHeapHeld([&](long long* total, long long* held) {
    std::vector<std::unique_ptr<AlembicMeshFile>> files;
    for (const std::string* path : {&grids, &instances, &grids, &instances}) {
      files.push_back(std::make_unique<AlembicMeshFile>());
      if (files.back()->loadFile(path->c_str()) != 1) return false;
    }
    std::atomic<long long> said(0);
    std::atomic<bool> go(false), failed(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        std::mt19937 random(76 + t);
        std::vector<std::pair<AlembicMeshFile*, MeshVoxel*>> held;
        for (int step = 0; step < 2000; ++step) {
          AlembicMeshFile& f = *files[random() % files.size()];
          if (random() % 2 == 0 || held.empty()) {
            uint64_t used = 0;
            MeshVoxel* mv = f.getVoxel(static_cast<int>(random() % f.getNumVoxels()), &used);
            said += static_cast<long long>(used);
            if (mv) {
              held.emplace_back(&f, mv);
            } else {
              failed = true;
            }
          } else {
            const size_t k = random() % held.size();
            uint64_t freed = 0;
            held[k].first->releaseVoxel(held[k].second, &freed);
            said -= static_cast<long long>(freed);
            held.erase(held.begin() + static_cast<long>(k));
          }
        }
        for (const auto& h : held) {
          uint64_t freed = 0;
          h.first->releaseVoxel(h.second, &freed);
          said -= static_cast<long long>(freed);
        }
      });
    }
    const long long base = heapHeld();
    go = true;
    for (std::thread& th : threads) th.join();
    *held = heapHeld() - base;
    *total = said.load();
    return !failed.load();
  })) << "the running total of memUsage less memFreed strayed 256 kB or more from the heap held, a build failed, "
         "or the child failed";
}

// Files opened, rendered (once more after a change of a setting the builds
// read) and closed four times: the total of what the calls say is the heap
// held. What a close or a change of settings let go of was said by no
// call: four rounds of two files of a 500 x 500 master left a total of
// 80 MB with the heap back where it was.
TEST(AlembicBuildMemory, TheRunningTotalIsTheHeapHeldAcrossClosesAndSettings) {
  const ztest::TempDir dir("alembic_total_closes");
  const std::string path = dir.file("instances.abc");
  ASSERT_TRUE(masterAndTwoPlacements(300, false).write(path));
  EXPECT_TRUE(totalEndsAtTheHeapHeld([&](long long* total, long long* held) {
    {
      // What the reader sets up once a process is no build's.
      AlembicMeshFile warm;
      if (warm.loadFile(path.c_str()) != 1) return false;
    }
    const long long base = heapHeld();
    for (int round = 0; round < 4; ++round) {
      std::vector<std::unique_ptr<AlembicMeshFile>> files;
      for (int k = 0; k < 2; ++k) {
        files.push_back(std::make_unique<AlembicMeshFile>());
        AlembicMeshFile& f = *files.back();
        if (f.loadFile(path.c_str()) != 1 || !renderAll(f, total)) return false;
        f.setSmoothNormals(1, 30.0f);
        if (!renderAll(f, total)) return false;
      }
    }
    *held = heapHeld() - base;
    return true;
  })) << "the running total of memUsage less memFreed strayed 256 kB or more from the heap held, or the child "
         "failed";
}

namespace {

// A voxel whose build holds the arrays of a build of 1,100 x 1,100 quads
// (points 14.5 MB, triangles and face information 29 MB each: 73 MB, past
// the 64 MiB the storage keeps of any build but the last), written whole.
class LargeVoxel : public AlembicVoxel {
 public:
  explicit LargeVoxel(AlembicMeshFile* f) : AlembicVoxel(f) {}
  uint32_t getFlags() override { return kAlembicKindMesh; }
  ZUtils::Box& getBBox(ZUtils::Box& out) override {
    ZUtils::initEmptyBox(out);
    return out;
  }
  MeshVoxel* buildMeshVoxel(int index) override {
    const uint64_t quads = 1100 * 1100;
    ChannelList list;
    const struct {
      uint64_t count;
      uint16_t id;
    } arrays[] = {{quads, MCH_VERTICES}, {2 * quads, MCH_FACES}, {2 * quads, MCH_FACE_INFO}};
    for (const auto& a : arrays) {
      MeshChannel c;
      if (!makeChannel(c, 12, a.count, a.id, 0, 0)) return nullptr;
      std::memset(c.data, 1, static_cast<size_t>(c.dataSize()));
      list.add(c);
    }
    return list.makeVoxel(index);
  }
};

}  // namespace

// Builds past 64 MiB built one after another fill what the one before
// freed, as smaller builds do: kept to 64 MiB, each paid the pages of what
// did not fit (a build of 1,200 x 1,200 quads its face information, 9,000
// pages, 3.8 times the CPU of a build of 1,000 x 1,000 for 1.44 times the
// quads).
TEST(AlembicBuildMemory, BuildsPastTheBoundFillWhatTheLastOneFreed) {
  long faults[2] = {0, 0};
  const int builds[2] = {1, 5};
  for (int k = 0; k < 2; ++k) {
    bool ok = false;
    faults[k] = ztest::childMinorFaults(
        [&] {
          mallopt(M_MMAP_THRESHOLD, 128 * 1024);
          AlembicMeshFile f;
          for (int i = 0; i < builds[k]; ++i) f.appendVoxel(new LargeVoxel(&f));
          for (int i = 0; i < builds[k]; ++i) {
            MeshVoxel* mv = f.getVoxel(i, nullptr);
            if (!mv) return false;
            f.releaseVoxel(mv, nullptr);
          }
          return true;
        },
        &ok);
    ASSERT_TRUE(ok) << "the child failed or a build failed";
  }
  const long buildPages = 5L * 1100 * 1100 * 12 / sysconf(_SC_PAGESIZE);
  EXPECT_LT(faults[1] - faults[0], buildPages / 4)
      << builds[0] << " build: " << faults[0] << " faults, " << builds[1] << ": " << faults[1];
}
