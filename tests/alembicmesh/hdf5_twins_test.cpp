// The HDF5 copies of the sample archives hold the same objects as their
// Ogawa twins: loaded as mesh files they must give the same voxels, channel
// for channel and byte for byte, at every frame, and the same time range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/alembic_voxel.h"
#include "meshfile/mesh_voxel.h"
#include "test_support.h"

namespace {

struct Twins {
  const char* ogawa;  // below the fixtures' alembic folder
  const char* hdf5;
};

const Twins kTwins[] = {
    {"parts/poly_basic.abc", "parts/hdf5/poly_basic.abc"},
    {"parts/instances.abc", "parts/hdf5/instances.abc"},
    {"cube_static.ogawa.abc", "cube_static.hdf5.abc"},
    {"anim_mesh.ogawa.abc", "anim_mesh.hdf5.abc"},
    {"subd.ogawa.abc", "subd.hdf5.abc"},
    {"curves.ogawa.abc", "curves.hdf5.abc"},
    {"points.ogawa.abc", "points.hdf5.abc"},
    {"props_mesh.ogawa.abc", "props_mesh.hdf5.abc"},
    {"time_sampling.ogawa.abc", "time_sampling.hdf5.abc"},
};

std::string fixture(const char* rel) { return std::string(ZARN_FIXTURES_DIR) + "/alembic/" + rel; }

// Every channel of voxel index, as its fields and bytes.
std::vector<std::string> channelsOf(AlembicMeshFile& f, int index) {
  std::vector<std::string> out;
  MeshVoxel* v = f.getVoxel(index, nullptr);
  if (!v) return out;
  for (int c = 0; c < v->numChannels; ++c) {
    const MeshChannel& ch = v->channels[c];
    std::string s = std::to_string(ch.id) + "/" + std::to_string(ch.dependentId) + "/" +
                    std::to_string(ch.elementSize) + "x" + std::to_string(ch.count) + "/" + std::to_string(ch.flags) +
                    ":";
    if (ch.data) s.append(static_cast<const char*>(ch.data), ch.dataSize());
    out.push_back(std::move(s));
  }
  f.releaseVoxel(v, nullptr);
  return out;
}

class Hdf5TwinsTest : public ::testing::TestWithParam<Twins> {};

TEST_P(Hdf5TwinsTest, BuildTheSameVoxelsAsTheOgawaTwin) {
  const std::string ogawaPath = fixture(GetParam().ogawa);
  const std::string hdf5Path = fixture(GetParam().hdf5);
  REQUIRE_FIXTURE(ogawaPath);
  REQUIRE_FIXTURE(hdf5Path);
  AlembicMeshFile ogawa, hdf5;
  ASSERT_EQ(ogawa.loadFile(ogawaPath.c_str()), 1);
  ASSERT_EQ(hdf5.loadFile(hdf5Path.c_str()), 1);
  ASSERT_EQ(hdf5.getNumVoxels(), ogawa.getNumVoxels());
  ASSERT_EQ(hdf5.getNumFrames(), ogawa.getNumFrames());
  for (int i = 0; i < ogawa.getNumVoxels(); ++i) {
    EXPECT_TRUE(hdf5.voxelAt(i)->getFullName().equals(ogawa.voxelAt(i)->getFullName().ptr())) << i;
    EXPECT_EQ(hdf5.getVoxelFlags(i), ogawa.getVoxelFlags(i)) << i;
  }
  // The first, a middle and the last frame (voxels are built at the
  // file's current time).
  const int frames = ogawa.getNumFrames();
  int built = 0;
  for (int frame : {0, frames / 2, frames - 1}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ogawa.setCurrentFrame(static_cast<float>(frame));
    hdf5.setCurrentFrame(static_cast<float>(frame));
    for (int i = 0; i < ogawa.getNumVoxels(); ++i) {
      ZUtils::Box a, b;
      ogawa.getVoxelBBox(a, i);
      hdf5.getVoxelBBox(b, i);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "box of voxel " << i;
      const std::vector<std::string> want = channelsOf(ogawa, i);
      built += want.empty() ? 0 : 1;
      const std::vector<std::string> got = channelsOf(hdf5, i);
      ASSERT_EQ(got.size(), want.size()) << "channels of voxel " << i;
      for (size_t c = 0; c < want.size(); ++c)
        EXPECT_TRUE(got[c] == want[c]) << "voxel " << i << " channel " << c << ": "
                                       << want[c].substr(0, want[c].find(':')) << " / "
                                       << got[c].substr(0, got[c].find(':'));
    }
  }
  // Hair and particle voxels build nothing in this build, but every
  // archive here has a mesh, so the preview voxel at least is compared.
  EXPECT_GT(built, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Hdf5TwinsTest, ::testing::ValuesIn(kTwins),
                         [](const ::testing::TestParamInfo<Twins>& info) {
                           std::string n = info.param.ogawa;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
