#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/math/transform.h"
#include "meshfile/mesh_voxel.h"

namespace {

// A channel whose data lives in memory the voxel does not own.
MeshChannel ref(uint16_t id, uint32_t elemSize, uint32_t count, void* data, uint16_t dep = 0) {
  MeshChannel c;
  c.init(elemSize, count, id, dep, 0, 0);
  c.data = data;
  return c;
}

void setChannels(MeshVoxel& v, std::initializer_list<MeshChannel> list) {
  ASSERT_TRUE(v.allocChannels(static_cast<int>(list.size())));
  int i = 0;
  for (const MeshChannel& c : list) v.channels[i++] = c;
}

// Channel 47 samples: matrix scaled by s, offset (o, 2o, 3o).
void putSample(unsigned char* p, float s, double o) {
  std::memset(p, 0, 64);
  float m[9] = {s, 0, 0, 0, s, 0, 0, 0, s};
  std::memcpy(p, m, 36);
  double off[3] = {o, 2 * o, 3 * o};
  std::memcpy(p + 40, off, 24);
}

}  // namespace

TEST(MeshVoxel, ChannelLookup) {
  int a = 0, b = 0, c = 0;
  MeshVoxel empty;
  EXPECT_EQ(empty.getChannel(0), nullptr);
  EXPECT_EQ(empty.getNumFaces(), 0);
  EXPECT_EQ(empty.getVertices(), nullptr);

  // Unsorted: the first of equal ids.
  MeshVoxel v;
  setChannels(v, {ref(9, 4, 1, &a), ref(13, 1, 4, &b), ref(9, 4, 1, &c)});
  ASSERT_NE(v.getChannel(9), nullptr);
  EXPECT_EQ(v.getChannel(9)->data, &a);
  EXPECT_EQ(v.getChannel(12), nullptr);

  // Sorted: the last of equal ids (the sort keeps the relative order of these two
  // only by chance, so sorted-ness is set by hand on an ordered list).
  v.sorted = 1;
  v.channels[1] = ref(9, 4, 1, &c);
  v.channels[2] = ref(13, 1, 4, &b);
  EXPECT_EQ(v.getChannel(9)->data, &c);
  EXPECT_EQ(v.getChannel(13)->data, &b);
  EXPECT_EQ(v.getChannel(10), nullptr);
  EXPECT_EQ(v.getChannel(8), nullptr);
  EXPECT_EQ(v.getChannel(14), nullptr);

  // sortChannels orders by id.
  MeshVoxel w;
  setChannels(w, {ref(2001, 12, 0, nullptr), ref(1, 12, 0, nullptr), ref(45, 4, 1, &a), ref(0, 12, 0, nullptr)});
  w.sortChannels();
  EXPECT_EQ(w.sorted, 1);
  EXPECT_EQ(w.channels[0].id, 0);
  EXPECT_EQ(w.channels[1].id, 1);
  EXPECT_EQ(w.channels[2].id, 45);
  EXPECT_EQ(w.channels[3].id, 2001);
  EXPECT_EQ(w.getChannel(45)->data, &a);
}

TEST(MeshVoxel, TransformAtTime) {
  unsigned char s[3 * 64];
  putSample(s, 1.0f, 0.0);
  putSample(s + 64, 2.0f, 10.0);
  putSample(s + 128, 3.0f, 20.0);
  MeshVoxel two, three, one, none;
  setChannels(two, {ref(47, 64, 2, s)});
  setChannels(three, {ref(47, 64, 3, s)});
  setChannels(one, {ref(47, 64, 1, s + 128)});
  setChannels(none, {ref(47, 64, 0, s)});

  struct {
    MeshVoxel* v;
    float t;
    int ok;
    float scale;
    double x;
  } cases[] = {
      {&two, -0.1f, 0, 0, 0}, {&two, 1.1f, 0, 0, 0},    {&two, 0.0f, 1, 1, 0},
      {&two, 1.0f, 1, 2, 10}, {&three, 0.5f, 1, 2, 10}, {&three, 1.0f, 1, 3, 20},
      {&one, 0.3f, 1, 3, 20}, {&one, 1.0f, 1, 3, 20},   {&none, 0.5f, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ZUtils::TraceTransform out(1);
    out.offset.x = -99;
    EXPECT_EQ(c.v->getTransform(out, c.t), c.ok) << c.t;
    if (!c.ok) {
      EXPECT_EQ(out.offset.x, -99);  // untouched
      continue;
    }
    EXPECT_EQ(out.m.element(0), c.scale) << c.t;
    EXPECT_EQ(out.m.element(4), c.scale) << c.t;
    EXPECT_EQ(out.offset.x, c.x) << c.t;
    EXPECT_EQ(out.offset.z, 3 * c.x) << c.t;
  }
  // Halfway between two samples the offset is blended linearly.
  ZUtils::TraceTransform mid(1);
  ASSERT_EQ(two.getTransform(mid, 0.5f), 1);
  EXPECT_DOUBLE_EQ(mid.offset.x, 5.0);
  EXPECT_NEAR(mid.m.element(0), 1.5f, 1e-5f);
  EXPECT_EQ(none.getTransform(mid, 0.0f), 0);
}

TEST(MeshVoxel, FreeMemReleasesTheSharedBufferOnce) {
  // Channels pointing into one buffer of the auxiliary block (as read from a
  // file) plus one channel that owns its data. ASan reports a double free or
  // a leak if this goes wrong.
  MeshVoxel v;
  unsigned char* buf = static_cast<unsigned char*>(std::malloc(64));
  v.aux->buffer = buf;
  MeshChannel own;
  ASSERT_TRUE(own.initString(13, "user=1"));
  setChannels(v, {ref(0, 12, 2, buf), ref(1, 12, 1, buf + 24), own});
  v.freeMem();
  EXPECT_EQ(v.aux->buffer, nullptr);
  EXPECT_EQ(v.numChannels, 0);
  EXPECT_EQ(v.channels, nullptr);
  EXPECT_EQ(v.level, -1);
  v.freeMem();  // twice is harmless
}

TEST(MeshVoxel, MemoryUsage) {
  MeshVoxel v;
  EXPECT_EQ(v.getMemUsage(), 1088u);
  float pts[9] = {};
  setChannels(v, {ref(0, 12, 3, pts), ref(1, 12, 7, nullptr), ref(9, 4, 1, pts)});
  EXPECT_EQ(v.getMemUsage(), 1088u + 3 * 24 + 36 + 4);

  struct Ext : MeshVoxelExtension {
    uint64_t getMemUsage() const override { return 1000; }
  };
  v.aux->extension = new Ext;
  struct Oct : MeshVoxelPointOctree {
    void clear() override {}
    uint32_t getNodeCount() override { return 3; }
    uint32_t getBlockBytes(int list) override { return list ? 100 : 50; }
  };
  v.pointData = new MeshVoxelPointData{new Oct, 0};
  EXPECT_EQ(v.getMemUsage(), 1088u + 3 * 24 + 36 + 4 + 1000 + 24 + 150);
  v.freeMem();  // deletes extension, octree and holder
  EXPECT_EQ(v.getMemUsage(), 1088u);
}

TEST(MeshChannel, InitStringAndChecksum) {
  MeshChannel c;
  c.init(4, 2, 9, 0, 0, 0);
  ASSERT_TRUE(c.initString(13, ""));
  EXPECT_EQ(c.elementSize, 1u);
  EXPECT_EQ(c.count, 1u);
  EXPECT_EQ(c.flags, 0x404u);
  EXPECT_EQ(static_cast<char*>(c.data)[0], 0);
  c.freeMem();
  EXPECT_EQ(c.data, nullptr);

  MeshChannel keep;
  keep.init(4, 2, 9, 0, 0, 0);
  keep.initString(13, nullptr);  // untouched
  EXPECT_EQ(keep.id, 9);
  EXPECT_EQ(keep.checksum(), 0u);  // no data

  // Header fields + LE words + trailing bytes.
  unsigned char d[7] = {1, 0, 0, 0, 2, 3, 250};
  MeshChannel s = ref(13, 7, 1, d);
  s.flags = 0x14;
  EXPECT_EQ(s.checksum(), 7u + 1 + 13 + 0 + 0x14 + 1 + 2 + 3 + 250);
}

TEST(MeshVoxel, ValidationDropsInconsistentChannels) {
  float verts[9] = {};
  int32_t good[3] = {0, 1, 2};
  int32_t bad[3] = {0, 1, 3};
  int32_t neg[3] = {0, -1, 2};
  uint32_t info[6] = {};
  float vel[3] = {};
  struct {
    const char* what;
    std::initializer_list<MeshChannel> in;
    std::initializer_list<int> kept;
  } cases[] = {
      {"consistent", {ref(0, 12, 3, verts), ref(1, 12, 1, good), ref(6, 12, 1, info)}, {0, 1, 6}},
      // No usable triangle left: the list goes, and its face information with it.
      {"index past the vertices", {ref(0, 12, 3, verts), ref(1, 12, 1, bad), ref(6, 12, 1, info)}, {0}},
      {"negative index", {ref(0, 12, 3, verts), ref(1, 12, 1, neg)}, {0}},
      {"normal triangle past the normals",
       {ref(0, 12, 3, verts), ref(1, 12, 1, good), ref(4, 12, 2, verts), ref(5, 12, 1, good)},
       {0, 1, 4}},
      {"element size 4 on vertices", {ref(0, 4, 9, verts), ref(1, 12, 1, good)}, {}},
      {"count without data", {ref(0, 12, 3, nullptr), ref(9, 4, 1, verts)}, {9}},
      {"short face info", {ref(0, 12, 3, verts), ref(1, 12, 1, good), ref(6, 12, 0, info)}, {0, 1}},
      {"short velocities", {ref(0, 12, 3, verts), ref(7, 12, 1, vel)}, {0}},
      {"map triangles",
       {ref(0, 12, 3, verts), ref(1, 12, 1, good), ref(1002, 12, 3, verts), ref(2002, 12, 1, good)},
       {0, 1, 1002, 2002}},
      {"map triangles past map vertices",
       {ref(0, 12, 3, verts), ref(1, 12, 1, good), ref(1002, 12, 2, verts), ref(2002, 12, 1, good)},
       {0, 1, 1002}},
      {"unknown ids pass", {ref(12, 59, 1, verts), ref(500, 3, 2, verts)}, {12, 500}},
  };
  for (const auto& c : cases) {
    MeshVoxel v;
    setChannels(v, c.in);
    v.sortChannels();
    v.validateChannels();
    std::vector<int> ids;
    for (int i = 0; i < v.numChannels; ++i) ids.push_back(v.channels[i].id);
    EXPECT_EQ(ids, std::vector<int>(c.kept)) << c.what;
  }
}

TEST(MeshVoxel, ATriangleNamingAMissingVertexIsLeftOutAlone) {
  // Four vertices; triangles 1 and 3 name vertex 4 and -1. Each per-triangle
  // channel numbers its rows by the triangle (row t holds t in every word).
  float verts[12] = {};
  int32_t tris[12] = {0, 1, 2, 1, 4, 2, 2, 3, 0, -1, 0, 1};
  auto rows = [](int32_t* out, int n) {
    for (int t = 0; t < n; ++t) out[3 * t] = out[3 * t + 1] = out[3 * t + 2] = t;
  };
  int32_t info[12], mapTris[12], shortInfo[9];
  rows(info, 4);
  rows(mapTris, 4);  // indices 0..3 into four map vertices
  rows(shortInfo, 3);
  float mapVerts[12] = {};
  struct {
    const char* what;
    std::initializer_list<MeshChannel> in;
    std::vector<std::pair<int, std::vector<int32_t>>> out;  // id, data words
  } cases[] = {
      {"triangles and their rows",
       {ref(0, 12, 4, verts), ref(1, 12, 4, tris), ref(6, 12, 4, info), ref(1003, 12, 4, mapVerts),
        ref(2003, 12, 4, mapTris)},
       {{0, std::vector<int32_t>(12, 0)},
        {1, {0, 1, 2, 2, 3, 0}},
        {6, {0, 0, 0, 2, 2, 2}},
        {1003, std::vector<int32_t>(12, 0)},
        {2003, {0, 0, 0, 2, 2, 2}}}},
      // Face information of another length goes, as without a bad triangle.
      {"face information of another length",
       {ref(0, 12, 4, verts), ref(1, 12, 4, tris), ref(6, 12, 3, shortInfo)},
       {{0, std::vector<int32_t>(12, 0)}, {1, {0, 1, 2, 2, 3, 0}}}},
  };
  for (const auto& c : cases) {
    // Fresh copies: the voxel cuts the rows in place.
    int32_t t[12], i[12], m[12];
    std::memcpy(t, tris, sizeof t);
    std::memcpy(i, info, sizeof i);
    std::memcpy(m, mapTris, sizeof m);
    MeshVoxel v;
    setChannels(v, c.in);
    for (int k = 0; k < v.numChannels; ++k) {
      if (v.channels[k].data == tris) v.channels[k].data = t;
      if (v.channels[k].data == info) v.channels[k].data = i;
      if (v.channels[k].data == mapTris) v.channels[k].data = m;
    }
    v.sortChannels();
    v.validateChannels();
    std::vector<std::pair<int, std::vector<int32_t>>> got;
    for (int k = 0; k < v.numChannels; ++k) {
      const MeshChannel& ch = v.channels[k];
      const int32_t* w = static_cast<const int32_t*>(ch.data);
      got.push_back({ch.id, std::vector<int32_t>(w, w + ch.dataSize() / 4)});
    }
    EXPECT_EQ(got, c.out) << c.what;
    EXPECT_EQ(v.getNumFaces(), 2) << c.what;
  }
}

#include "test_streams.h"
#include "znmesh_builder.h"

TEST(MeshChannel, ReadRawCompressedSkippedAndBroken) {
  const std::string data = zntest::ints({1, 2, 3});
  const std::string z = zntest::zcompress(data);
  zntest::Bytes b;
  b.raw(data).u32(static_cast<uint32_t>(z.size())).raw(z).u32(static_cast<uint32_t>(z.size())).raw(z).u32(9);
  zntest::MemStream s(b.str());

  MeshChannel raw;
  raw.init(4, 3, 42, 0, 0, 0);
  ASSERT_EQ(raw.read(&s, 0), 1);
  EXPECT_TRUE(raw.flags & 0x400);
  EXPECT_EQ(std::memcmp(raw.data, data.data(), 12), 0);
  raw.freeMem();

  MeshChannel skipped;
  skipped.init(4, 3, 42, 0, 0x10, 0);
  ASSERT_EQ(skipped.read(&s, 1), 1);
  EXPECT_EQ(skipped.data, nullptr);
  EXPECT_EQ(s.tell(), static_cast<int64_t>(12 + 4 + z.size()));

  MeshChannel packed;
  packed.init(4, 3, 42, 0, 0x10, 0);
  ASSERT_EQ(packed.read(&s, 0), 1);
  EXPECT_EQ(std::memcmp(packed.data, data.data(), 12), 0);
  packed.freeMem();

  // A compressed size beyond the stream, and a stream that inflates short.
  MeshChannel broken;
  broken.init(4, 3, 42, 0, 0x10, 0);
  EXPECT_EQ(broken.read(&s, 0), 0);
  EXPECT_EQ(broken.data, nullptr);
  EXPECT_EQ(broken.count, 0u);
  zntest::MemStream t(zntest::Bytes().u32(static_cast<uint32_t>(z.size())).raw(z).str());
  MeshChannel longer;
  longer.init(4, 4, 42, 0, 0x10, 0);
  EXPECT_EQ(longer.read(&t, 0), 0);
  EXPECT_EQ(longer.data, nullptr);
}
