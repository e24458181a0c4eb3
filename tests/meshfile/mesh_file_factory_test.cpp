#include <gtest/gtest.h>

#include "meshfile/def_mesh_file.h"
#include "meshfile/mesh_file_factory.h"
#include "tests/common/temp_dir.h"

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

namespace {

// A mesh interface that keeps only the pure operations: one voxel in memory.
class OneVoxel : public ZUtils::MeshInterface {
 public:
  int getNumVoxels() override { return 1; }
  ZUtils::Box& getVoxelBBox(ZUtils::Box& out, int) override {
    out = ZUtils::Box(ZUtils::Vector(-1, -2, -3), ZUtils::Vector(1, 2, 3));
    return out;
  }
  uint32_t getVoxelFlags(int) override { return 2; }
  MeshVoxel* getVoxel(int index, uint64_t* mem) override {
    ++gets;
    if (mem) *mem = 5;
    return index == 0 ? &voxel : nullptr;
  }
  void releaseVoxel(MeshVoxel*, uint64_t*) override { ++releases; }
  MeshVoxel voxel;
  int gets = 0, releases = 0;
};

}  // namespace

TEST(MeshInterface, BaseOperations) {
  OneVoxel m;
  EXPECT_EQ(m.getNumFrames(), 1);
  m.setCurrentFrame(7);  // does nothing
  uint64_t mem = 0;
  EXPECT_EQ(m.getVoxelEx(0, &mem, 99), &m.voxel);  // same as getVoxel; the parameter is dropped
  EXPECT_EQ(mem, 5u);
  EXPECT_EQ(m.voxel.loadParam, 0u);
  m.releaseVoxelByIndex(0, &mem);  // does nothing
  EXPECT_EQ(m.releases, 0);
  ZUtils::Box b;
  m.getBBox(b);
  EXPECT_EQ(b.pmin.y, -2.0f);
  EXPECT_EQ(b.pmax.z, 3.0f);
  // An empty voxel still makes a file.
  const ztest::TempDir dir("meshfile_factory");
  const std::string path = dir.file("one_voxel.znmesh");
  EXPECT_EQ(m.saveToFile(path.c_str()), 1);
  EXPECT_EQ(m.gets, 2);
  EXPECT_EQ(m.releases, 1);
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  EXPECT_EQ(f.getVoxelFlags(0), 2u);
  f.getVoxelBBox(b, 0);
  EXPECT_EQ(b.pmin.x, -1.0f);
  f.getVoxelBBox(b, 1);  // out of range: the empty box
  EXPECT_EQ(b.pmin.x, 1e20f);
  f.getVoxelBBox(b, -1);
  EXPECT_EQ(b.pmax.x, -1e20f);
  MeshVoxel* v = f.getVoxel(0, nullptr);
  EXPECT_EQ(v->numChannels, 0);
  f.releaseVoxel(v, nullptr);
  std::remove(path.c_str());
}
