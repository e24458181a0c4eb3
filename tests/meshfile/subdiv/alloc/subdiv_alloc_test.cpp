// Subdividing a voxel when memory runs out at any allocation of the run, of
// OpenSubdiv's tables or of ours. This test program links allocation
// functions that fail where the test says (tests/common/failing_alloc.h).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/testing/num_threads.h"
#include "base/threads/thread_manager.h"
#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "tests/common/failing_alloc.h"
#include "tests/meshfile/subdiv/subdiv_test_mesh.h"

// OpenSubdiv's refiner is not exception-safe: when an allocation inside its
// factory or its refinement throws, the refiner or level it was filling is
// lost. That is the library's and is not looked for here; whatever else
// leaks is ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libosdCPU.so\nleak:opensubdiv/far/\n"; }

namespace {

using namespace subdivtest;

// A cube with creases and a UV channel of its own triangles (seams), so
// that every part of a run allocates: polygons, descriptors, both items,
// the write-back.
std::unique_ptr<MeshVoxel> cubeVoxel() {
  const PolyMesh m = cube();
  const std::vector<int> triangles = fanTriangles(m.polygons);
  std::vector<Vector> uv;
  std::vector<int> uvTriangles;
  for (size_t t = 0; t < triangles.size(); ++t) {
    uv.push_back(Vector(float(t % 4), float(t / 4), 0));
    uvTriangles.push_back(int(t));
  }
  VoxelBuilder b;
  b.mesh(m).map(0, uv, uvTriangles).ints(MCH_CREASE_EDGES, {0, 1}).floats(MCH_CREASE_SHARPNESS, {2.0f});
  return b.build();
}

// Every channel's id and bytes.
std::vector<std::string> contents(const MeshVoxel& v) {
  std::vector<std::string> out;
  for (int i = 0; i < v.numChannels; ++i) {
    const MeshChannel& c = v.channels[i];
    out.push_back(std::to_string(c.id) + ":" +
                  std::string(static_cast<const char*>(c.data), static_cast<size_t>(c.dataSize())));
  }
  return out;
}

void sweep(int threads) {
  setenv("ZARN_NUM_THREADS", std::to_string(threads).c_str(), 1);
  resetDefaultNumThreadsForTests();
  SubdivSettings settings;
  settings.level = 2;
  // A run with nothing failing: what a complete run gives, and the worker
  // pool made before any allocation is counted.
  auto reference = cubeVoxel();
  ASSERT_EQ(subdivideVoxel(reference.get(), settings), 1);
  const std::vector<std::string> refined = contents(*reference);

  int failedRuns = 0;
  for (long at = 1;; ++at) {
    SCOPED_TRACE("allocation " + std::to_string(at) + " fails");
    auto voxel = cubeVoxel();
    const std::vector<std::string> cage = contents(*voxel);
    DebugLines lines;
    ztest::gAllocCount = 0;
    ztest::gFailAnyAt = at;
    const int result = subdivideVoxel(voxel.get(), settings);
    const bool fired = ztest::gAllocCount.load() >= at;
    ztest::gFailAnyAt = 0;
    if (!fired) {
      // Past the run's last allocation: nothing failed.
      EXPECT_EQ(result, 1);
      EXPECT_EQ(contents(*voxel), refined);
      break;
    }
    ++failedRuns;
    ASSERT_EQ(result, 0);
    ASSERT_EQ(contents(*voxel), cage);
    ASSERT_EQ(lines.starting("Subdivision"),
              std::vector<std::string>{"Subdivision level 2 ran out of memory; the mesh is not refined\n"});
  }
  EXPECT_GT(failedRuns, 50) << "the run should allocate more than that";
}

}  // namespace

// Wherever memory runs out, the run fails as a refused one does: the voxel
// keeps its cage, byte for byte, and the debugger output says why.
TEST(SubdivideVoxelOutOfMemory, AnyFailedAllocationKeepsTheCageAndSaysSo) { sweep(1); }

// The same with the map channel and the geometry refined on the worker pool.
TEST(SubdivideVoxelOutOfMemory, AnyFailedAllocationOnThePoolKeepsTheCage) { sweep(4); }
