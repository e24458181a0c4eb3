// Mesh files that many Nodes place: each file is read once per load, its
// preview shared by the records of every Node and frame that name it; a
// file rewritten or replaced during a load is read again; the files that
// show nothing are named once per load on the debugger output. A stand-in
// reader takes the names ending in ".abc": it counts its loads and makes
// its one voxel from the file's text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "meshfile/mesh_file_factory.h"
#include "meshfile/mesh_voxel.h"
#include "scene/scene_data.h"
#include "tests/common/child_peak.h"
#include "tests/common/debug_lines.h"
#include "tests/common/files.h"
#include "tests/scene/fake_parser.h"
#include "tests/scene/scene_test_util.h"

using ZarnPipe::PreviewRecordList;
using ZarnPipe::ZarnSceneData;

namespace {

const int kBudget = 2000;

int g_loads = 0;

// The stand-in: a file whose text is "TRIANGLES X0" holds one voxel, a strip
// of that many separate triangles, triangle i with its corners at x = X0 + i;
// "no voxel" loads but hands out no voxel; any other text does not load.
class TextStripFile : public ZUtils::MeshFile {
 public:
  int getNumVoxels() override { return loaded_ ? 1 : 0; }
  ZUtils::Box& getVoxelBBox(ZUtils::Box& out, int) override {
    ZUtils::initEmptyBox(out);
    return out;
  }
  uint32_t getVoxelFlags(int) override { return 2; }
  MeshVoxel* getVoxel(int, uint64_t*) override { return noVoxel_ ? nullptr : &voxel_; }
  void releaseVoxel(MeshVoxel*, uint64_t*) override {}
  int load(const char* name, const char*) override {
    ++g_loads;
    std::string text;
    if (!ztest::readFile(name, text)) return 0;
    if (text == "no voxel") return loaded_ = noVoxel_ = true;
    std::istringstream in(text);
    int triangles = 0;
    float x0 = 0;
    if (!(in >> triangles >> x0) || triangles < 1) return 0;
    voxel_.allocChannels(2);
    voxel_.channels[0].init(12, 3 * triangles, MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX, 1);
    voxel_.channels[1].init(12, triangles, MCH_FACES, MCH_VERTICES, MCF_INDEX_LIST, 1);
    float* p = static_cast<float*>(voxel_.channels[0].data);
    int* idx = static_cast<int*>(voxel_.channels[1].data);
    for (int i = 0; i < 3 * triangles; ++i) {
      p[3 * i] = x0 + static_cast<float>(i / 3);
      p[3 * i + 1] = static_cast<float>(i % 3);
      p[3 * i + 2] = 0;
      idx[i] = i;
    }
    return loaded_ = true;
  }
  int loadFile(const char* name) override { return load(name, nullptr); }
  void close() override {}
  void updateVoxelDistances(DistanceEvaluator*) override {}

 private:
  bool loaded_ = false;
  bool noVoxel_ = false;
  MeshVoxel voxel_;
};

ZUtils::MeshFile* newTextStripFile() { return new TextStripFile; }

// Nodes n0 .. n(count - 1) placing the mesh file object at x = 1000 * n.
void addPlacings(fake::Scene& s, fake::Object& file, int count, const std::string& prefix = "n") {
  for (int n = 0; n < count; ++n)
    s.add("Node", prefix + std::to_string(n))
        .prop("geometry", fake::objectRef(&file))
        .prop("transform", fake::transformAt([n](double t) { return fake::offsetTransform(1000.0 * n, t, 0); }));
}

class MeshFileSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::install();
    fake::stats() = fake::Stats();
    previous_ = setAlembicMeshFileCreator(newTextStripFile);
    g_loads = 0;
    dir_ = scenetest::scratchDir();
  }
  void TearDown() override { setAlembicMeshFileCreator(previous_); }

  // A mesh file of the test's folder; its path.
  std::string meshFile(const std::string& name, const std::string& text) {
    return scenetest::writeFile(dir_, name, text);
  }
  ZarnSceneData& load(fake::Builder b, int start, int count, const ZarnPipe::LoadProgressCallback& progress = nullptr) {
    fake::registerScene("sharing.scn", std::move(b));
    const std::string path = scenetest::writeFile(dir_, "sharing.scn");
    scene_.reset(new ZarnSceneData(path.c_str()));
    EXPECT_EQ(scene_->loadFrames(&start, &count, kBudget, progress), 0);
    return *scene_;
  }

  AlembicMeshFileCreator previous_ = nullptr;
  std::string dir_;
  std::unique_ptr<ZarnSceneData> scene_;
};

}  // namespace

// 200 Nodes placing one file over three frames: one read, not 600, and every
// record shows the file's preview moved by its own Node's transform.
TEST_F(MeshFileSharingTest, EachMeshFileIsReadOncePerLoad) {
  const std::string file = meshFile("proxy.abc", "10000 0");
  auto scene = [&](fake::Scene& s) {
    addPlacings(s, s.add("GeomMeshFile", "proxy").prop("file", fake::text(file)), 200);
  };
  ZarnSceneData& loaded = load(scene, 1, 3);
  EXPECT_EQ(g_loads, 1);
  for (int f = 1; f <= 3; ++f) {
    const PreviewRecordList l = loaded.getFrameMeshes(f);
    ASSERT_EQ(l.size(), 200u);
    for (int n = 0; n < 200; ++n) {
      ASSERT_EQ(l[n]->previewFaceCount, 666);
      EXPECT_EQ(l[n]->previewVertices[0].x, 14.0f) << "triangle 14 comes first";
      EXPECT_EQ(l[n]->transform.offset.x, 1000.0 * n);
      EXPECT_EQ(l[n]->transform.offset.y, f);
    }
  }
  // Nothing is kept past the load: loading again reads the file again.
  load(scene, 1, 3);
  EXPECT_EQ(g_loads, 2);
}

// The key of a read is the file's name, identity and state: a file
// rewritten, or replaced by another, between two frames of one load is read
// again and shows its new content from then on; a name that changes with
// the frame reads each file once.
TEST_F(MeshFileSharingTest, AFileRewrittenOrReplacedDuringALoadIsReadAgain) {
  const std::string file = meshFile("proxy.abc", "10 0");
  const std::string a = meshFile("a.abc", "3 100"), b = meshFile("b.abc", "4 200");
  auto scene = [&](fake::Scene& s) {
    addPlacings(s, s.add("GeomMeshFile", "proxy").prop("file", fake::text(file)), 5);
    fake::Object& alternating = s.add("GeomMeshFile", "alternating").prop("file", [a, b](ZUtils::Value& v, double t) {
      v.setString(ZUtils::CharString(static_cast<int>(t) % 2 ? a.c_str() : b.c_str()));
      return 1;
    });
    addPlacings(s, alternating, 5, "alt");
  };
  // After frame 1 the file is rewritten in place (another length); after
  // frame 2 another file is renamed over it.
  auto progress = [&](int*, const char* text) {
    if (std::string(text) == "Frame: 1") {
      std::ofstream(file, std::ios::trunc) << "200 7";
    } else if (std::string(text) == "Frame: 2") {
      const std::string next = meshFile("next.abc", "3000 9");
      ASSERT_EQ(std::rename(next.c_str(), file.c_str()), 0);
    }
  };
  ZarnSceneData& loaded = load(scene, 1, 6, progress);
  EXPECT_EQ(g_loads, 3 + 2) << "three states of proxy.abc, a.abc and b.abc once each";
  const struct {
    int frame, faces;
    float x;
  } want[] = {{1, 10, 0}, {2, 200, 7}, {3, 666, 9 + 4}, {6, 666, 9 + 4}};
  for (const auto& w : want) {
    const PreviewRecordList l = loaded.getFrameMeshes(w.frame);
    ASSERT_EQ(l.size(), 10u);
    for (int n = 0; n < 5; ++n) {
      EXPECT_EQ(l[n]->previewFaceCount, w.faces) << "frame " << w.frame;
      EXPECT_EQ(l[n]->previewVertices[0].x, w.x) << "frame " << w.frame;
      EXPECT_EQ(l[5 + n]->previewVertices[0].x, w.frame % 2 ? 100.0f : 200.0f) << "frame " << w.frame;
    }
  }
}

// The records of every Node and frame that place one file share its one
// preview: the scene holds one copy of the selected triangles, whatever the
// number of Nodes and frames.
TEST_F(MeshFileSharingTest, RecordsShareTheirFilesPreview) {
  const std::string file = meshFile("proxy.abc", "10000 0");
  ZarnSceneData& loaded = load(
      [&](fake::Scene& s) { addPlacings(s, s.add("GeomMeshFile", "p").prop("file", fake::text(file)), 400); }, 1, 10);
  const ZUtils::Vector* shared = loaded.getFrameMeshes(1)[0]->previewVertices;
  ASSERT_NE(shared, nullptr);
  for (int f = 1; f <= 10; ++f) {
    for (const ZarnPipe::PreviewMeshRecord* r : loaded.getFrameMeshes(f)) {
      ASSERT_EQ(r->previewVertices, shared) << "frame " << f;
      ASSERT_EQ(r->previewFaceCount, 666);
    }
  }
  // One preview of 666 triangles (24 kB), not 4,000 of them (96 MB): what
  // each record adds is its transform and a handle.
  EXPECT_LT(loaded.getMemUsage(), 4000u * 256 + 64 * 1024) << loaded.getMemUsage();
}

// 400 Nodes placing one file over 100 frames: the load adds 40,000 records
// of a transform and a handle, a few megabytes, not 40,000 copies of the
// file's preview (1.3 GB). Measured in a child that ends past 2 GB; under
// AddressSanitizer what the program frees stays resident a while (its
// quarantine, up to 256 MB), so the bound there is looser.
TEST_F(MeshFileSharingTest, ManyNodesOverManyFramesCostRecordsNotPreviews) {
  const std::string file = meshFile("proxy.abc", "10000 0");
  fake::registerScene("memory.scn", [file](fake::Scene& s) {
    addPlacings(s, s.add("GeomMeshFile", "p").prop("file", fake::text(file)), 400);
  });
  const std::string path = scenetest::writeFile(dir_, "memory.scn");
  bool ok = false;
  const long growthKb = ztest::childPeakGrowthKb(
      [&] {
        ZarnSceneData scene(path.c_str());
        int start = 1, count = 100;
        return scene.loadFrames(&start, &count, kBudget, nullptr) == 0 && scene.frameCount() == 100 &&
               scene.getFrameMeshes(100).size() == 400u;
      },
      &ok, 2L * 1024 * 1024);
  ASSERT_GE(growthKb, 0) << "the loading process did not end normally";
  EXPECT_TRUE(ok);
  if (ztest::kPeakIsTheProgramsOwn) {
    EXPECT_LT(growthKb, (ztest::kAddressSanitizer ? 384 : 32) * 1024) << "peak memory grew by " << growthKb << " kB";
  }
}

// Files that show nothing: each is named with its reason once per load on
// the debugger output, however many Nodes and frames name it; a file that
// loads shows, and one that holds no geometry says nothing.
TEST_F(MeshFileSharingTest, FilesThatShowNothingAreNamedOncePerLoad) {
  const std::string junk = meshFile("junk.znmesh", "not a mesh file at all");
  const std::string noVoxel = meshFile("novoxel.abc", "no voxel");
  const std::string good = meshFile("good.abc", "1 0");
  const std::string missing = dir_ + "/nowhere.znmesh";
  auto scene = [&](fake::Scene& s) {
    for (const std::string& f : {missing, junk, noVoxel, good})
      addPlacings(s, s.add("GeomMeshFile", f).prop("file", fake::text(f)), 20, f);
  };
  const std::vector<std::string> want = {
      "Mesh file \"" + missing + "\" was not found: neither at that path nor in a folder of ZARN_ASSETS_PATH\n",
      "Mesh file \"" + junk + "\" did not load: it is not a znmesh file, or it is damaged\n",
      "Mesh file \"" + noVoxel + "\": its preview voxel could not be read\n",
  };
  for (int round = 0; round < 2; ++round) {
    ztest::DebugLines lines;
    ZarnSceneData& loaded = load(scene, 1, 3);
    EXPECT_EQ(loaded.getFrameMeshes(2).size(), 20u) << "the good file's Nodes";
    EXPECT_EQ(lines.starting("Mesh file \""), want) << "round " << round;
  }
}
