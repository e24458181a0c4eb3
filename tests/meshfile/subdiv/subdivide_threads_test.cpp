// Voxels read by the znmesh reader and subdivided from several threads at
// once, all on the one shared pool (run under ThreadSanitizer as well).

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "../test_streams.h"
#include "../znmesh_builder.h"
#include "meshfile/def_mesh_file.h"
#include "meshfile/subdiv/mesh_voxel_mesh_info.h"
#include "subdiv_test_mesh.h"

namespace {

template <class T>
std::string bytesOf(const std::vector<T>& v) {
  // The vector's elements as raw bytes in memory order, for the block records.
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

// A file of n voxels, voxel i a cube moved by i along x with one map channel
// of its own triangles and a user-attribute record.
std::string cubeFile(int n) {
  zntest::ZnmeshBuilder b;
  std::vector<zntest::Entry> entries;
  const subdivtest::PolyMesh m = subdivtest::cube();
  const std::vector<int> t = subdivtest::fanTriangles(m.polygons);
  const std::vector<uint32_t> bits = subdivtest::fanVisibility(m.polygons);
  std::vector<FaceInfo> info;
  for (uint32_t v : bits) info.push_back({0u, v, 4u});
  for (int i = 0; i < n; ++i) {
    std::vector<ZUtils::Vector> v = m.vertices;
    for (auto& p : v) p.x += float(i);
    const std::string text = "voxel";
    const uint32_t nt = uint32_t(t.size() / 3);
    // One record per channel, using the ids the tests read back: vertices 0, triangles 1, face
    // info 6, a map whose vertices are the unshifted cube and whose triangles are the geometry's,
    // and a NUL-terminated text record with id 13.
    const uint64_t at = b.block({{12, uint32_t(v.size()), 0, 1, 0x11, bytesOf(v)},
                                 {12, nt, 1, 0, 0x12, bytesOf(t)},
                                 {12, nt, 6, 0, 0x08, bytesOf(info)},
                                 {12, uint32_t(v.size()), 1000, 2000, 0x01, bytesOf(m.vertices)},
                                 {12, nt, 2000, 0, 0x02, bytesOf(t)},
                                 {uint32_t(text.size() + 1), 1, 13, 0, 0x04, text + '\0'}});
    // The bounds of voxel i span x from i to i + 1, matching its shifted vertices.
    entries.push_back({at, {float(i), 0, 0, float(i) + 1, 1, 1}, 0});
  }
  b.beginTables();
  b.table(entries);
  return b.str();
}

}  // namespace

TEST(SubdivideThreads, VoxelFromTheZnmeshReader) {
  zntest::TempFile file("subdiv", cubeFile(1));
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(file.c_str()), 1);
  MeshVoxel* voxel = f.getVoxel(0, nullptr);
  ASSERT_NE(voxel, nullptr);
  SubdivSettings settings;
  settings.level = 2;
  ASSERT_EQ(subdivideVoxel(voxel, settings), 1);
  // Level 2 on the cube gives 96 quads, so 192 triangles and 98 vertices; the map triangles are
  // refined to the same count.
  EXPECT_EQ(voxel->getChannel(MCH_FACES)->count, 192u);
  EXPECT_EQ(voxel->getChannel(MCH_VERTICES)->count, 98u);
  EXPECT_EQ(voxel->getChannel(MCH_MAP_FACES)->count, 192u);
  const MeshChannel* text = voxel->getChannel(MCH_USER_ATTRIBUTES);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(static_cast<const char*>(text->data), "voxel");
  for (const FaceInfo& i : subdivtest::channelData<FaceInfo>(*voxel, MCH_FACE_INFO)) ASSERT_EQ(i.materialId, 4u);
  f.releaseVoxel(voxel, nullptr);
  // Read afresh after the release: the coarse cube again.
  voxel = f.getVoxel(0, nullptr);
  EXPECT_EQ(voxel->getChannel(MCH_FACES)->count, 12u);
  f.releaseVoxel(voxel, nullptr);
}

TEST(SubdivideThreads, EightThreadsSubdivideTheirOwnVoxels) {
  const int kThreads = 8;
  zntest::TempFile file("subdiv_threads", cubeFile(kThreads));
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(file.c_str()), 1);
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only ok[i] and works only on voxel i, so what the threads share is the
    // DefMeshFile and the subdivision's own pool.
    threads.emplace_back([&f, &ok, i] {
      for (int round = 0; round < 3; ++round) {
        MeshVoxel* voxel = f.getVoxel(i, nullptr);
        SubdivSettings settings;
        settings.level = 2;
        const bool refined = voxel && subdivideVoxel(voxel, settings) == 1;
        const MeshChannel* v = voxel ? voxel->getChannel(MCH_VERTICES) : nullptr;
        // Voxel i's cage spans x in [i, i + 1], and refined points are weighted averages of cage
        // points, so a vertex outside that span would mean another voxel's data got in.
        bool inside = v && v->count == 98;
        for (uint32_t k = 0; inside && k < v->count; ++k) {
          const float x = static_cast<const ZUtils::Vector*>(v->data)[k].x;
          inside = x >= float(i) && x <= float(i) + 1;
        }
        if (refined && inside) ++ok[i];
        f.releaseVoxel(voxel, nullptr);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Each thread must succeed in all three rounds.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(ok[i], 3) << i;
}
