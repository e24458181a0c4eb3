// Damaged and unusual archives: every voxel that loads is built (or refused)
// and the preview is made, with nothing read or written out of bounds.
#include <gtest/gtest.h>

#include <string>

#include "build_support.h"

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
