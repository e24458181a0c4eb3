// Reading each mesh file once per load changes nothing anyone can observe:
// every frame's records (their order, transforms, preview triangles and
// vertices) and the mesh the node joins of them are identical to the bit to
// those of the walker that reads the file again for every Node and frame,
// for a scene that mixes inline meshes, znmesh files and Alembic archives
// shared by many Nodes, a "file" that names another file at other frames, a
// file rewritten between two frames of the load, missing files and damaged
// ones. The walker that reads per use is the same walker given a scene in
// which no two uses name a file by the same path. The reads of the archives
// are counted where the mesh-file factory makes their reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "meshfile/mesh_file_factory.h"
#include "scene/scene_data.h"
#include "src/preview_mesh/preview_mesh_build.h"
#include "tests/alembicmesh/grid_writer.h"
#include "tests/common/files.h"
#include "tests/src/zarnscene_node/scene_host_util.h"
#include "tests/src/zarnscene_node/znmesh_writer.h"

using scenehost::SceneHostTest;
using ZarnPipe::PreviewMeshRecord;
using ZarnPipe::PreviewRecordList;
using ZarnPipe::ZarnSceneData;

namespace {

bool sameBytes(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// Where two loads' records differ, or empty.
std::string recordDifference(const PreviewMeshRecord& a, const PreviewMeshRecord& b) {
  if (!sameBytes(&a.transform.m, &b.transform.m, sizeof a.transform.m) ||
      !sameBytes(&a.transform.offset, &b.transform.offset, sizeof a.transform.offset))
    return "transform";
  if (a.previewFaceCount != b.previewFaceCount || a.previewVertexCount != b.previewVertexCount) return "counts";
  if (a.vertices.count != b.vertices.count || a.faces.count != b.faces.count) return "source lists";
  if (!sameBytes(a.previewVertices, b.previewVertices, sizeof(ZUtils::Vector) * a.previewVertexCount))
    return "preview vertices";
  if (!sameBytes(a.previewTriples, b.previewTriples, sizeof(ZarnPipe::PreviewTriple) * a.previewFaceCount))
    return "preview triples";
  return "";
}

struct Joined {
  std::vector<double> points;
  std::vector<int> counts, connects;
  int faces = 0, vertices = 0;
};

// The mesh the node builds of a frame's records.
Joined join(const PreviewRecordList& records, bool flip) {
  MFloatPointArray points;
  MIntArray counts, connects;
  Joined j;
  j.faces = ZarnPipe::buildPreviewMeshArrays(records, flip, points, counts, connects, &j.vertices);
  for (unsigned i = 0; i < points.length(); ++i)
    for (double c : {points[i].x, points[i].y, points[i].z, points[i].w}) j.points.push_back(c);
  for (unsigned i = 0; i < counts.length(); ++i) j.counts.push_back(counts[i]);
  for (unsigned i = 0; i < connects.length(); ++i) j.connects.push_back(connects[i]);
  return j;
}

bool sameJoin(const Joined& a, const Joined& b) {
  return a.faces == b.faces && a.vertices == b.vertices && a.counts == b.counts && a.connects == b.connects &&
         a.points.size() == b.points.size() &&
         sameBytes(a.points.data(), b.points.data(), sizeof(double) * a.points.size());
}

// A poly grid of nx by ny quads in an archive of its own.
bool writeGrid(const std::string& path, int nx, int ny) {
  gridtest::GridArchive a;
  gridtest::Grid g;
  g.surface = false;
  g.nx = nx;
  g.ny = ny;
  a.addXform("/xf", 0.5, 0, 0);
  a.addGrid("/xf/grid", g);
  return a.write(path);
}

const int kFrames = 3;

// The plug-in's Alembic reader, counted: each read of an archive makes one.
int g_archiveReads = 0;
AlembicMeshFileCreator g_alembicReader = nullptr;
ZUtils::MeshFile* countedAlembicReader() {
  ++g_archiveReads;
  return g_alembicReader();
}

}  // namespace

TEST_F(SceneHostTest, ReadingEachMeshFileOncePerLoadShowsWhatReadingItPerNodeShowed) {
  unsetenv("ZARN_ASSETS_PATH");
  const std::string dir = scenetest::scratchDir("files");
  const std::string big = dir + "/big.znmesh", small = dir + "/small.znmesh", rewritten = dir + "/rewritten.znmesh";
  const std::string grid = dir + "/grid.abc", grid2 = dir + "/grid2.abc";
  // Two voxels: the first is geometry, the last the preview.
  ASSERT_TRUE(scenehost::writeZnmesh(big, {scenehost::stripVoxel(5, 500), scenehost::stripVoxel(10000)}));
  ASSERT_TRUE(scenehost::writeZnmesh(small, {scenehost::stripVoxel(600, 3)}));
  ASSERT_TRUE(writeGrid(grid, 30, 20));
  ASSERT_TRUE(writeGrid(grid2, 7, 3));
  // Damage: not a file of its kind at all, and an archive cut short.
  scenetest::writeFile(dir, "junk.znmesh", "not a mesh file at all");
  scenetest::writeFile(dir, "junk.abc", "not an archive either");
  std::string archive;
  ASSERT_TRUE(ztest::readFile(grid, archive));
  scenetest::writeFile(dir, "cut.abc", archive.substr(0, archive.size() / 2));
  auto writeFirst = [&] { return scenehost::writeZnmesh(rewritten, {scenehost::stripVoxel(40, 1)}); };

  // Each use of a file by a Node at a frame names it, in the per-use scene,
  // by a link of its own: no two uses share a path, so every use reads the
  // file again, as the walker did before it shared what a file gave.
  const std::string uses = dir + "/uses";
  ASSERT_EQ(::mkdir(uses.c_str(), 0755), 0);
  auto use = [&](const std::string& target, int node, double t) {
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) return target;  // a missing file stays missing
    const std::string link = uses + "/" + std::to_string(node) + "_" + std::to_string(static_cast<int>(t)) + "_" +
                             target.substr(target.rfind('/') + 1);
    if (::symlink(target.c_str(), link.c_str()) != 0) EXPECT_EQ(errno, EEXIST) << link;
    return link;
  };
  auto scene = [&](const std::string& name, bool perUse) {
    return sceneFile(name, [&, perUse](fake::Scene& s) {
      // The geometry a Node places: one object for every Node, or in the
      // per-use scene a mesh file's object of its own for each Node.
      typedef std::function<fake::Object&(int node)> Geometry;
      int n = 0;
      // Each Node at its own place, moving with the frame.
      auto place = [&](const Geometry& geometry, int count) {
        for (int k = 0; k < count; ++k, ++n)
          s.add("Node", "n" + std::to_string(n))
              .prop("geometry", fake::objectRef(&geometry(n)))
              .prop("transform", fake::transformAt([n](double t) {
                      ZUtils::TraceTransform tm = fake::offsetTransform(3.25 * n, -0.5 * t, 0.125 * n * t);
                      tm.m[0].x = 1.0f + 0.01f * static_cast<float>(n);
                      tm.m[1].z = 0.3f * static_cast<float>(t);
                      return tm;
                    }));
      };
      // A "file" named by a function of the frame (as an expression gives it).
      auto fileAt = [&](const std::string& name, std::function<std::string(double)> text) -> Geometry {
        auto make = [&s, name, text, perUse, use](int node) -> fake::Object& {
          return s.add("GeomMeshFile", perUse ? name + "@" + std::to_string(node) : name)
              .prop("file", [=](ZUtils::Value& v, double t) {
                v.setString(ZUtils::CharString((perUse ? use(text(t), node, t) : text(t)).c_str()));
                return 1;
              });
        };
        if (perUse) return make;
        fake::Object& shared = make(0);
        return [&shared](int) -> fake::Object& { return shared; };
      };
      auto file = [&](const std::string& name, const std::string& text) {
        return fileAt(name, [text](double) { return text; });
      };
      fake::Object& tri = s.add("GeomStaticMesh", "tri")
                              .prop("vertices", fake::vectors({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 1, 1}}))
                              .prop("faces", fake::ints({0, 1, 2, 1, 2, 3}));
      const Geometry triangles = [&tri](int) -> fake::Object& { return tri; };
      place(triangles, 3);
      place(file("big", big), 12);
      place(file("grid", grid), 6);
      place(triangles, 2);
      place(file("small", small), 4);
      place(fileAt("alternating", [small, grid2](double t) { return static_cast<int>(t) % 2 ? small : grid2; }), 4);
      place(file("rewritten", rewritten), 4);
      place(file("missing.znmesh", dir + "/nowhere.znmesh"), 2);
      place(file("missing.abc", "nowhere.abc"), 2);
      place(file("junk.znmesh", dir + "/junk.znmesh"), 2);
      place(file("junk.abc", dir + "/junk.abc"), 2);
      place(file("cut.abc", dir + "/cut.abc"), 2);
      const Geometry displacedFile = file("d", big);
      fake::Object* displaced = nullptr;
      place(
          [&](int node) -> fake::Object& {
            if (perUse || !displaced)
              displaced = &s.add("GeomDisplacedMesh", "displaced@" + std::to_string(node))
                               .prop("mesh", fake::objectRef(&displacedFile(node)));
            return *displaced;
          },
          2);
      place(file("grid again", grid), 4);
    });
  };
  const std::string perUsePath = scene("per_use.scn", true), sharedPath = scene("shared.scn", false);

  // The file is rewritten (another size) between frames 1 and 2 of each load.
  auto progress = [&](int*, const char* text) {
    if (std::string(text) == "Frame: 1") {
      ASSERT_TRUE(scenehost::writeZnmesh(rewritten, {scenehost::stripVoxel(70, 2)}));
    }
  };
  g_alembicReader = setAlembicMeshFileCreator(countedAlembicReader);
  struct Restore {
    ~Restore() { setAlembicMeshFileCreator(g_alembicReader); }
  } restore;
  ASSERT_NE(g_alembicReader, nullptr) << "the plug-in registers its Alembic reader";
  ZarnSceneData perNode(perUsePath.c_str()), shared(sharedPath.c_str());
  int start = 1, count = kFrames;
  ASSERT_TRUE(writeFirst());
  g_archiveReads = 0;
  ASSERT_EQ(perNode.loadFrames(&start, &count, 2000, progress), 0);
  const int perNodeArchiveReads = g_archiveReads;
  ASSERT_TRUE(writeFirst());
  g_archiveReads = 0;
  ASSERT_EQ(shared.loadFrames(&start, &count, 2000, progress), 0);
  const int sharedArchiveReads = g_archiveReads;

  ASSERT_EQ(shared.frameNumbers(), perNode.frameNumbers());
  ASSERT_EQ(shared.frameCount(), kFrames);
  for (int f = 1; f <= kFrames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const PreviewRecordList a = perNode.getFrameMeshes(f), b = shared.getFrameMeshes(f);
    ASSERT_EQ(a.size(), b.size());
    // The missing and damaged files' 25 Nodes have no record.
    EXPECT_EQ(a.size(), 3u + 12 + 6 + 2 + 4 + 4 + 4 + 2 + 4);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(recordDifference(*a[i], *b[i]), "") << "record " << i;
    for (bool flip : {false, true}) EXPECT_TRUE(sameJoin(join(a, flip), join(b, flip))) << "flip " << flip;
    // The files did show: the big file's 666 triangles, the grid's, and the
    // rewritten file's content of the frame.
    EXPECT_EQ(b[3]->previewFaceCount, 666);
    EXPECT_GT(b[15]->previewFaceCount, 0);
    EXPECT_EQ(b[27]->previewFaceCount, f % 2 ? 600 : 42);
    EXPECT_EQ(b[31]->previewFaceCount, f == 1 ? 40 : 70);
  }
  // Per Node: a read per Node and frame of each archive that is found (grid,
  // junk.abc, cut.abc, grid again; grid2 at frame 2 alone). Shared: each
  // archive once, grid for both of the objects that name it.
  EXPECT_EQ(perNodeArchiveReads, kFrames * (6 + 2 + 2 + 4) + 4);
  EXPECT_EQ(sharedArchiveReads, 4) << "grid, grid2, junk.abc, cut.abc";
}
