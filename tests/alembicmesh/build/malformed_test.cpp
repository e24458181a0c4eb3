// Damaged and unusual archives: every voxel that loads is built (or refused)
// and the preview is made, with nothing read or written out of bounds.
#include <gtest/gtest.h>

#include <string>

#include "build_support.h"
#include "tests/common/debug_lines.h"

using buildtest::Built;

TEST(AlembicMalformed, EveryVoxelAndThePreviewBuildOrFailCleanly) {
  const char* const files[] = {"parts/bad_counts.abc",         "parts/neg_counts.abc",
                               "parts/small_faces.abc",        "parts/bad_index.abc",
                               "parts/bad_nidx.abc",           "parts/bad_strands.abc",
                               "parts/bad_crease.abc",         "parts/cycle.abc",
                               "parts/poly_hetero.abc",        "parts/poly_basic.abc",
                               "bad_pod_type.ogawa.abc",       "bad_data_size.ogawa.abc",
                               "bad_truncated_half.ogawa.abc", "bad_truncated_tail.ogawa.abc",
                               "bad_middle_flip.ogawa.abc",    "bad_child_offset.ogawa.abc",
                               "empty_mesh.ogawa.abc"};
  for (const char* name : files) {
    const std::string path = std::string(ZARN_FIXTURES_DIR) + "/alembic/" + name;
    if (!alembictest::exists(path)) continue;
    for (int boundsMode : {0, 1}) {
      for (float frame : {0.0f, 1.5f, 3.0f}) {
        AlembicMeshFile f;
        f.setBoundsMode(boundsMode);
        if (!f.loadFile(path.c_str())) continue;
        f.setCurrentFrame(frame);
        for (int i = 0; i < f.getNumVoxels(); ++i) {
          ZUtils::Box b;
          f.getVoxelBBox(b, i);
          f.getNumPrimitives(i);
          Built mv(f, i);
          if (!mv.get()) continue;
          // Whatever was built indexes only what it holds.
          const MeshChannel* v = mv.channel(MCH_VERTICES);
          for (int id : {static_cast<int>(MCH_FACES), static_cast<int>(MCH_NORMAL_FACES)}) {
            const MeshChannel* t = mv.channel(id);
            if (!t || !v) continue;
            const uint32_t limit = id == MCH_FACES ? v->count : mv.channel(MCH_NORMALS)->count;
            for (int x : buildtest::ints(mv.get(), id)) ASSERT_LT(static_cast<uint32_t>(x), limit) << name;
          }
        }
      }
    }
  }
}

// A mesh or curves object that the reader reads but no build can be made
// of is named with why, on the debugger output, by the preview and by its
// own build, once a load; valid empty objects and good ones say nothing.
TEST(AlembicMalformed, ObjectsLeftOutOfABuildAreNamedWithWhy) {
  struct Case {
    const char* file;
    bool preview;  // said when the preview is built (else by the object's full build)
    const char* line;
  };
  const Case cases[] = {
      {"bad_counts.abc", true,
       "object /bad: the mesh is left out: its face counts add up to 8 corners, but it has 4 "
       "face indices\n"},
      {"bad_index.abc", true, "object /bad: the mesh is left out: face index 2 is 99, outside its 4 points\n"},
      {"neg_counts.abc", true, "object /bad: the mesh is left out: face 0 has a negative vertex count (-1)\n"},
      {"bad_strands.abc", true,
       "object /bad: the curves are left out: its strand counts add up to 20 points, but it has 12\n"},
      {"bad_nidx.abc", false, "object /bad: its normals are left out: normal index 9 is 50, outside its 24 values\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = alembictest::partsFile(c.file);
    REQUIRE_FIXTURE(path);
    AlembicMeshFile f;
    ztest::DebugLines lines;
    ASSERT_EQ(f.loadFile(path.c_str()), 1);
    const std::string said = "Alembic archive \"" + path + "\", " + c.line;
    {
      Built preview(f, f.getNumVoxels() - 1);
      ASSERT_NE(preview.get(), nullptr);
      EXPECT_EQ(lines.countOf(said), c.preview ? 1 : 0);
    }
    for (int i = 0; i + 1 < f.getNumVoxels(); ++i) Built mv(f, i);
    EXPECT_EQ(lines.countOf(said), 1);
    EXPECT_EQ(lines.starting("Alembic archive").size(), 1u);
    // The good object beside it is built.
    Built ok(f, buildtest::indexOf(f, "/ok"));
    EXPECT_NE(ok.get(), nullptr);
  }
  // Empty meshes (no points, no faces) and the rest of a valid archive.
  for (const char* file : {"poly_basic.abc", "curves.abc", "points.abc", "instances.abc", "small_faces.abc"}) {
    SCOPED_TRACE(file);
    const std::string path = alembictest::partsFile(file);
    REQUIRE_FIXTURE(path);
    AlembicMeshFile f;
    ztest::DebugLines lines;
    ASSERT_EQ(f.loadFile(path.c_str()), 1);
    for (int i = 0; i < f.getNumVoxels(); ++i) Built mv(f, i);
    EXPECT_TRUE(lines.starting("Alembic archive").empty()) << lines.starting("Alembic archive").front();
  }
}
