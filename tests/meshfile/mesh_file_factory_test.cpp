#include <gtest/gtest.h>

#include "meshfile/def_mesh_file.h"
#include "meshfile/mesh_file_factory.h"

TEST(MeshFileKind, ByExtension) {
  struct {
    const char* name;
    int kind;
  } cases[] = {
      {"scene.abc", 1},
      {"scene.ABC", 1},
      {"scene.Abc", 1},
      {"C:\\a.b\\scene.aBc", 1},
      {"scene.abcd", 0},
      {"abc", 0},
      {"scene.", 0},
      {"dir.abc/file", 0},
      {"scene.znmesh", 0},
      {".abc", 1},
      {"x.abcdefghijklmnopqrst", 0},
      {"x.abc\0ignored", 1},
      {"", -1},
      {nullptr, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(getMeshFileKind(c.name), c.kind) << (c.name ? c.name : "(null)");
}

namespace {

class FakeAlembic : public DefMeshFile {};
ZUtils::MeshFile* makeFake() { return new FakeAlembic; }

}  // namespace

TEST(MeshFileFactory, CreatesByKind) {
  EXPECT_EQ(createMeshFile(nullptr), nullptr);
  EXPECT_EQ(createMeshFile(""), nullptr);

  ZUtils::MeshFile* f = createMeshFile("proxy.znmesh");
  ASSERT_NE(f, nullptr);
  EXPECT_NE(dynamic_cast<DefMeshFile*>(f), nullptr);
  deleteMeshFile(f);
  deleteMeshFile(nullptr);

  // No Alembic reader registered: null, never a znmesh reader for an archive.
  EXPECT_EQ(createMeshFile("scene.abc"), nullptr);
  EXPECT_EQ(setAlembicMeshFileCreator(makeFake), nullptr);
  ZUtils::MeshFile* a = createMeshFile("scene.ABC");
  EXPECT_NE(dynamic_cast<FakeAlembic*>(a), nullptr);
  deleteMeshFile(a);
  EXPECT_EQ(setAlembicMeshFileCreator(nullptr), makeFake);
}

TEST(MeshFileFactory, EmptyFileHasEmptyBoxAndNoVoxels) {
  DefMeshFile f;
  ZUtils::Box b;
  f.getBBox(b);
  EXPECT_EQ(b.pmin.x, 1e20f);
  EXPECT_EQ(b.pmin.z, 1e20f);
  EXPECT_EQ(b.pmax.y, -1e20f);
  EXPECT_EQ(f.getNumFrames(), 0);
  EXPECT_EQ(f.getNumVoxels(), 0);
  uint64_t mem = 77;
  EXPECT_EQ(f.getVoxel(0, &mem), nullptr);
  EXPECT_EQ(mem, 77u);  // untouched
  EXPECT_EQ(f.getVoxelFlags(0), 0u);
  f.setCurrentFrame(3.5f);  // no frames: nothing happens
  EXPECT_EQ(f.getCurrentFrame(), 0);
  EXPECT_EQ(f.loadFile(ZARN_BINARY_DIR "/no/such/file.znmesh"), 0);
}
