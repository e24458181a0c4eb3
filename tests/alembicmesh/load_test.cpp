// Loading archives: the object path, which objects become voxels and in
// which order, object numbers and material bases, geometry sharing, the
// transform chains and the file's time range.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "alembicmesh/build/alembic_mesh.h"
#include "alembicmesh/file/alembic_mesh_file.h"
#include "meshfile/mesh_voxel.h"
#include "test_support.h"
#include "tests/abc/ogawa_writer.h"
#include "tests/alembicmesh/grid_writer.h"
#include "tests/common/child_peak.h"
#include "tests/common/debug_lines.h"
#include "tests/common/json_reader.h"
#include "tests/common/sanitizers.h"
#include "tests/common/temp_dir.h"

namespace {

std::vector<std::string> fullNames(AlembicMeshFile& f) {
  std::vector<std::string> out;
  for (int i = 0; i < f.getNumVoxels(); ++i) {
    ZUtils::CharString n = f.voxelAt(i)->getFullName();
    out.push_back(n.text());
  }
  return out;
}

int indexOf(AlembicMeshFile& f, const std::string& name) {
  const std::vector<std::string> names = fullNames(f);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

// Checks a and b hold the same channels, byte for byte.
void expectSameChannels(const MeshVoxel* a, const MeshVoxel* b) {
  ASSERT_EQ(a->numChannels, b->numChannels);
  for (int k = 0; k < a->numChannels; ++k) {
    const MeshChannel& x = a->channels[k];
    const MeshChannel& y = b->channels[k];
    SCOPED_TRACE(x.id);
    ASSERT_EQ(x.id, y.id);
    ASSERT_EQ(x.count, y.count);
    ASSERT_EQ(x.elementSize, y.elementSize);
    EXPECT_EQ(std::memcmp(x.data, y.data, static_cast<size_t>(x.dataSize())), 0);
  }
}

TEST(AlembicLoad, ObjectPathChoosesTheSubtree) {
  const std::string path = alembictest::partsFile("paths_sets.abc");
  REQUIRE_FIXTURE(path);
  const std::vector<std::string> all = {"/A/B/C/m", "/A/D/n", "/A/h", "/A/p", "/abc/x", ""};
  struct Row {
    const char* objectPath;
    std::vector<std::string> names;  // the preview voxel last, with no name
  };
  const Row rows[] = {
      {"", all},
      {"ABC/", all},
      {"A", {"/A/B/C/m", "/A/D/n", "/A/h", "/A/p", ""}},
      {"A/B", {"/A/B/C/m", ""}},
      {"/A/B", {"/A/B/C/m", ""}},
      {"|A|B", {"/A/B/C/m", ""}},
      {"ABC/A/B", {"/A/B/C/m", ""}},
      {"A//B\"", {"/A/B/C/m", ""}},
      // Becomes ABC/abc/x: the prefix test is case-sensitive.
      {"abc/x", {"/abc/x", ""}},
      {"A/zz", {}},
      // ABC without the slash is the child "ABC" of the top object.
      {"ABC", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("path '") + r.objectPath + "'");
    AlembicMeshFile f;
    EXPECT_EQ(f.load(path.c_str(), r.objectPath), r.names.empty() ? 0 : 1);
    EXPECT_EQ(fullNames(f), r.names);
    if (!r.names.empty()) {
      EXPECT_EQ(f.getVoxelFlags(f.getNumVoxels() - 1), kAlembicKindPreview);
    }
  }
  // A null path is the empty path.
  AlembicMeshFile f;
  EXPECT_EQ(f.load(path.c_str(), nullptr), 1);
  EXPECT_EQ(fullNames(f), all);
}

TEST(AlembicLoad, ObjectNumbersAndMaterialBasesRunOverTheKinds) {
  const std::string path = alembictest::partsFile("paths_sets.abc");
  REQUIRE_FIXTURE(path);
  AlembicMeshFile f;
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  struct Row {
    const char* name;
    uint32_t kind;
    int number, materialBase;
  };
  // Meshes first, then curves, then points; m has two face sets.
  const Row rows[] = {
      {"/A/B/C/m", 1, 1, 0}, {"/A/D/n", 1, 2, 2}, {"/abc/x", 1, 3, 3}, {"/A/h", 4, 4, 4}, {"/A/p", 16, 5, 5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AlembicVoxel* v = f.voxelAt(indexOf(f, r.name));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getFlags(), r.kind);
    EXPECT_EQ(v->objectNumber, r.number);
    EXPECT_EQ(v->materialBase, r.materialBase);
  }
  AlembicVoxel* m = f.voxelAt(indexOf(f, "/A/B/C/m"));
  ASSERT_EQ(m->getNumFaceSets(), 2);
  EXPECT_TRUE(m->getFaceSetName(0).equals("a"));
  EXPECT_TRUE(m->getFaceSetName(1).equals("b"));
  EXPECT_EQ(m->getNumMaterials(), 2);
  EXPECT_TRUE(m->getName().equals("m"));
  EXPECT_EQ(f.getMeshCount(), 3u);
  EXPECT_EQ(f.getCurvesCount(), 1u);
  EXPECT_EQ(f.getPointsCount(), 1u);
  AlembicVoxel* preview = f.voxelAt(f.getNumVoxels() - 1);
  EXPECT_EQ(preview->objectNumber, -1);
}

TEST(AlembicLoad, PolyBasicSkipsOnlyObjectsWithoutSamples) {
  const std::string path = alembictest::partsFile("poly_basic.abc");
  REQUIRE_FIXTURE(path);
  AlembicMeshFile f;
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  const std::vector<std::string> want = {"/grp/quad",     "/grp/tri_pent", "/grp/badmat", "/grp/cube",
                                         "/grp/cube_noN", "/grp/tri3",     "/empty",      ""};
  EXPECT_EQ(fullNames(f), want);
  // uv (schema), uv2, uvSet and uvw of the cube, in name order.
  AlembicVoxel* cube = f.voxelAt(3);
  ASSERT_EQ(cube->getNumUvSets(), 4);
  EXPECT_TRUE(cube->uvSetNames[0].equals("uv"));
  EXPECT_TRUE(cube->uvSetNames[1].equals("uv2"));
  EXPECT_TRUE(cube->uvSetNames[2].equals("uvSet"));
  EXPECT_TRUE(cube->uvSetNames[3].equals("uvw"));
  EXPECT_EQ(f.getMaxUvSetCount(), 4u);
  // Face sets listed in name order; badmat's created as fsB, then fsA.
  AlembicVoxel* badmat = f.voxelAt(2);
  ASSERT_EQ(badmat->getNumFaceSets(), 2);
  EXPECT_TRUE(badmat->getFaceSetName(0).equals("fsA"));
}

TEST(AlembicLoad, ParameterNamesBecomeNamedChannels) {
  const std::string path = alembictest::partsFile("params.abc");
  REQUIRE_FIXTURE(path);
  AlembicMeshFile f;
  ASSERT_EQ(f.load(path.c_str(), "pm"), 1);
  ASSERT_EQ(f.getNumVoxels(), 2);
  AlembicVoxel* v = f.voxelAt(0);
  const char* vectors[] = {"p_v3s",
                           "p_v3i",
                           "p_v3f",
                           "p_v3d",
                           "p_c3h",
                           "p_c3f",
                           "p_c3c",
                           "p_c4h",
                           "p_c4f",
                           "p_c4c",
                           "p_idx",
                           "velocity",
                           "zarnUserColor_tint",
                           "zarnUserColor_c4"};
  const char* scalars[] = {"s_f32",
                           "s_f64",
                           "s_f16",
                           "s_i32",
                           "s_u32",
                           "s_i8",
                           "s_u8",
                           "s_i16",
                           "s_u16",
                           "s_i64",
                           "s_u64",
                           "s_f32x2",
                           "zarnObjectID",
                           "zarnUserScalar_roughness",
                           "zarnUserScalar_a_b",
                           "zarnUser_x",
                           "myattr",
                           "zarnUserScalar_bad"};
  ASSERT_EQ(v->vectorParamNames.count, 14);
  ASSERT_EQ(v->scalarParamNames.count, 18);
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(v->vectorParamNames[i].equals(vectors[i])) << i;
  for (int i = 0; i < 18; ++i) EXPECT_TRUE(v->scalarParamNames[i].equals(scalars[i])) << i;
  EXPECT_EQ(v->getNumNamedChannels(), 14 + 6);
  EXPECT_TRUE(getColorChannelName(v, 2).equals("p_v3f"));
  EXPECT_TRUE(getColorChannelName(v, 14).equals("r_s_f32; g_s_f64; b_s_f16; "));
  int first = -1, count = -1;
  EXPECT_FALSE(getColorChannelComponents(v, 13, first, count));
  ASSERT_TRUE(getColorChannelComponents(v, 19, first, count));
  EXPECT_EQ(first, 15);
  EXPECT_EQ(count, 3);
  // The file numbers the names after the UV sets (the cube has none here).
  ASSERT_EQ(f.getChannelNames().count, 20);
  EXPECT_EQ(f.getChannelNumber("p_v3s"), 0);
  EXPECT_EQ(f.getChannelNumber("velocity"), 11);
  EXPECT_EQ(f.getChannelNumber("r_s_f32; g_s_f64; b_s_f16; "), 14);
  EXPECT_EQ(f.getChannelNumber("nothing"), -1);
}

TEST(AlembicLoad, ArchivesWithoutGeometryOrReaderLoadNothing) {
  const char* files[] = {"xforms_only.abc", "../bad_truncated.hdf5.abc", "no_such_file.abc"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string path = alembictest::partsFile(name);
    AlembicMeshFile f;
    EXPECT_EQ(f.loadFile(path.c_str()), 0);
    EXPECT_EQ(f.getNumVoxels(), 0);
    EXPECT_EQ(f.getNumFrames(), 1);
  }
}

TEST(AlembicLoad, CyclicArchiveLoadsItsReadablePart) {
  const std::string path = alembictest::partsFile("cycle.abc");
  REQUIRE_FIXTURE(path);
  AlembicMeshFile f;
  f.loadFile(path.c_str());  // must end, without a sanitizer report
  EXPECT_LT(f.getNumVoxels(), 100);
}

// Instances whose targets lead back to them (the reader refuses the one that
// closes the loop) end the walk there; what lies outside the loop, and each
// instanced path up to it, still makes voxels. Unbounded, a kilobyte of such
// instances nests the tree until the process dies.
TEST(AlembicLoad, InstanceCyclesEndTheWalk) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> objects;  // path, instance source
    std::vector<std::string> triangles;
    std::vector<std::string> voxels;
  };
  const Case cases[] = {
      {"two instances of each other's parents",
       {{"/A", ""}, {"/B", ""}, {"/A/i1", "/B"}, {"/B/i2", "/A"}},
       {"/A/tri"},
       {"/A/tri", "/B/i2/tri"}},
      {"a cycle of three",
       {{"/A", ""}, {"/B", ""}, {"/C", ""}, {"/A/i", "/B"}, {"/B/i", "/C"}, {"/C/i", "/A"}},
       {"/A/tri", "/B/tri", "/C/tri"},
       {"/A/i/i/tri", "/A/i/tri", "/A/tri", "/B/i/i/tri", "/B/i/tri", "/B/tri", "/C/i/i/tri", "/C/i/tri", "/C/tri"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    abctest::InstanceTree tree;
    for (const auto& o : c.objects) tree.add(o.first, o.second);
    for (const std::string& t : c.triangles) tree.addTriangle(t);
    const std::vector<unsigned char> bytes = tree.bytes();
    const std::string path =
        std::string(ZARN_BINARY_DIR) + "/alembicmesh_instance_cycle_" + std::to_string(::getpid()) + ".abc";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    AlembicMeshFile f;
    EXPECT_EQ(f.loadFile(path.c_str()), 1);
    std::remove(path.c_str());
    std::vector<std::string> names;
    for (const std::string& n : fullNames(f))
      if (!n.empty() && n[0] == '/') names.push_back(n);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.voxels);
  }
}

// Writes the archive of tree to a file of this test process; its path.
std::string writeTree(const abctest::InstanceTree& tree, const std::string& name) {
  const std::vector<unsigned char> bytes = tree.bytes();
  const std::string path =
      std::string(ZARN_BINARY_DIR) + "/alembicmesh_" + name + "_" + std::to_string(::getpid()) + ".abc";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Nested diamonds: /L0 holds a triangle (with params per-vertex float
// parameters), each /Lk two instances of /Lk-1, so /Lk stands for 2^k
// triangles in a file that grows by a few hundred bytes a level.
abctest::InstanceTree diamonds(int levels, int params = 0) {
  abctest::InstanceTree tree;
  tree.add("/A");
  tree.addTriangle("/A/t");
  tree.add("/L0");
  tree.addTriangle("/L0/t", params);
  for (int k = 1; k <= levels; ++k) {
    const std::string level = "/L" + std::to_string(k), below = "/L" + std::to_string(k - 1);
    tree.add(level);
    tree.add(level + "/a", below);
    tree.add(level + "/b", below);
  }
  return tree;
}

// A few hundred bytes of instances must not expand into unbounded objects:
// the walk stops at the budget, says so naming the archive and keeps what it
// made, while a shallower graph, or thousands of instances of one master,
// load whole and silently.
TEST(AlembicLoad, InstanceExpansionStopsAtItsBudget) {
  // First in a process of its own under a memory limit: what the stopped
  // walk of 40 levels of diamonds (2^41 triangle paths) holds is bounded.
  const std::string path = writeTree(diamonds(40), "instance_budget_peak");
  bool loaded = false;
  const long growthKb = ztest::childPeakGrowthKb(
      [&] {
        AlembicMeshFile f;
        return f.loadFile(path.c_str()) == 1;
      },
      &loaded, 2L * 1024 * 1024);
  std::remove(path.c_str());
  ASSERT_GE(growthKb, 0) << "the loading process passed 2 GB or did not end normally";
  EXPECT_TRUE(loaded);
  EXPECT_LT(growthKb, 1024L * 1024) << "peak memory grew by " << growthKb << " kB";

  struct Case {
    const char* what;
    abctest::InstanceTree tree;
    int minVoxels, maxVoxels;  // object voxels, the preview not counted
    bool budgetMessage;
  };
  abctest::InstanceTree forest;
  forest.add("/M");
  for (const char* t : {"/M/t1", "/M/t2", "/M/t3"}) forest.addTriangle(t);
  forest.add("/I");
  for (int i = 0; i < 3000; ++i) forest.add("/I/i" + std::to_string(i), "/M");
  const Case cases[] = {
      {"diamonds of 10 levels", diamonds(10), 2 + 2046, 2 + 2046, false},
      {"3000 instances of a master of three meshes", forest, 3 + 9000, 3 + 9000, false},
      {"diamonds of 40 levels", diamonds(40), 1000, 200000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = writeTree(c.tree, "instance_budget");
    ztest::DebugLines debug;
    AlembicMeshFile f;
    EXPECT_EQ(f.loadFile(path.c_str()), 1);
    int voxels = 0;
    for (const std::string& n : fullNames(f)) voxels += !n.empty() && n[0] == '/';
    EXPECT_GE(voxels, c.minVoxels);
    EXPECT_LE(voxels, c.maxVoxels);
    EXPECT_EQ(indexOf(f, "/A/t") >= 0 || indexOf(f, "/M/t1") >= 0, true) << "what came before is kept";
    const std::vector<std::string> said = debug.starting("Alembic archive \"" + path + "\" expands to more than ");
    EXPECT_EQ(said.size(), c.budgetMessage ? 1u : 0u);
    std::remove(path.c_str());
  }
}

// An instance the reader refuses wherever it is met (its source missing,
// or one of its own ancestors) is part of what its level holds: every
// later instance of that level is made from the first walk's record, as in
// the twin without it. Walked through the readers instead, a 14-level
// diamond with one such instance a level passed the budget and was cut.
TEST(AlembicLoad, AnInstanceRefusedEverywhereKeepsItsLevelReplayable) {
  const int levels = 14;
  struct Case {
    const char* what;
    std::string source;  // of the instance /Lk/x added to every level; empty: none
  };
  const Case cases[] = {
      {"the twin without refused instances", ""},
      {"a missing source", "/nowhere/at/all"},
      {"its own parent", "parent"},
      {"the level above its parent", "/L0"},
  };
  size_t twinVoxels = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    abctest::InstanceTree tree = diamonds(levels);
    if (!c.source.empty()) {
      for (int k = 1; k <= levels; ++k) {
        const std::string level = "/L" + std::to_string(k);
        // Below /L0 the source /L0 holds the instance: an ancestor too.
        const std::string at = c.source == "/L0" ? "/L0/x" : level + "/x";
        tree.add(at, c.source == "parent" ? level : c.source);
        if (c.source == "/L0") break;
      }
    }
    const std::string path = writeTree(tree, "instance_refused");
    ztest::DebugLines debug;
    AlembicMeshFile f;
    EXPECT_EQ(f.loadFile(path.c_str()), 1);
    std::vector<std::string> names;
    for (const std::string& n : fullNames(f))
      if (!n.empty()) names.push_back(n);
    EXPECT_TRUE(debug.starting("Alembic archive \"" + path + "\" expands to more than ").empty());
    std::remove(path.c_str());
    if (c.source.empty()) twinVoxels = names.size();
    EXPECT_EQ(names.size(), twinVoxels);
    EXPECT_EQ(names.size(), size_t(1) << (levels + 1));
  }
}

// A reference costs the budget what it holds (its path, its transforms),
// so 70,000 instances of a one-quad mesh load whole as 70,000 copies of it
// do. Charged as much as an object walked through its readers, they
// stopped at about 62,000.
TEST(AlembicLoad, ReferencesCostTheBudgetWhatTheyHold) {
  const int n = 70000;
  gridtest::GridArchive a;
  gridtest::Grid quad;
  quad.surface = false;
  quad.nx = quad.ny = 1;
  quad.name = "q";
  a.addGroup("/M");
  a.addXform("/M/x", 1, 2, 3);
  a.addGrid("/M/x/q", quad);
  // Placed directly: adding by path looks through the siblings each time.
  gridtest::GridArchive::Node& placed = a.add("/I");
  placed.children.resize(n);
  for (int i = 0; i < n; ++i) {
    placed.children[static_cast<size_t>(i)].name = "i" + std::to_string(i);
    placed.children[static_cast<size_t>(i)].source = "/M/x";
  }
  const std::string path =
      std::string(ZARN_BINARY_DIR) + "/alembicmesh_quad_references_" + std::to_string(::getpid()) + ".abc";
  ASSERT_TRUE(a.write(path));
  ztest::DebugLines debug;
  AlembicMeshFile f;
  EXPECT_EQ(f.loadFile(path.c_str()), 1);
  std::remove(path.c_str());
  EXPECT_EQ(f.getNumVoxels(), 1 + n + 1);
  EXPECT_EQ(f.getMeshCount(), static_cast<uint32_t>(1 + n));
  EXPECT_TRUE(debug.starting("Alembic archive").empty());
  const int last = indexOf(f, "/I/i" + std::to_string(n - 1) + "/q");
  ASSERT_GE(last, 0);
  EXPECT_EQ(f.voxelAt(last)->transforms.count(), 1);
}

// One load of a small archive of instances, and the preview drawn from it,
// stay within 200 MB whatever the instances reach: each instance is a
// reference to what its master's first walk read (its parameters' names,
// its readers), not a copy of it. Charged a copy each, a 16-level diamond
// over a triangle of 100 parameters took 728 MB.
TEST(AlembicLoad, InstancesOfAMasterCostAReferenceEach) {
  struct Case {
    const char* what;
    abctest::InstanceTree tree;
  };
  const Case cases[] = {
      {"a 16-level diamond over a triangle of 100 parameters", diamonds(16, 100)},
      {"a 40-level diamond over a triangle", diamonds(40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = writeTree(c.tree, "instance_reference_peak");
    bool loaded = false;
    const long growthKb = ztest::childPeakGrowthKb(
        [&] {
          AlembicMeshFile f;
          if (f.loadFile(path.c_str()) != 1) return false;
          const int preview = f.getNumVoxels() - 1;
          MeshVoxel* mv = f.getVoxel(preview, nullptr);
          if (!mv) return false;
          f.releaseVoxel(mv, nullptr);
          return true;
        },
        &loaded, 1024L * 1024);
    std::remove(path.c_str());
    ASSERT_GE(growthKb, 0) << "the loading process passed 1 GB or did not end normally";
    EXPECT_TRUE(loaded);
    // The sanitizer's allocator pads every block and holds freed ones back:
    // the 40-level diamond's 180,000 references take 110 MB here, 210 MB
    // there; a copy each took several times that.
    const long mostKb = (ztest::kAddressSanitizer ? 320L : 200L) * 1024;
    EXPECT_LT(growthKb, mostKb) << "peak memory grew by " << growthKb << " kB";
  }

  // The voxels of one stored object read the same names and object, each
  // under its own path.
  const std::string path = writeTree(diamonds(3, 5), "instance_reference_shared");
  AlembicMeshFile f;
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  std::remove(path.c_str());
  const int first = indexOf(f, "/L0/t");
  const int deep = indexOf(f, "/L3/b/a/b/t");
  ASSERT_GE(first, 0);
  ASSERT_GE(deep, 0);
  AlembicVoxel* a = f.voxelAt(first);
  AlembicVoxel* b = f.voxelAt(deep);
  EXPECT_EQ(a->paramNames(), b->paramNames());
  EXPECT_EQ(b->scalarParamNames.count, 5);
  EXPECT_EQ(*a->storedObjectName(), *b->storedObjectName());
  EXPECT_STREQ(b->getName().ptr(), "t");

  // Sharing geometry, every instance, walked or made from a record, shares
  // the first voxel's (the writer's hashes are all equal: /L0/t shares
  // /A/t's geometry too).
  const std::string shared = writeTree(diamonds(3), "instance_reference_sharing");
  AlembicMeshFile g;
  MeshFileParams p;
  p.version = 0x104;
  p.shareGeometry = 1;
  g.exchangeParams(p);
  ASSERT_EQ(g.loadFile(shared.c_str()), 1);
  std::remove(shared.c_str());
  const int source = indexOf(g, "/A/t");
  ASSERT_GE(source, 0);
  int sharing = 0;
  for (int i = 0; i < g.getNumVoxels(); ++i) sharing += g.voxelAt(i)->sharedSource == source;
  EXPECT_EQ(sharing, 1 + 2 + 4 + 8);
}

// A reference is charged what it holds: its voxel and its path, its
// transforms being links shared with every voxel below the same xforms.
// Charged a copy of every level's transform and its path twice, the
// 131,071 voxels of a 16-level diamond over curves (about 70 MB loaded)
// passed the budget and were cut, while 40 levels of diamonds stay cut
// (InstanceExpansionStopsAtItsBudget).
TEST(AlembicLoad, ADiamondOfSixteenLevelsLoadsWhole) {
  const ztest::TempDir dir("alembic_curves_diamond");
  const std::string path = dir.file("curves.abc");
  ASSERT_TRUE(gridtest::cloudDiamond(gridtest::Cloud(), true, 16).write(path));
  ztest::DebugLines debug;
  AlembicMeshFile f;
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  EXPECT_EQ(f.getNumVoxels(), (1 << 17) - 1 + 1);
  EXPECT_EQ(f.getCurvesCount(), static_cast<uint32_t>((1 << 17) - 1));
  EXPECT_TRUE(debug.starting("Alembic archive").empty());
  EXPECT_GE(indexOf(f, "/L16/b/i/b/i/b/i/b/i/b/i/b/i/b/i/b/i/b/i/b/i/b/i/b/i/b/i/b/i/b/i/b/i/c"), 0);
}

// Diamonds found to cost a host too much stay cut by the budget or within
// bounds, load and preview: 20 levels of instances over a 100 x 100 grid
// are cut (at about 180,000 voxels, 120 MB), and 16 levels over a quad of
// 100 parameters load whole (131,071 voxels, 90 MB).
TEST(AlembicLoad, HostileDiamondsStayBounded) {
  struct Case {
    const char* file;
    bool cut;
  };
  const Case cases[] = {
      {"instance_diamond20_leaf100.abc", true},
      {"alembic_instance_diamond_params_16KB.abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(ZARN_FIXTURES_DIR) + "/hostile/" + c.file;
    REQUIRE_FIXTURE(path);
    bool said = false;
    const long growthKb = ztest::childPeakGrowthKb(
        [&] {
          ztest::DebugLines debug;
          AlembicMeshFile f;
          if (f.loadFile(path.c_str()) != 1) return false;
          MeshVoxel* mv = f.getVoxel(f.getNumVoxels() - 1, nullptr);
          if (!mv) return false;
          f.releaseVoxel(mv, nullptr);
          const bool cut = !debug.starting("Alembic archive \"" + path + "\" expands to more than ").empty();
          return cut == c.cut && (cut || f.getNumVoxels() == 1 << 17);
        },
        &said, 1024L * 1024);
    ASSERT_GE(growthKb, 0) << "the loading process passed 1 GB or did not end normally";
    EXPECT_TRUE(said) << (c.cut ? "not cut" : "cut");
    if (ztest::kPeakIsTheProgramsOwn && !ztest::kAddressSanitizer) {
      EXPECT_LT(growthKb, 200L * 1024) << "peak memory grew by " << growthKb << " kB";
    }
  }
}

// A voxel made through an instance holds one pointer to its transforms,
// shared with every voxel below the same xforms, and its records share its
// object's name. A 16-level diamond of xforms over a quad makes 131,071
// such voxels: while each kept a copy of every level's transform and of
// its name, its load and preview grew the peak by about 1,000 bytes a
// voxel (77 MB for the 77,951 the budget then let in); about 710 since.
TEST(AlembicLoad, AReferenceHoldsItsTransformsAndNameOnce) {
  const ztest::TempDir dir("alembic_reference_bytes");
  gridtest::Grid quad;
  quad.surface = false;
  quad.nx = quad.ny = 1;
  const std::string path = dir.file("diamond.abc");
  ASSERT_TRUE(gridtest::diamond(quad, 16).write(path));
  const long voxels = (1L << 17) - 1;
  bool previewed = false;
  const long growthKb = ztest::childPeakGrowthKb(
      [&] {
        AlembicMeshFile f;
        if (f.loadFile(path.c_str()) != 1 || f.getNumVoxels() != voxels + 1) return false;
        MeshVoxel* mv = f.getVoxel(f.getNumVoxels() - 1, nullptr);
        if (!mv) return false;
        f.releaseVoxel(mv, nullptr);
        return true;
      },
      &previewed, 1024L * 1024);
  ASSERT_GE(growthKb, 0) << "the loading process passed 1 GB or did not end normally";
  EXPECT_TRUE(previewed);
  if (ztest::kPeakIsTheProgramsOwn) {
    EXPECT_LT(growthKb * 1024 / voxels, ztest::kAddressSanitizer ? 1700 : 800)
        << "peak memory grew by " << growthKb << " kB";
  }
}

// The full build of an instance is what the build of the same content
// written as copies gives, channel for channel (its own transforms, object
// number and face materials included), while its arrays are the first
// voxel's build's: the instances held at once share one build of their
// object, lent while they hold it, which the first voxel's users share too,
// and which the file no longer holds once the last of them lets go (it kept
// one a file, outside any bound, until the time moved). Poly meshes and
// subdivision surfaces (refined at level 1) alike.
TEST(AlembicLoad, InstanceBuildsBorrowTheFirstBuildOfTheirObject) {
  for (const bool surface : {false, true}) {
    SCOPED_TRACE(surface ? "surfaces" : "poly meshes");
    gridtest::Grid g;
    g.surface = surface;
    g.nx = g.ny = 3;
    g.velocities = true;
    g.colour = true;
    const ztest::TempDir dir("alembic_instance_borrow");
    const std::string instances = dir.file("instances.abc"), copies = dir.file("copies.abc");
    ASSERT_TRUE(gridtest::diamond(g, 2).write(instances));
    ASSERT_TRUE(gridtest::diamond(g, 2, true).write(copies));
    AlembicMeshFile fi, fc;
    MeshFileParams p;
    p.version = 0x103;
    p.subdivSettings.level = 1;
    fi.exchangeParams(p);
    fc.exchangeParams(p);
    ASSERT_EQ(fi.loadFile(instances.c_str()), 1);
    ASSERT_EQ(fc.loadFile(copies.c_str()), 1);
    ASSERT_EQ(fi.getNumVoxels(), 8);  // 1 + 2 + 4 grids and the preview
    ASSERT_EQ(fc.getNumVoxels(), 8);
    const int first = indexOf(fi, "/L0/grid");
    ASSERT_GE(first, 0);
    // The instances first, then the first voxel itself, which shares the
    // build they hold.
    std::vector<int> order;
    for (int i = 0; i < 7; ++i)
      if (i != first) order.push_back(i);
    order.push_back(first);
    const MeshVoxel* lent = nullptr;
    std::vector<MeshVoxel*> held;
    for (const int i : order) {
      const std::string name = fullNames(fi)[i];
      SCOPED_TRACE(name);
      ASSERT_EQ(fullNames(fc)[i], name);
      MeshVoxel* a = fi.getVoxel(i, nullptr);
      MeshVoxel* b = fc.getVoxel(i, nullptr);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      expectSameChannels(a, b);
      fc.releaseVoxel(b, nullptr);
      held.push_back(a);
      const MeshVoxel* m = fi.voxelAt(first)->lentBuild();
      ASSERT_NE(m, nullptr) << "the first build lives while an instance's does";
      if (!lent) lent = m;
      EXPECT_EQ(m, lent) << "built once for the instances held together";
      if (i == first) {
        EXPECT_EQ(a, m) << "the first voxel's users share the build its instances hold";
      } else {
        EXPECT_EQ(a->getChannel(MCH_VERTICES)->data, m->getChannel(MCH_VERTICES)->data);
        EXPECT_NE(a->getChannel(MCH_TRANSFORMS)->data, m->getChannel(MCH_TRANSFORMS)->data);
      }
    }
    for (MeshVoxel* a : held) fi.releaseVoxel(a, nullptr);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(fi.voxelAt(i)->built.load(), 0u) << i;
      EXPECT_EQ(fi.voxelAt(i)->lentBuild(), nullptr) << i;
    }
    fi.close();
  }
}

// A build is lent only to a caller at its own time, whichever of an object's
// first voxel (its master) and its instances was built first: with a build
// of frame 1 held, as the case holds it, every voxel not held shows at
// frames 5 and 13 what its copy shows. Borrowing a master's held build, all
// 30 instances showed frame 1 under their own transforms; and the master
// asked for beside a held instance of frame 1 gave the build that instance
// borrowed, frame 1's points.
TEST(AlembicLoad, ABuildIsLentOnlyAtItsOwnTime) {
  gridtest::Grid g;
  g.surface = false;
  g.nx = g.ny = 4;
  g.samples = 16;
  const ztest::TempDir dir("alembic_instance_time");
  std::string paths[2];
  for (int copies = 0; copies < 2; ++copies) {
    gridtest::GridArchive a;
    a.addGroup("/M");
    a.addXform("/M/x", 0, 0, 0);
    a.addGrid("/M/x/grid", g);
    a.addGroup("/P");
    for (int k = 0; k < 30; ++k) {
      const std::string x = "/P/x" + std::to_string(k);
      a.addXform(x, 10.0 * k, 0, 0);
      a.addInstanceOrCopy(x + "/i", "/M", copies != 0);
    }
    paths[copies] = dir.file(copies ? "copies.abc" : "instances.abc");
    ASSERT_TRUE(a.write(paths[copies]));
  }
  const std::string master = "/M/x/grid", instance = "/P/x3/i/x/grid";
  struct Case {
    const char* what;
    std::vector<std::string> built;     // at frame 1, in turn
    std::vector<std::string> released;  // then, in turn
  };
  const Case cases[] = {
      {"a user holds the master", {master}, {}},
      {"an instance is held", {instance}, {}},
      {"an instance holds the build its master's user let go", {master, instance}, {master}},
      {"the master shares the build its held instance borrowed", {instance, master}, {}},
      {"the master's user let go of the build its instance borrowed", {instance, master}, {master}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AlembicMeshFile fi, fc;
    ASSERT_EQ(fi.loadFile(paths[0].c_str()), 1);
    ASSERT_EQ(fc.loadFile(paths[1].c_str()), 1);
    ASSERT_EQ(fi.getNumVoxels(), 32);
    ASSERT_EQ(fc.getNumVoxels(), 32);
    ASSERT_EQ(fullNames(fi), fullNames(fc));
    fi.setCurrentFrame(1.0f);
    std::map<int, MeshVoxel*> held;
    for (const std::string& name : c.built) {
      const int i = indexOf(fi, name);
      ASSERT_GE(i, 0) << name;
      held[i] = fi.getVoxel(i, nullptr);
      ASSERT_NE(held[i], nullptr) << name;
    }
    for (const std::string& name : c.released) {
      const int i = indexOf(fi, name);
      fi.releaseVoxel(held[i], nullptr);
      held.erase(i);
    }
    for (const float frame : {5.0f, 13.0f}) {
      SCOPED_TRACE(frame);
      fi.setCurrentFrame(frame);
      fc.setCurrentFrame(frame);
      int compared = 0;
      for (int i = 0; i < 31; ++i) {
        if (held.count(i)) continue;
        SCOPED_TRACE(fullNames(fi)[i]);
        MeshVoxel* a = fi.getVoxel(i, nullptr);
        MeshVoxel* b = fc.getVoxel(i, nullptr);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        expectSameChannels(a, b);
        ++compared;
        fi.releaseVoxel(a, nullptr);
        fc.releaseVoxel(b, nullptr);
      }
      EXPECT_EQ(compared, 31 - static_cast<int>(held.size()));
      // What is held is still the build of frame 1.
      for (const auto& h : held) EXPECT_EQ(fi.voxelAt(h.first)->meshVoxel.load(), h.second);
    }
    for (const auto& h : held) fi.releaseVoxel(h.second, nullptr);
    for (int i = 0; i < 31; ++i) {
      EXPECT_EQ(fi.voxelAt(i)->built.load(), 0u) << i;
      EXPECT_EQ(fi.voxelAt(i)->lentBuild(), nullptr) << i;
    }
  }
}

// What instances reach is charged once per stored object, by every array it
// reads (a refined build as twice what the refinement makes), and each
// instance as a reference: deep diamonds of large grids and thousands of
// instances of a few masters load whole and silently, where charging each
// instance with its master's build cut them; a master whose refined build
// alone passes the budget stops the walk where it is first reached through
// an instance, keeping the voxels before it, and says so.
TEST(AlembicLoad, InstancesAreChargedTheirMastersOnceAndAReferenceEach) {
  struct Case {
    const char* what;
    gridtest::GridArchive archive;
    uint32_t level;  // of refinement, the file's settings
    int voxels;      // object voxels the load keeps
    bool stopped;
  };
  gridtest::Grid poly;
  poly.surface = false;
  poly.nx = poly.ny = 100;  // 10201 vertices, 40000 face corners
  gridtest::Grid surface;
  surface.nx = surface.ny = 40;  // 1681 vertices, 6400 face corners, 1600 counts
  gridtest::GridArchive forest;
  for (const char* m : {"/M/a", "/M/b", "/M/c"}) {
    gridtest::Grid g;
    g.surface = false;
    g.nx = g.ny = 10;
    if (forest.tree.empty()) forest.addGroup("/M");
    forest.addGrid(m, g);
  }
  forest.addGroup("/F");
  for (int k = 0; k < 5000; ++k) {
    const std::string x = "/F/x" + std::to_string(k);
    forest.addXform(x, k % 100, k / 100, 0);
    forest.addInstance(x + "/i", "/M");
  }
  // A grid, then an instance of a surface stored after it: at level 7 its
  // refined build alone (about 9,700 x 2 x 4^7 elements) passes the budget.
  gridtest::GridArchive late;
  late.addGrid("/first", poly);
  late.addGroup("/I");
  late.addInstance("/I/i", "/M");
  late.addGroup("/M");
  late.addGrid("/M/s", surface);
  const Case cases[] = {
      {"a poly diamond of 11 levels", gridtest::diamond(poly, 11), 0, 4095, false},
      {"a surface diamond of 10 levels at level 2", gridtest::diamond(surface, 10), 2, 2047, false},
      {"5000 instances of a master of three grids", forest, 1, 3 + 15000, false},
      {"an instance of a surface refined past the budget", late, 7, 1, true},
      {"the same at level 5", late, 5, 3, false},
  };
  const ztest::TempDir dir("alembic_instance_elements");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("archive.abc");
    ASSERT_TRUE(c.archive.write(path));
    ztest::DebugLines debug;
    AlembicMeshFile f;
    MeshFileParams p;
    p.version = 0x103;
    p.subdivSettings.level = c.level;
    f.exchangeParams(p);
    ASSERT_EQ(f.loadFile(path.c_str()), 1);
    EXPECT_EQ(f.getNumVoxels(), c.voxels + 1);
    const std::vector<std::string> said = debug.starting("Alembic archive \"" + path + "\" expands to more than ");
    EXPECT_EQ(said.size(), c.stopped ? 1u : 0u);
  }
}

// Checks the voxel of object name is a sharer of source (or, with source
// empty, shares nothing).
void expectShares(AlembicMeshFile& f, const std::string& name, const std::string& source) {
  SCOPED_TRACE(name);
  AlembicVoxel* v = f.voxelAt(indexOf(f, name));
  ASSERT_NE(v, nullptr);
  if (source.empty()) {
    EXPECT_EQ(v->sharedSource, -1);
    EXPECT_EQ(v->getFlagsWord() & kVoxelFlagSharesGeometry, 0u);
    return;
  }
  const int s = indexOf(f, source);
  EXPECT_EQ(v->sharedSource, s);
  EXPECT_NE(v->getFlagsWord() & kVoxelFlagSharesGeometry, 0u);
  AlembicVoxel* src = f.voxelAt(s);
  ASSERT_NE(src, nullptr);
  const int self = indexOf(f, name);
  bool listed = false;
  for (int k = 0; k < src->sharers.count; ++k) listed = listed || src->sharers[k] == self;
  EXPECT_TRUE(listed);
  EXPECT_EQ(v->objectNumber, src->objectNumber);
  EXPECT_EQ(v->materialBase, src->materialBase);
}

void loadShared(AlembicMeshFile& f, const std::string& path, int sort) {
  MeshFileParams p;
  p.version = 0x104;
  p.sortVoxels = static_cast<uint32_t>(sort);
  p.shareGeometry = 1;
  f.exchangeParams(p);
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
}

TEST(AlembicLoad, CopiesAndInstancesShareTheSourceGeometry) {
  const std::string path = alembictest::partsFile("instances.abc");
  REQUIRE_FIXTURE(path);
  for (int sort = 0; sort < 2; ++sort) {
    SCOPED_TRACE(sort ? "sorted" : "walk order");
    AlembicMeshFile f;
    loadShared(f, path, sort);
    // Six mesh placements and the preview; camera, light and NURBS make none.
    ASSERT_EQ(f.getNumVoxels(), 7);
    if (sort) {
      const std::vector<std::string> want = {
          "/copy1/mesh", "/copy2/mesh", "/hid/mesh3", "/inst/mesh", "/other/mesh2", "/src/mesh", ""};
      EXPECT_EQ(fullNames(f), want);
    } else {
      EXPECT_EQ(indexOf(f, "/src/mesh"), 0);
    }
    expectShares(f, "/src/mesh", "");
    expectShares(f, "/copy1/mesh", "/src/mesh");
    expectShares(f, "/copy2/mesh", "/src/mesh");
    expectShares(f, "/inst/mesh", "/src/mesh");
    expectShares(f, "/other/mesh2", "");
    expectShares(f, "/hid/mesh3", "");
    EXPECT_EQ(f.voxelAt(indexOf(f, "/src/mesh"))->sharers.count, 3);
    // Numbers are given to the voxels with geometry of their own only.
    int maxNumber = 0;
    for (int i = 0; i < f.getNumVoxels(); ++i) maxNumber = std::max(maxNumber, f.voxelAt(i)->objectNumber);
    EXPECT_EQ(maxNumber, 3);
  }
  // Sharing is off by default.
  AlembicMeshFile plain;
  ASSERT_EQ(plain.loadFile(path.c_str()), 1);
  for (int i = 0; i < plain.getNumVoxels(); ++i) EXPECT_EQ(plain.voxelAt(i)->sharedSource, -1);
  EXPECT_EQ(plain.voxelAt(plain.getNumVoxels() - 2)->objectNumber, 6);
}

// A copy of paths_sets.abc whose stored properties hashes of /A/B/C/m and
// /abc/x are replaced by that of /A/D/n: m then differs from n only in its
// face sets, x not at all.
std::string makeSameHashCopy() {
  const std::string src = alembictest::partsFile("paths_sets.abc");
  std::ifstream in(src, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto hex = [](const char* h) {
    std::string b;
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<char>(std::stoi(std::string(h + 2 * i, 2), nullptr, 16)));
    return b;
  };
  const std::string n = hex("a24c8eb838d455fe321cb229e2003077");
  for (const char* other : {"b6a7db6ce73fb752cb232465e19e3d17", "0bebaef5b29f0a61267a6493a5ab22eb"}) {
    const size_t at = bytes.find(hex(other));
    if (at == std::string::npos) return std::string();
    bytes.replace(at, 16, n);
  }
  const std::string out =
      std::string(ZARN_BINARY_DIR) + "/alembicmesh_same_hash_" + std::to_string(::getpid()) + ".abc";
  std::ofstream(out, std::ios::binary) << bytes;
  return out;
}

TEST(AlembicLoad, SharingNeedsEqualFaceSets) {
  REQUIRE_FIXTURE(alembictest::partsFile("paths_sets.abc"));
  const std::string path = makeSameHashCopy();
  ASSERT_FALSE(path.empty());
  AlembicMeshFile f;
  loadShared(f, path, 0);
  std::remove(path.c_str());
  // m comes first with the digest but has face sets a and b; n has none, so
  // n keeps its geometry (and its own material), and x finds n.
  expectShares(f, "/A/B/C/m", "");
  expectShares(f, "/A/D/n", "");
  expectShares(f, "/abc/x", "/A/D/n");
  EXPECT_NE(f.voxelAt(indexOf(f, "/A/D/n"))->materialBase, f.voxelAt(indexOf(f, "/A/B/C/m"))->materialBase);
}

TEST(AlembicLoad, SecondLoadStartsFromAClearedFile) {
  const std::string path = alembictest::partsFile("poly_anim.abc");
  const std::string other = alembictest::partsFile("paths_sets.abc");
  REQUIRE_FIXTURE(path);
  REQUIRE_FIXTURE(other);
  AlembicMeshFile f;
  ASSERT_EQ(f.loadFile(other.c_str()), 1);
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  AlembicMeshFile fresh;
  ASSERT_EQ(fresh.loadFile(path.c_str()), 1);
  EXPECT_EQ(fullNames(f), fullNames(fresh));
  EXPECT_EQ(f.getNumFrames(), fresh.getNumFrames());
  EXPECT_EQ(f.getStartTime(), fresh.getStartTime());
  EXPECT_EQ(f.getChannelNames().count, fresh.getChannelNames().count);
  for (int i = 0; i < f.getNumVoxels(); ++i) {
    EXPECT_EQ(f.voxelAt(i)->objectNumber, fresh.voxelAt(i)->objectNumber);
    EXPECT_EQ(f.voxelAt(i)->materialBase, fresh.voxelAt(i)->materialBase);
  }
  // The same names for the same ids, UV sets and channels.
  for (int kind = 0; kind < 3; ++kind) {
    ASSERT_EQ(f.meshSets().getNumSets(kind), fresh.meshSets().getNumSets(kind)) << kind;
    for (int i = 0; i < f.meshSets().getNumSets(kind); ++i) {
      const char* a = f.meshSets().getSetName(kind, i);
      const char* b = fresh.meshSets().getSetName(kind, i);
      EXPECT_EQ(std::string(a ? a : "-"), std::string(b ? b : "-")) << kind << " " << i;
    }
  }
  // Exactly one preview voxel, the last one.
  int previews = 0;
  for (int i = 0; i < f.getNumVoxels(); ++i) previews += f.getVoxelFlags(i) == kAlembicKindPreview;
  EXPECT_EQ(previews, 1);
  // A missing file leaves the loaded one as it was.
  EXPECT_EQ(f.loadFile(alembictest::partsFile("missing.abc").c_str()), 0);
  EXPECT_EQ(fullNames(f), fullNames(fresh));
}

TEST(AlembicLoad, LoadsOnSeveralThreadsKeepTheirOwnPaths) {
  const std::string path = alembictest::partsFile("paths_sets.abc");
  REQUIRE_FIXTURE(path);
  const char* paths[] = {"A/B", "abc/x", "A", "/A/D"};
  const size_t want[] = {2, 2, 5, 2};
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < 20; ++r) {
        AlembicMeshFile f;
        f.load(path.c_str(), paths[t]);
        if (static_cast<size_t>(f.getNumVoxels()) != want[t]) ++wrong[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << paths[t];
}

// Row-vector 4x4 product a * b.
std::vector<std::vector<double>> mul(const std::vector<std::vector<double>>& a,
                                     const std::vector<std::vector<double>>& b) {
  std::vector<std::vector<double>> r(4, std::vector<double>(4, 0.0));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

std::vector<std::vector<double>> localMatrix(const ztest::Json& doc, const std::string& object, int sample) {
  for (const auto& o : doc["objects"].items()) {
    if (o["fullName"].text() != object) continue;
    const auto& m = o["geometry"]["samples"][static_cast<size_t>(sample)]["localMatrix"];
    std::vector<std::vector<double>> r(4, std::vector<double>(4));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r[i][j] = m[static_cast<size_t>(i)][static_cast<size_t>(j)].asNumber();
    return r;
  }
  return {};
}

void expectTransform(const ZUtils::TraceTransform& t, const std::vector<std::vector<double>>& m, double tol) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(t.m[c][r], m[c][r], tol) << "column " << c << " row " << r;
  EXPECT_NEAR(t.offset.x, m[3][0], tol);
  EXPECT_NEAR(t.offset.y, m[3][1], tol);
  EXPECT_NEAR(t.offset.z, m[3][2], tol);
}

TEST(AlembicLoad, TransformChainsInnermostFirst) {
  const std::string path = alembictest::partsFile("poly_anim.abc");
  const std::string dump = alembictest::partsFile("poly_anim.json");
  REQUIRE_FIXTURE(path);
  REQUIRE_FIXTURE(dump);
  const ztest::Json doc = ztest::parseJson(ztest::readTextFile(dump));
  AlembicMeshFile f;
  ASSERT_EQ(f.loadFile(path.c_str()), 1);
  EXPECT_DOUBLE_EQ(f.getStartTime(), 1.0);
  EXPECT_DOUBLE_EQ(f.getEndTime(), 12.0);

  AlembicVoxel* wave = f.voxelAt(indexOf(f, "/xfA/xfB/wave"));
  ASSERT_NE(wave, nullptr);
  ASSERT_EQ(wave->transforms.count(), 2);
  EXPECT_EQ(wave->constantTransform, 0u);
  EXPECT_EQ(wave->hasVelocities, 1u);
  for (int k : {0, 10, 47}) {
    SCOPED_TRACE(k);
    ZUtils::TraceTransform t;
    getVoxelTransform(wave, t, 1.0 + k / 24.0);
    expectTransform(t, mul(localMatrix(doc, "/xfA/xfB", k), localMatrix(doc, "/xfA", k)), 1e-5);
  }
  // Between samples the blend of the two neighbouring world transforms.
  ZUtils::TraceTransform mid;
  getVoxelTransform(wave, mid, 1.0 + 10.5 / 24.0);
  EXPECT_NEAR(mid.offset.x, 10.5, 1e-6);

  // xfC does not inherit: its parent xfA is not applied.
  AlembicVoxel* stat = f.voxelAt(indexOf(f, "/xfA/xfC/stat"));
  ASSERT_NE(stat, nullptr);
  ASSERT_EQ(stat->transforms.count(), 2);
  for (double t : {1.0, 1.5}) {
    ZUtils::TraceTransform x;
    getVoxelTransform(stat, x, t);
    expectTransform(x, localMatrix(doc, "/xfA/xfC", 0), 0.0);
  }
  // Objects at the top have no transforms.
  AlembicVoxel* still = f.voxelAt(indexOf(f, "/still"));
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->transforms.count(), 0);
  EXPECT_EQ(still->constantTransform, 1u);
  ZUtils::TraceTransform id;
  getVoxelTransform(still, id, 2.0);
  expectTransform(id, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 0.0);

  // Without applying transforms there is no chain.
  AlembicMeshFile noXf;
  noXf.setApplyTransforms(0);
  ASSERT_EQ(noXf.loadFile(path.c_str()), 1);
  EXPECT_EQ(noXf.voxelAt(indexOf(noXf, "/xfA/xfB/wave"))->transforms.count(), 0);
}

TEST(AlembicLoad, BlendedTransformAndTimeRangeOfCyclicXform) {
  const std::string path = alembictest::partsFile("timesampling.abc");
  REQUIRE_FIXTURE(path);
  AlembicMeshFile f;
  ASSERT_EQ(f.load(path.c_str(), "x"), 1);
  ASSERT_EQ(f.getNumVoxels(), 2);
  // The mesh samples at 1 and 1 + 1/24; its xform (cyclic, 6 samples)
  // reaches from 1 - 1/96 to 1 + 2/24 + 1/96, and so does the file.
  EXPECT_NEAR(f.getStartTime(), 1.0 - 1.0 / 96.0, 1e-12);
  EXPECT_NEAR(f.getEndTime(), 1.0 + 2.0 / 24.0 + 1.0 / 96.0, 1e-12);
  AlembicVoxel* m = f.voxelAt(0);
  // Halfway between xform samples 0 (0 degrees) and 1 (15 degrees about Z).
  ZUtils::TraceTransform at0, at1, mid;
  getVoxelTransform(m, at0, 1.0 - 1.0 / 96.0);
  getVoxelTransform(m, at1, 1.0 + 1.0 / 96.0);
  getVoxelTransform(m, mid, 1.0);
  const double a1 = std::atan2(at1.m[0].y, at1.m[0].x);
  const double amid = std::atan2(mid.m[0].y, mid.m[0].x);
  EXPECT_NEAR(std::atan2(at0.m[0].y, at0.m[0].x), 0.0, 1e-6);
  EXPECT_NEAR(std::fabs(a1), 15.0 * M_PI / 180.0, 1e-5);
  EXPECT_NEAR(amid, a1 / 2.0, 1e-5);
  EXPECT_NEAR(mid.m[0].z, 0.0f, 1e-6);
  EXPECT_NEAR(mid.m[2].z, 1.0f, 1e-6);

  AlembicMeshFile noXf;
  noXf.setApplyTransforms(0);
  ASSERT_EQ(noXf.load(path.c_str(), "x"), 1);
  EXPECT_DOUBLE_EQ(noXf.getStartTime(), 1.0);
  EXPECT_DOUBLE_EQ(noXf.getEndTime(), 1.0 + 1.0 / 24.0);
}

}  // namespace
