// The preview voxel and the mesh-sets blob: selection by budget, records per
// object, hidden and shared voxels, sharers under their own transforms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "alembicmesh/file/mesh_sets_data.h"
#include "build_support.h"
#include "meshfile/bit_array.h"
#include "tests/alembicmesh/grid_writer.h"
#include "tests/alembicmesh/stub_voxel.h"
#include "tests/common/temp_dir.h"

using buildtest::Built;
using buildtest::floats;

namespace {

struct Reader {
  const unsigned char* p;
  const unsigned char* end;
  uint32_t u32() {
    EXPECT_LE(p + 4, end);
    if (p + 4 > end) return 0;
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    p += 4;
    return v;
  }
  std::string text() {
    const uint32_t n = u32();
    EXPECT_LE(p + n, end);
    if (p + n > end) return std::string();
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
};

struct Record {
  int32_t id;
  std::string name;
  uint32_t count1, count2, itemBegin, itemEnd, voxelBegin, voxelEnd;
};

struct ObjectTable {
  uint32_t totals[5];
  std::vector<Record> records;
  const Record* find(const std::string& name) const {
    for (const Record& r : records)
      if (r.name == name) return &r;
    return nullptr;
  }
};

ObjectTable readTable(const MeshVoxel* mv, int id) {
  ObjectTable t{};
  const MeshChannel* c = mv->getChannel(id);
  EXPECT_TRUE(c) << "table " << id;
  if (!c) return t;
  EXPECT_EQ(c->count, 1u);
  Reader r{static_cast<const unsigned char*>(c->data), static_cast<const unsigned char*>(c->data) + c->elementSize};
  for (uint32_t& x : t.totals) x = r.u32();
  const uint32_t n = r.u32();
  for (uint32_t i = 0; i < n; ++i) {
    Record rec;
    rec.id = static_cast<int32_t>(r.u32());
    rec.name = r.text();
    rec.count1 = r.u32();
    rec.count2 = r.u32();
    rec.itemBegin = r.u32();
    rec.itemEnd = r.u32();
    rec.voxelBegin = r.u32();
    rec.voxelEnd = r.u32();
    t.records.push_back(rec);
  }
  EXPECT_EQ(r.p, r.end);
  return t;
}

std::vector<std::vector<std::string>> readMeshSets(const MeshVoxel* mv) {
  const MeshChannel* c = mv->getChannel(MCH_MESH_SETS);
  EXPECT_TRUE(c);
  std::vector<std::vector<std::string>> kinds(3);
  if (!c) return kinds;
  EXPECT_EQ(c->flags & ~MCF_OWNS_DATA, MCF_MESH_SETS);
  Reader r{static_cast<const unsigned char*>(c->data), static_cast<const unsigned char*>(c->data) + c->elementSize};
  for (int k = 0; k < 3; ++k) {
    if (k == 2) {
      EXPECT_EQ(r.u32(), 1u) << "marker";
    }
    const uint32_t n = r.u32();
    for (uint32_t i = 0; i < n; ++i) kinds[k].push_back(r.text());
  }
  EXPECT_EQ(r.p, r.end);
  return kinds;
}

void setPreviewOptions(AlembicMeshFile& f, int shareGeometry) {
  MeshFileParams p;
  p.version = 0x104;
  p.shareGeometry = static_cast<uint32_t>(shareGeometry);
  f.exchangeParams(p);
}

const std::vector<std::string> kMeshes = {"/src/mesh",  "/copy1/mesh",  "/copy2/mesh",
                                          "/inst/mesh", "/other/mesh2", "/hid/mesh3"};

}  // namespace

TEST(AlembicMeshSets, BlobLayout) {
  {
    ZUtils::DefaultMeshSetsData empty;
    ErrorChain err;
    uint32_t size = 0;
    empty.serialize(err, nullptr, &size);
    ASSERT_EQ(size, 16u);
    unsigned char b[16];
    empty.serialize(err, b, &size);
    const unsigned char want[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(b, want, 16));
  }
  {
    // Ids 0 and 2 only: id 1 has no name and is written with length 0, and
    // the size query counts it the same way.
    ZUtils::DefaultMeshSetsData sets;
    sets.addIdName(0, "a");
    sets.addIdName(2, "c");
    sets.addIdName(0, "other");  // an id keeps its first name
    sets.addUvMapNames(2);
    ErrorChain err;
    uint32_t size = 0;
    sets.serialize(err, nullptr, &size);
    std::vector<unsigned char> buf(size + 8, 0xEE);
    sets.serialize(err, buf.data(), &size);
    EXPECT_EQ(buf[size], 0xEE) << "nothing written past the size";
    const unsigned char want[] = {2, 0, 0, 0,   6,   0,   0,   0,   'u', 'v', 'm', 'a', 'p', '1', 6,
                                  0, 0, 0, 'u', 'v', 'm', 'a', 'p', '2', 0,   0,   0,   0,   1,   0,
                                  0, 0, 2, 0,   0,   0,   1,   0,   0,   0,   'a', 0,   0,   0,   0};
    ASSERT_EQ(size, sizeof want);
    EXPECT_EQ(0, std::memcmp(buf.data(), want, sizeof want));
  }
}

TEST(AlembicMeshSets, PathsSetsNamesInThePreview) {
  for (int full : {0, 1}) {
    AlembicMeshFile f;
    f.setUseFullNames(full);
    LOAD_PARTS(f, "paths_sets.abc");
    Built preview(f, f.getNumVoxels() - 1);
    ASSERT_TRUE(preview.get());
    const std::vector<std::vector<std::string>> sets = readMeshSets(preview.get());
    // Meshes (m with face sets a and b, n, x), then curves h, then points p.
    const std::vector<std::string> ids =
        full ? std::vector<std::string>{"/A/B/C/ma", "/A/B/C/mb", "/A/D/n", "/abc/x", "/A/h", "/A/p"}
             : std::vector<std::string>{"ma", "mb", "n", "x", "h", "p"};
    EXPECT_EQ(sets[2], ids);
    EXPECT_TRUE(sets[0].empty());
    EXPECT_EQ(sets[1].size(), static_cast<size_t>(f.getChannelNames().count));
    // Each kind present in the file has its table: one record per object.
    EXPECT_EQ(readTable(preview.get(), MCH_PREVIEW_MESH_TABLE).records.size(), 3u);
    EXPECT_EQ(readTable(preview.get(), MCH_PREVIEW_HAIR_TABLE).records.size(), 1u);
    EXPECT_EQ(readTable(preview.get(), MCH_PREVIEW_PARTICLE_TABLE).records.size(), 1u);
  }
}

TEST(AlembicPreview, SelectionByBudget) {
  struct Case {
    int budget;
    int perMesh;
  };
  // Six placements of 100 triangles: T = 600.
  for (const Case& c : {Case{300, 50}, Case{1000, 100}, Case{600, 100}, Case{599, 50}}) {
    AlembicMeshFile f;
    f.setPreviewFaces(c.budget);
    LOAD_PARTS(f, "instances.abc");
    Built preview(f, f.getNumVoxels() - 1);
    ASSERT_TRUE(preview.get());
    EXPECT_EQ(preview->getNumFaces(), 6 * c.perMesh) << c.budget;
    EXPECT_EQ(preview.channel(MCH_VERTICES)->count, 18u * static_cast<uint32_t>(c.perMesh));
    EXPECT_EQ(preview.channel(MCH_FACE_INFO)->count, 6u * static_cast<uint32_t>(c.perMesh));
    const ObjectTable t = readTable(preview.get(), MCH_PREVIEW_MESH_TABLE);
    EXPECT_EQ(t.totals[2], 18u * c.perMesh);
    EXPECT_EQ(t.totals[3], 6u * c.perMesh);
    EXPECT_EQ(t.totals[4], static_cast<uint32_t>(f.getNumVoxels()));
    ASSERT_EQ(t.records.size(), 6u);
    uint32_t next = 0;
    for (const Record& r : t.records) {
      EXPECT_EQ(r.itemBegin, next);
      EXPECT_EQ(r.itemEnd - r.itemBegin, static_cast<uint32_t>(c.perMesh)) << r.name;
      EXPECT_EQ(r.count2, 100u) << r.name;
      EXPECT_EQ(r.voxelEnd, r.voxelBegin + 1);
      next = r.itemEnd;
    }
    // Triangles number their own corners.
    const std::vector<int> tris = buildtest::ints(preview.get(), MCH_FACES);
    for (size_t k = 0; k < tris.size(); ++k) ASSERT_EQ(tris[k], static_cast<int>(k));
  }
}

TEST(AlembicPreview, HiddenVoxelsKeepTheirRecordsAndNoBudgetDrawsNothing) {
  AlembicMeshFile f;
  f.setPreviewFaces(300);
  LOAD_PARTS(f, "instances.abc");
  const int hidden = buildtest::indexOf(f, "/other/mesh2");
  std::vector<unsigned char> bits((f.getNumVoxels() + 7) / 8, 0);
  for (int i = 0; i < f.getNumVoxels(); ++i)
    if (i != hidden) bits[i >> 3] |= static_cast<unsigned char>(1 << (i & 7));
  f.setVisibilityMask(BitArray(bits.data(), static_cast<int32_t>(bits.size()), f.getNumVoxels()));
  {
    Built preview(f, f.getNumVoxels() - 1);
    ASSERT_TRUE(preview.get());
    // T = 500, S = 2: five meshes of 50.
    EXPECT_EQ(preview->getNumFaces(), 250);
    const ObjectTable t = readTable(preview.get(), MCH_PREVIEW_MESH_TABLE);
    ASSERT_EQ(t.records.size(), 6u);
    const Record* r = t.find("mesh2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->itemBegin, r->itemEnd);
    EXPECT_EQ(r->count2, 0u);
    EXPECT_EQ(r->id, f.voxelAt(hidden)->objectNumber);
    EXPECT_EQ(r->voxelBegin, static_cast<uint32_t>(hidden));
    // Hidden voxels still count in the preview's box.
    ZUtils::Box all, one;
    f.getVoxelBBox(all, f.getNumVoxels() - 1);
    f.getVoxelBBox(one, hidden);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(all.pmin[k], one.pmin[k]);
      EXPECT_GE(all.pmax[k], one.pmax[k]);
    }
  }
  for (int budget : {0, -5}) {
    AlembicMeshFile g;
    g.setPreviewFaces(budget);
    LOAD_PARTS(g, "instances.abc");
    Built preview(g, g.getNumVoxels() - 1);
    ASSERT_TRUE(preview.get());
    EXPECT_FALSE(preview.channel(MCH_VERTICES));
    EXPECT_FALSE(preview.channel(MCH_FACES));
    const ObjectTable t = readTable(preview.get(), MCH_PREVIEW_MESH_TABLE);
    EXPECT_EQ(t.records.size(), 6u);
    EXPECT_EQ(t.totals[3], 0u);
  }
}

TEST(AlembicPreview, SharersAreDrawnUnderTheirOwnTransforms) {
  AlembicMeshFile f;
  setPreviewOptions(f, 1);
  f.setPreviewFaces(1000);
  LOAD_PARTS(f, "instances.abc");
  const int src = buildtest::indexOf(f, "/src/mesh");
  ASSERT_EQ(f.voxelAt(src)->sharers.count, 3);
  Built preview(f, f.getNumVoxels() - 1);
  ASSERT_TRUE(preview.get());
  EXPECT_EQ(preview->getNumFaces(), 600);
  const ObjectTable t = readTable(preview.get(), MCH_PREVIEW_MESH_TABLE);
  const std::vector<float> p = floats(preview.get(), MCH_VERTICES);
  const std::map<std::string, float> shift = {{"/copy1/mesh", 5}, {"/copy2/mesh", 10}, {"/inst/mesh", 15}};
  const Record* s = nullptr;
  for (const Record& r : t.records)
    if (static_cast<int>(r.voxelBegin) == src) s = &r;
  ASSERT_TRUE(s);
  ASSERT_EQ(s->itemEnd - s->itemBegin, 100u);
  for (const auto& kv : shift) {
    const int i = buildtest::indexOf(f, kv.first);
    const Record* r = nullptr;
    for (const Record& x : t.records)
      if (static_cast<int>(x.voxelBegin) == i) r = &x;
    ASSERT_TRUE(r) << kv.first;
    ASSERT_EQ(r->itemEnd - r->itemBegin, 100u) << kv.first;
    EXPECT_EQ(r->id, s->id) << "a sharer has its source's number";
    for (uint32_t k = 0; k < 300; ++k) {
      const size_t a = 3 * (3 * s->itemBegin + k), b = 3 * (3 * r->itemBegin + k);
      EXPECT_NEAR(p[b] - p[a], kv.second, 1e-4) << kv.first;
      EXPECT_NEAR(p[b + 1], p[a + 1], 1e-5);
      EXPECT_NEAR(p[b + 2], p[a + 2], 1e-5);
    }
  }
}

TEST(AlembicPreview, TimeOffsetAndPreviewText) {
  struct Case {
    const char* file;
    bool offset;
  };
  for (const Case& c : {Case{"poly_anim.abc", true}, Case{"instances.abc", false}}) {
    AlembicMeshFile f;
    MeshFileParams p;
    p.version = 0x103;
    p.previewText = "hello";
    f.exchangeParams(p);
    LOAD_PARTS(f, c.file);
    Built preview(f, f.getNumVoxels() - 1);
    ASSERT_TRUE(preview.get());
    const MeshChannel* t = preview.channel(MCH_TIME_OFFSET);
    EXPECT_EQ(t != nullptr, c.offset) << c.file;
    if (t) {
      EXPECT_EQ(*static_cast<const float*>(t->data), f.getTimeOffset());
    }
    const MeshChannel* s = preview.channel(MCH_PREVIEW_STRING);
    ASSERT_TRUE(s);
    EXPECT_STREQ(static_cast<const char*>(s->data), "hello");
    EXPECT_EQ(preview.get()->aux->voxelParam, 0u);
  }
}

namespace {

// Listed as a sharer of an archive mesh: its build runs while the preview
// holds that mesh, and asks for the mesh from another thread, as a renderer
// thread might meanwhile.
class RivalVoxel : public AlembicVoxel {
 public:
  RivalVoxel(AlembicMeshFile* file, int mesh) : AlembicVoxel(file), mesh_(mesh), channels(-1) {
    sharedSource = mesh;
    setFlagBits(kVoxelFlagSharesGeometry);
  }
  ~RivalVoxel() override {
    if (rival_.joinable()) rival_.join();
  }
  uint32_t getFlags() override { return getFlagsWord() | kAlembicKindMesh; }
  ZUtils::Box& getBBox(ZUtils::Box& out) override {
    ZUtils::initEmptyBox(out);
    return out;
  }
  MeshVoxel* buildMeshVoxel(int index) override {
    if (!rival_.joinable()) {
      rival_ = std::thread([this] {
        MeshVoxel* mv = owner->getVoxel(mesh_, nullptr);
        channels.store(mv ? mv->numChannels : 0);
        owner->releaseVoxel(mv, nullptr);
      });
      // A rival that is handed the mesh at once answers within this time;
      // one that waits for the preview to finish does not.
      for (int k = 0; k < 100 && channels.load() < 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    MeshVoxel* mv = new MeshVoxel;
    mv->index = index;
    return mv;
  }
  void join() { rival_.join(); }

  int mesh_;
  std::atomic<int> channels;
  std::thread rival_;
};

}  // namespace

TEST(AlembicPreview, OtherUsersOfAMeshNeverGetItsPreviewBuild) {
  AlembicMeshFile f;
  LOAD_PARTS(f, "poly_basic.abc");
  const int cube = buildtest::indexOf(f, "/grp/cube");
  ASSERT_GE(cube, 0);
  const int preview = f.getNumVoxels() - 1;
  RivalVoxel* rival = new RivalVoxel(&f, cube);
  f.appendVoxel(rival);
  f.voxelAt(cube)->sharers.append(f.getNumVoxels() - 1);
  int full = 0;
  {
    Built mv(f, cube);
    ASSERT_TRUE(mv.get());
    full = mv->numChannels;
  }
  ASSERT_GT(full, 5);
  {
    Built p(f, preview);
    ASSERT_TRUE(p.get());
  }
  rival->join();
  EXPECT_EQ(rival->channels.load(), full);
}

TEST(AlembicPreview, AMeshWhoseBuildThrowsIsLeftOut) {
  AlembicMeshFile f;
  f.setPreviewFaces(1000);
  LOAD_PARTS(f, "instances.abc");
  const int preview = f.getNumVoxels() - 1;
  f.appendVoxel(new StubVoxel(&f, StubVoxel::kThrows));
  Built p(f, preview);
  ASSERT_TRUE(p.get());
  EXPECT_EQ(p->getNumFaces(), 600);
}

namespace {

// Archives whose objects are reached through instances, written either
// with the instances or with copies of their sources in their place (the
// same objects under the same paths, each stored on its own).
struct InstancedArchive {
  gridtest::GridArchive archive;
  int storedMeshes;  // mesh objects stored in the archive written with instances
};

gridtest::Grid grid(const char* name, bool surface, int nx, int ny) {
  gridtest::Grid g;
  g.name = name;
  g.surface = surface;
  g.nx = nx;
  g.ny = ny;
  return g;
}

// Levels of diamonds over one poly grid: each level holds its level below
// twice, once moved along x.
InstancedArchive diamondOfGrids(int levels, bool copies) {
  return InstancedArchive{gridtest::diamond(grid("g", false, 4, 3), levels, copies), 1};
}

// Instances of a master of two poly grids and a subdivision surface, each
// instance under an xform of its own.
InstancedArchive forest(int instances, bool copies) {
  InstancedArchive f;
  f.archive.addGroup("/M");
  f.archive.addGrid("/M/p", grid("p", false, 3, 2));
  f.archive.addGrid("/M/s", grid("s", true, 2, 2));
  f.archive.addGrid("/M/q", grid("q", false, 5, 1));
  f.archive.addGroup("/F");
  for (int k = 0; k < instances; ++k) {
    const std::string x = "/F/x" + std::to_string(k);
    f.archive.addXform(x, k % 17, 3.0 * (k / 17), 0.25 * k);
    f.archive.addInstanceOrCopy(x + "/i", "/M", copies);
  }
  f.storedMeshes = 3;
  return f;
}

// Every channel of two voxels alike: ids, sizes, counts and bytes.
void expectSameChannels(const MeshVoxel* a, const MeshVoxel* b) {
  ASSERT_EQ(a->numChannels, b->numChannels);
  for (int i = 0; i < a->numChannels; ++i) {
    const MeshChannel& x = a->channels[i];
    const MeshChannel& y = b->channels[i];
    SCOPED_TRACE("channel " + std::to_string(x.id));
    ASSERT_EQ(x.id, y.id);
    ASSERT_EQ(x.elementSize, y.elementSize);
    ASSERT_EQ(x.count, y.count);
    const size_t bytes = static_cast<size_t>(x.elementSize) * x.count;
    ASSERT_EQ(x.data == nullptr, y.data == nullptr);
    if (bytes && x.data) EXPECT_EQ(std::memcmp(x.data, y.data, bytes), 0);
  }
}

// Voxels whose geometry a build read: vertexCount is what the last build
// of a voxel found.
int builtMeshVoxels(AlembicMeshFile& f) {
  int n = 0;
  for (int i = 0; i + 1 < f.getNumVoxels(); ++i) n += f.voxelAt(i)->vertexCount > 0;
  return n;
}

}  // namespace

// The preview draws every voxel of one stored object from one build of it,
// each under its own transform and with its own material numbers: it is
// the preview of the archive with copies in place of the instances, made
// from as many builds as the archive stores mesh objects, not one a voxel.
TEST(AlembicPreview, InstancesAreDrawnFromOneBuildOfTheirObject) {
  struct Case {
    const char* what;
    InstancedArchive (*make)(int, bool);
    int size;
    int voxels;  // mesh voxels of the load
  };
  const Case cases[] = {
      {"diamonds of 7 levels", diamondOfGrids, 7, 255},  // 2^k meshes below each /Lk
      {"300 instances of a master of three grids", forest, 300, 3 + 900},
  };
  const ztest::TempDir dir("alembic_preview_instances");
  for (const Case& c : cases) {
    const InstancedArchive instanced = c.make(c.size, false);
    const std::string instancedPath = dir.file("instanced.abc"), copiesPath = dir.file("copies.abc");
    ASSERT_TRUE(instanced.archive.write(instancedPath));
    ASSERT_TRUE(c.make(c.size, true).archive.write(copiesPath));
    for (int budget : {10000, 1 << 20}) {
      for (int sort = 0; sort < 2; ++sort) {
        SCOPED_TRACE(std::string(c.what) + ", budget " + std::to_string(budget) + (sort ? ", sorted" : ""));
        AlembicMeshFile fi, fc;
        for (AlembicMeshFile* f : {&fi, &fc}) {
          MeshFileParams p;
          p.version = 0x101;
          p.sortVoxels = static_cast<uint32_t>(sort);
          f->exchangeParams(p);
          f->setPreviewFaces(budget);
        }
        ASSERT_EQ(fi.loadFile(instancedPath.c_str()), 1);
        ASSERT_EQ(fc.loadFile(copiesPath.c_str()), 1);
        ASSERT_EQ(fi.getNumVoxels(), c.voxels + 1);
        ASSERT_EQ(fc.getNumVoxels(), c.voxels + 1);
        {
          const Built pi(fi, fi.getNumVoxels() - 1), pc(fc, fc.getNumVoxels() - 1);
          ASSERT_TRUE(pi.get() && pc.get());
          expectSameChannels(pi.get(), pc.get());
          EXPECT_GT(pi.channel(MCH_FACES)->count, 0u);
        }
        EXPECT_EQ(builtMeshVoxels(fi), instanced.storedMeshes);
        EXPECT_EQ(builtMeshVoxels(fc), c.voxels);
        // A voxel the file holds built in full is drawn from that build.
        const Built own(fi, fi.getNumVoxels() - 2);
        ASSERT_TRUE(own.get());
        const Built again(fi, fi.getNumVoxels() - 1), copies(fc, fc.getNumVoxels() - 1);
        expectSameChannels(again.get(), copies.get());
      }
    }
  }
}
