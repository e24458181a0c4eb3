// The memory budget of a subdivision run: the refined counts it is estimated
// from, refusals of runs beyond it, and the estimate against the memory a
// run really takes.

#include <gtest/gtest.h>

#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/num_threads.h"
#include "base/threads/thread_manager.h"
#include "meshfile/subdiv/far_refinement.h"
#include "meshfile/subdiv/mesh_info_subdivider.h"
#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "subdiv_test_mesh.h"
#include "tests/common/child_peak.h"

using namespace subdivtest;

namespace {

// n x n quads, each cut into two triangles.
PolyMesh triangleGrid(int n) {
  PolyMesh m = grid(n, n);
  Polygons triangles;
  for (const auto& q : m.polygons) {
    triangles.push_back({q[0], q[1], q[2]});
    triangles.push_back({q[0], q[2], q[3]});
  }
  m.polygons = triangles;
  return m;
}

// A cube with one face a pentagon (an extra vertex on an edge of the top)
// and one triangle fan: mixed face sizes at level 0.
PolyMesh mixedCage() {
  PolyMesh m = cube();
  m.vertices.push_back(Vector(0.5f, 0, 1));  // 8: on the edge 4-5
  m.polygons = {{0, 3, 2, 1}, {4, 8, 5, 6, 7}, {0, 1, 5, 8}, {0, 8, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  return m;
}

// Map channel k over the geometry's triangles, one value per vertex.
void addMaps(VoxelBuilder& b, const PolyMesh& m, int count) {
  std::vector<Vector> uv;
  for (const Vector& v : m.vertices) uv.push_back(Vector(v.x * 0.1f, v.y * 0.1f, 0));
  for (int k = 0; k < count; ++k) b.map(k, uv);
}

void useOneThread() {
  setenv("ZARN_NUM_THREADS", "1", 1);
  resetDefaultNumThreadsForTests();
}

struct ThreadsRestored {
  ~ThreadsRestored() {
    unsetenv("ZARN_NUM_THREADS");
    resetDefaultNumThreadsForTests();
  }
};

}  // namespace

// The counts are the refiner's own, level by level, for both schemes and
// for cages with boundaries and mixed face sizes.
TEST(SubdivisionBudget, RefinedCountsAreTheRefinersOwn) {
  const struct {
    const char* name;
    PolyMesh mesh;
    int scheme;
  } cases[] = {
      {"closed cube, Catmull-Clark", cube(), 0},
      {"open 3 x 2 grid, Catmull-Clark", grid(3, 2), 0},
      {"pentagon, quads and a triangle, Catmull-Clark", mixedCage(), 0},
      {"closed octahedron, Loop", octahedron(), 1},
      {"open triangle grid, Loop", triangleGrid(3), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    using namespace OpenSubdiv;
    std::vector<int> sizes, indices;
    for (const auto& p : c.mesh.polygons) {
      sizes.push_back(int(p.size()));
      indices.insert(indices.end(), p.begin(), p.end());
    }
    Far::TopologyDescriptor desc;
    desc.numVertices = int(c.mesh.vertices.size());
    desc.numFaces = int(sizes.size());
    desc.numVertsPerFace = sizes.data();
    desc.vertIndicesPerFace = indices.data();
    std::unique_ptr<Far::TopologyRefiner> refiner(Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Create(
        desc, Far::TopologyRefinerFactory<Far::TopologyDescriptor>::Options(
                  c.scheme == 1 ? Sdc::SCHEME_LOOP : Sdc::SCHEME_CATMARK, Sdc::Options())));
    ASSERT_TRUE(refiner);
    const int deepest = 4;
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(deepest));
    const Far::TopologyLevel& base = refiner->GetLevel(0);
    FarLevelCounts cage;
    cage.vertices = base.GetNumVertices();
    cage.edges = base.GetNumEdges();
    cage.faces = base.GetNumFaces();
    cage.corners = base.GetNumFaceVertices();
    for (int level = 1; level <= deepest; ++level) {
      const Far::TopologyLevel& real = refiner->GetLevel(level);
      const FarLevelCounts counted = farLevelCounts(c.scheme, level, cage);
      EXPECT_EQ(counted.vertices, real.GetNumVertices()) << "level " << level;
      EXPECT_EQ(counted.edges, real.GetNumEdges()) << "level " << level;
      EXPECT_EQ(counted.faces, real.GetNumFaces()) << "level " << level;
      EXPECT_EQ(counted.corners, real.GetNumFaceVertices()) << "level " << level;
    }
  }
}

// The budget is one run's, all items together: map channels that each fit
// (as the geometry alone does) are refused together, before anything is
// refined, with the cage kept and the reason on the debugger output.
TEST(SubdivisionBudget, TheBudgetCoversEveryItemOfARunTogether) {
  const uint64_t mb = uint64_t(1) << 20;
  const struct {
    const char* name;
    int maps;
    bool second;  // a second mesh of the same topology, refined along
    uint64_t budget;
    const char* message;  // null: refined
  } cases[] = {
      {"the geometry alone", 0, false, 10 * mb, nullptr},
      {"the geometry and one map channel", 1, false, 10 * mb, nullptr},
      {"the geometry and three map channels, each under the budget", 3, false, 10 * mb,
       "Subdivision level 4 would hold 15 MB, more than the 10 MB one run may take; the mesh is not refined\n"},
      {"the same within a larger budget", 3, false, 16 * mb, nullptr},
      {"the geometry alone, with a second mesh's positions", 0, true, 4 * mb,
       "Subdivision level 4 would hold 5 MB, more than the 4 MB one run may take; the mesh is not refined\n"},
      {"a budget of a few bytes", 0, false, 100,
       "Subdivision level 4 would hold 4 MB, more than the 0 MB one run may take; the mesh is not refined\n"},
  };
  const PolyMesh m = grid(8, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoxelBuilder b, b2;
    b.mesh(m);
    addMaps(b, m, c.maps);
    b2.mesh(m);
    auto voxel = b.build(), secondVoxel = b2.build();
    MeshVoxelMeshInfo view, second;
    view.initFromVoxel(*voxel);
    second.initFromVoxel(*secondVoxel);
    const int cageTriangles = view.getNumFaces();
    MeshInfoSubdividerImpl s;
    SubdivParams p;
    p.mesh = &view;
    p.secondMesh = c.second ? &second : nullptr;
    p.level = 4;
    p.memoryBudget = c.budget;
    s.init(p);
    DebugLines lines;
    const int outcome = s.subdivide();
    EXPECT_EQ(lines.starting("Subdivision level"),
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    if (c.message) {
      EXPECT_EQ(outcome, kSubdivFailed);
      EXPECT_EQ(view.getNumFaces(), cageTriangles);
      EXPECT_EQ(view.getNormals(), nullptr);
      for (int k = 0; k < view.getNumMapChannels(); ++k) EXPECT_EQ(view.getMapChannel(k)->getNumFaces(), cageTriangles);
    } else {
      EXPECT_EQ(outcome, kSubdivRefined);
      EXPECT_EQ(view.getNumFaces(), cageTriangles * 256);
    }
  }
}

// A run a voxel asks for without a budget of its own has the default one,
// which no machine's memory can exceed by much: 3,600 quads and a map
// channel at level 6 would take over 5 GB; they are refused before a table
// is made (under a limit of the process's memory, so that a regression
// fails here instead of exhausting the machine).
TEST(SubdivisionBudget, AVoxelBeyondTheDefaultBudgetIsRefusedWithoutAllocating) {
  EXPECT_GT(defaultSubdivisionBudget(), 0u);
  EXPECT_LE(defaultSubdivisionBudget(), kDefaultSubdivisionBudget);
  const PolyMesh m = grid(60, 60);
  VoxelBuilder b;
  b.mesh(m);
  addMaps(b, m, 1);
  auto voxel = b.build();
  const uint32_t cageTriangles = voxel->getChannel(MCH_FACES)->count;
  char expected[128];
  std::snprintf(expected, sizeof expected, " MB, more than the %llu MB one run may take; the mesh is not refined\n",
                static_cast<unsigned long long>(defaultSubdivisionBudget() >> 20));
  bool refusedAsSaid = false;
  const long growthKb = ztest::childPeakGrowthKb(
      [&] {
        // The parent's worker pool has no threads in this process.
        useOneThread();
        SubdivSettings settings;
        settings.level = 6;
        DebugLines lines;
        const int refined = subdivideVoxel(voxel.get(), settings);
        const std::vector<std::string> said = lines.starting("Subdivision level 6 would hold ");
        const std::string suffix = expected;
        return refined == 0 && voxel->getChannel(MCH_FACES)->count == cageTriangles && said.size() == 1 &&
               said[0].size() > suffix.size() &&
               said[0].compare(said[0].size() - suffix.size(), suffix.size(), suffix) == 0;
      },
      &refusedAsSaid, 512L * 1024);
  ASSERT_GE(growthKb, 0) << "the subdividing process did not end normally";
  EXPECT_TRUE(refusedAsSaid);
  EXPECT_LT(growthKb, 64 * 1024) << "peak memory grew by " << growthKb << " kB";
}

// What the budget is held against must bound what a run really takes, and
// not by so much that runs that fit are refused: the estimate is at least
// the peak a run adds, for both schemes, with map channels and velocities,
// and at most twice that for a run of one item. (With map channels it
// counts every item as running at once, as they may on the worker pool;
// here they run one after another.)
TEST(SubdivisionBudget, TheEstimateBoundsTheRealPeak) {
  if (ztest::kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's own allocator (red zones, freed memory held back) makes the peaks its own";
  ThreadsRestored restore;
  const struct {
    const char* name;
    PolyMesh mesh;
    uint32_t scheme, level;
    int maps;
    bool velocities;
  } cases[] = {
      {"Catmull-Clark, geometry alone", grid(20, 20), 0, 6, 0, false},
      {"Catmull-Clark, two map channels", grid(30, 30), 0, 5, 2, false},
      {"Catmull-Clark, velocities and a map channel", grid(40, 40), 0, 4, 1, true},
      {"Catmull-Clark level 1 of a large cage", grid(400, 400), 0, 1, 1, false},
      {"Loop, geometry alone", triangleGrid(20), 1, 5, 0, false},
      {"Loop, one map channel", triangleGrid(20), 1, 5, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoxelBuilder b;
    b.mesh(c.mesh);
    addMaps(b, c.mesh, c.maps);
    if (c.velocities) {
      std::vector<Vector> velocities(c.mesh.vertices.size(), Vector(0, 0, 1));
      b.add(MCH_VELOCITIES, MCH_FACES, MCF_PER_VERTEX, 12, velocities.data(), uint32_t(velocities.size()));
    }
    auto voxel = b.build();
    // The estimate, as a refusal under a budget of one byte says it.
    long long estimateMb = -1;
    {
      MeshVoxelMeshInfo view;
      view.initFromVoxel(*voxel);
      MeshInfoSubdividerImpl s;
      SubdivParams p;
      p.mesh = &view;
      p.scheme = c.scheme;
      p.level = c.level;
      p.memoryBudget = 1;
      s.init(p);
      DebugLines lines;
      ASSERT_EQ(s.subdivide(), kSubdivFailed);
      const std::vector<std::string> said = lines.starting("Subdivision level");
      ASSERT_EQ(said.size(), 1u);
      ASSERT_EQ(std::sscanf(said[0].c_str(), "Subdivision level %*d would hold %lld MB", &estimateMb), 1) << said[0];
    }
    bool refined = false;
    const long growthKb = ztest::childPeakGrowthKb(
        [&] {
          useOneThread();
          SubdivSettings settings;
          settings.scheme = c.scheme;
          settings.level = c.level;
          return subdivideVoxel(voxel.get(), settings) == 1;
        },
        &refined);
    ASSERT_GE(growthKb, 0);
    EXPECT_TRUE(refined);
    const double realMb = growthKb / 1024.0;
    EXPECT_GT(realMb, 16.0) << "too small a run to measure";
    if (ztest::kPeakIsTheProgramsOwn)
      EXPECT_GE(double(estimateMb), realMb) << "estimated " << estimateMb << " MB, took " << realMb << " MB";
    if (c.maps == 0) {
      EXPECT_LE(double(estimateMb), 2 * realMb) << "estimated " << estimateMb << " MB, took " << realMb << " MB";
    }
  }
}
