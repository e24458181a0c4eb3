/*
 * Tests DefMeshFile, which reads and writes znmesh files, against golden files built in memory and
 * written to temporary files. A test loads a file, picks a frame with setCurrentFrame, takes
 * voxels with getVoxel and gives them back with releaseVoxel, whose reference count decides when
 * channel memory is freed and reported. Fetched voxels are checked with expectConsistent. Writing
 * goes through save, saveToFile, or openVoxelTables followed by writeVoxel, beginVoxelTable for
 * each extra frame and finishWriting, and the output is compared byte for byte with builder
 * output. Other tests cover header versions, preview and visibility masks, hair and particle
 * filters, full streams and out-of-range indices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "consistency.h"
#include "golden_file.h"
#include "meshfile/def_mesh_file.h"
#include "meshfile/znmesh_format.h"
#include "test_streams.h"

using namespace zntest;

namespace {

// Copies a channel's data as whole floats. A null channel gives an empty vector, and trailing
// bytes short of 4 are dropped.
std::vector<float> floatsOf(const MeshChannel* c) {
  std::vector<float> f(c ? c->dataSize() / 4 : 0);
  if (!f.empty()) std::memcpy(f.data(), c->data, f.size() * 4);
  return f;
}

// The same copy for 32-bit integer channels.
std::vector<int32_t> intsOf(const MeshChannel* c) {
  std::vector<int32_t> f(c ? c->dataSize() / 4 : 0);
  if (!f.empty()) std::memcpy(f.data(), c->data, f.size() * 4);
  return f;
}

}  // namespace

TEST(ZnmeshFile, GoldenFileReadsBack) {
  TempFile file("golden", buildGolden().bytes);
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(file.c_str()), 1);
  // The golden file has two frames, with two voxels in frame 0 and one in frame 1.
  ASSERT_EQ(f.getNumFrames(), 2);
  EXPECT_EQ(f.getNumVoxels(), 2);
  EXPECT_EQ(f.getVoxelFlags(1), 2u);
  ZUtils::Box b;
  f.getVoxelBBox(b, 1);
  EXPECT_EQ(b.pmax.x, 7.0f);
  EXPECT_EQ(b.pmax.z, 3.0f);
  f.getBBox(b);
  EXPECT_EQ(b.pmin.x, 0.0f);
  EXPECT_EQ(b.pmax.x, 7.0f);

  MeshVoxel* v = f.getVoxel(0, nullptr);
  ASSERT_NE(v, nullptr);
  expectConsistent(*v, "voxel 0");
  // Voxel 0 holds one triangle: channel 0 has three xyz vertices, channel 1 their indices, channel
  // 6 three ints per face and channel 9 a single int.
  EXPECT_EQ(v->numChannels, 5);
  EXPECT_EQ(floatsOf(v->getChannel(0)), std::vector<float>({0, 0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(intsOf(v->getChannel(1)), std::vector<int32_t>({0, 1, 2}));
  EXPECT_EQ(intsOf(v->getChannel(6)), std::vector<int32_t>({0, 7, 3}));
  EXPECT_EQ(intsOf(v->getChannel(9)), std::vector<int32_t>({42}));
  EXPECT_EQ(v->getNumFaces(), 1);
  EXPECT_EQ(v->level, -2);  // no detail levels
  EXPECT_EQ(v->levelUsed, 0);
  // Flags as read: 0x10 kept, 0x400 never.
  EXPECT_EQ(v->getChannel(0)->flags, 0x11u);
  EXPECT_EQ(v->getChannel(9)->flags, 0x4u);
  // All data lives in one 8-byte aligned buffer.
  for (int i = 0; i < v->numChannels; ++i) EXPECT_EQ(reinterpret_cast<uintptr_t>(v->channels[i].data) % 8, 0u);
  f.releaseVoxel(v, nullptr);

  // Frame 1's only voxel has flags 5, a one-vertex channel 0 and a zero-terminated text channel
  // 13.
  f.setCurrentFrame(1);
  ASSERT_EQ(f.getNumVoxels(), 1);
  EXPECT_EQ(f.getVoxelFlags(0), 5u);
  MeshVoxel* c = f.getVoxel(0, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(static_cast<const char*>(c->getChannel(13)->data), "a=1;b");
  EXPECT_EQ(floatsOf(c->getChannel(0)), std::vector<float>({5, 6, 7}));
  f.releaseVoxel(c, nullptr);
}

TEST(ZnmeshFile, HeaderForms) {
  // Versions up to 4096, including 0 and the old header, load with both frames; 4097 and above
  // fail and leave no frames. Tables that run to the end of the file also load.
  struct {
    const char* what;
    GoldenOptions opt;
    int loads;
    int frames;
  } cases[] = {
      {"version 4096", {4096, true}, 1, 2}, {"version 0", {0, true}, 1, 2},
      {"version 4097", {4097, true}, 0, 0}, {"version 0xFFFFFFFF", {0xFFFFFFFFll, true}, 0, 0},
      {"old header", {-1, true}, 1, 2},     {"tables end with the file", {4096, false}, 1, 2},
  };
  for (const auto& c : cases) {
    TempFile file("hdr", buildGolden(c.opt).bytes);
    DefMeshFile f;
    EXPECT_EQ(f.loadFile(file.c_str()), c.loads) << c.what;
    EXPECT_EQ(f.getNumFrames(), c.frames) << c.what;
    if (c.loads) {
      MeshVoxel* v = f.getVoxel(1, nullptr);
      EXPECT_EQ(v->getNumFaces(), 12) << c.what;
      f.releaseVoxel(v, nullptr);
    }
  }
  // Bad magics.
  for (const char* bad : {"znmesx", "zar", "ZNMESH", ""}) {
    std::string bytes = buildGolden().bytes;
    // Only the first strlen(bad) bytes are overwritten, so "zar" alters just the start of the
    // magic; the empty string instead truncates the file to nothing.
    std::memcpy(&bytes[0], bad, std::strlen(bad));
    if (!*bad) bytes.clear();
    TempFile file("magic", bytes);
    DefMeshFile f;
    EXPECT_EQ(f.loadFile(file.c_str()), 0) << bad;
  }
}

TEST(ZnmeshFile, SaveRoundTripIsByteExact) {
  // save writes one frame, every channel compressed, without a closing zero count.
  GoldenOptions o;
  o.allCompressed = true;
  ZnmeshBuilder want;
  // Builds the expected bytes: frame 0's two voxel blocks, compressed, then a single table with
  // their offsets, boxes and flags 0 and 2.
  const uint64_t a = want.block(voxelAChannels(o));
  const uint64_t b = want.block(voxelBChannels(o));
  want.beginTables();
  want.table({{a, {0, 0, 0, 1, 1, 0}, 0}, {b, {0, 0, 0, 7, 1, 3}, 2}});

  TempFile in("rt_in", buildGolden().bytes);
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(in.c_str()), 1);
  TempFile out("rt_out");
  ASSERT_EQ(f.saveToFile(out.c_str()), 1);
  EXPECT_EQ(out.read(), want.str());

  // And the written file reads back as the same voxels.
  DefMeshFile g;
  ASSERT_EQ(g.loadFile(out.c_str()), 1);
  // Only frame 0 was written, so the copy has one frame.
  EXPECT_EQ(g.getNumFrames(), 1);
  MeshVoxel* v = g.getVoxel(0, nullptr);
  EXPECT_EQ(intsOf(v->getChannel(9)), std::vector<int32_t>({42}));
  g.releaseVoxel(v, nullptr);
}

TEST(ZnmeshFile, MultiFrameWriterIsByteExact) {
  GoldenOptions o;
  o.allCompressed = true;
  // The expected bytes are the golden file with every channel compressed, both frames included.
  const Golden want = buildGolden(o);

  TempFile in("mf_in", buildGolden().bytes);
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(in.c_str()), 1);
  MemStream s;
  // Mode 0 opens the set for writing on s and writes the header. A table is already open, so
  // beginVoxelTable is called only before each frame after the first.
  VoxelTableSet* set = f.openVoxelTables(&s, 0);
  ASSERT_NE(set, nullptr);
  for (int frame = 0; frame < f.getNumFrames(); ++frame) {
    f.setCurrentFrame(static_cast<float>(frame));
    if (frame > 0) {
      ASSERT_EQ(f.beginVoxelTable(set), 1);
    }
    for (int i = 0; i < f.getNumVoxels(); ++i) {
      ZUtils::Box box;
      f.getVoxelBBox(box, i);
      MeshVoxel* v = f.getVoxel(i, nullptr);
      EXPECT_EQ(f.writeVoxel(v, box, f.getVoxelFlags(i), set), 1);
      // Saving marks every channel as compressed.
      for (int k = 0; k < v->numChannels; ++k) EXPECT_TRUE(v->channels[k].flags & 0x10);
      f.releaseVoxel(v, nullptr);
    }
  }
  ASSERT_EQ(f.finishWriting(set), 1);
  EXPECT_EQ(s.data, want.bytes);

  // The reader set sees both tables.
  VoxelTableSet* r = f.openVoxelTables(&s, 1);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->tables.count, 2);
  EXPECT_EQ(r->tables[0]->count, 2);
  EXPECT_EQ(r->tables[1]->count, 1);
  EXPECT_EQ((*r->tables[1])[0].offset, want.voxelC);
  EXPECT_EQ((*r->tables[1])[0].flags, 5u);
  EXPECT_EQ(s.tell(), static_cast<int64_t>(want.tables));
  delete r;
}

TEST(ZnmeshFile, WriterReportsEveryFailure) {
  // A stream that fills up after n bytes stands for a full disk.
  TempFile in("full_in", buildGolden().bytes);
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(in.c_str()), 1);
  MemStream all;
  ASSERT_EQ(f.save(&all), 1);
  const uint64_t size = all.data.size();
  // Each limit, from no room at all to one byte short, must make save report failure with 0.
  for (uint64_t limit : {uint64_t(0), uint64_t(5), uint64_t(20), size / 2, size - 40, size - 1}) {
    MemStream s;
    s.writeLimit = limit;
    EXPECT_EQ(f.save(&s), 0) << limit;
  }
  // Writes here ignore writeVoxel's result, so a limit hit during any voxel must still make
  // finishWriting return 0.
  for (uint64_t limit : {uint64_t(3), uint64_t(30), size / 2, size - 1}) {
    MemStream s;
    s.writeLimit = limit;
    VoxelTableSet* set = f.openVoxelTables(&s, 0);
    if (!set) continue;  // the header did not fit
    for (int i = 0; i < f.getNumVoxels(); ++i) {
      ZUtils::Box box;
      MeshVoxel* v = f.getVoxel(i, nullptr);
      f.writeVoxel(v, f.getVoxelBBox(box, i), 0, set);
      f.releaseVoxel(v, nullptr);
    }
    EXPECT_EQ(f.finishWriting(set), 0) << limit;
  }
  // A voxel with data missing cannot be written.
  MeshVoxel bad;
  ASSERT_TRUE(bad.allocChannels(1));
  bad.channels[0].init(12, 5, 0, 1, 1, 0);
  MemStream s;
  EXPECT_EQ(bad.save(&s), 0);
  // A path inside a missing directory cannot be opened, so saveToFile returns 0.
  EXPECT_EQ(f.saveToFile(ZARN_BINARY_DIR "/no/such/dir/x.znmesh"), 0);
}

TEST(ZnmeshFile, SetCurrentFrameTable) {
  // Three frames: the golden file's two plus one more table.
  ZnmeshBuilder b;
  const uint64_t a = b.block({{4, 1, 9, 0, 4, ints({1})}});
  b.beginTables();
  for (int i = 0; i < 3; ++i) b.table({{a, {0, 0, 0, 0, 0, 0}, 0}});
  TempFile file("frames", b.str());
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(file.c_str()), 1);
  ASSERT_EQ(f.getNumFrames(), 3);
  // Times wrap modulo the 3 frames: 4.25 lands on frame 1 with fraction 0.25, -0.25 on frame 2
  // with 0.75, -4.5 on frame 1 with 0.5, and -1e-9 rounds to frame 0 with no fraction.
  struct {
    float t;
    int frame;
    float fraction;
  } cases[] = {
      {4.25f, 1, 0.25f}, {2.0f, 2, 0.0f},  {0.0f, 0, 0.0f},     {-0.25f, 2, 0.75f},
      {-3.0f, 0, 0.0f},  {-4.5f, 1, 0.5f}, {2.999f, 2, 0.999f}, {-1e-9f, 0, 0.0f},
  };
  for (const auto& c : cases) {
    f.setCurrentFrame(c.t);
    EXPECT_EQ(f.getCurrentFrame(), c.frame) << c.t;
    EXPECT_NEAR(f.getFraction(), c.fraction, 1e-4f) << c.t;
  }
  f.setCurrentFrame(1.5f);
  f.setCurrentFrame(std::nanf(""));  // ignored
  EXPECT_EQ(f.getCurrentFrame(), 1);
}

TEST(ZnmeshFile, VelocityShiftByFraction) {
  struct {
    float t;
    float x0;
  } cases[] = {{0.5f, 1.0f}, {1e-7f, 0.0f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    // One frame, so the frame's fraction is t itself.
    ZnmeshBuilder b;
    const uint64_t a = b.block(voxelAChannels(GoldenOptions()));
    b.beginTables();
    b.table({{a, {0, 0, 0, 1, 1, 0}, 0}});
    TempFile file("vel", b.str());
    DefMeshFile f;
    ASSERT_EQ(f.loadFile(file.c_str()), 1);
    f.setCurrentFrame(c.t);
    MeshVoxel* v = f.getVoxel(0, nullptr);
    const std::vector<float> p = floatsOf(v->getChannel(0));
    ASSERT_EQ(p.size(), 9u);
    EXPECT_EQ(p[0], c.x0) << c.t;
    EXPECT_EQ(p[4], c.x0) << c.t;  // vertex 1 (1,0,0) moved by (0,2,0) x t
    f.releaseVoxel(v, nullptr);
  }
  // Short velocities are dropped instead of being read past their end.
  GoldenOptions o;
  // Two velocities for three vertices: channel 7 is dropped and positions stay unshifted even at
  // fraction 0.5.
  o.velocityCount = 2;
  ZnmeshBuilder b;
  const uint64_t a = b.block(voxelAChannels(o));
  b.beginTables();
  b.table({{a, {0, 0, 0, 1, 1, 0}, 0}});
  TempFile file("vel_short", b.str());
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(file.c_str()), 1);
  f.setCurrentFrame(0.5f);
  MeshVoxel* v = f.getVoxel(0, nullptr);
  EXPECT_EQ(v->getChannel(7), nullptr);
  EXPECT_EQ(floatsOf(v->getChannel(0))[0], 0.0f);
  f.releaseVoxel(v, nullptr);
}

TEST(ZnmeshFile, MemoryReportedOnFirstGetAndLastRelease) {
  TempFile file("mem", buildGolden().bytes);
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(file.c_str()), 1);
  uint64_t m1 = 1, m2 = 1, r1 = 1, r2 = 1;
  MeshVoxel* a = f.getVoxel(0, &m1);
  MeshVoxel* b = f.getVoxel(0, &m2);
  // A second get returns the same voxel and reports 0, since memory is reported only when the
  // voxel is first loaded.
  EXPECT_EQ(a, b);
  EXPECT_EQ(m1, a->getMemUsage());
  // The expected total is 1088, plus 24 for each of the 5 channels, plus this voxel's 100 data
  // bytes (36, 12, 12, 36 and 4).
  EXPECT_EQ(m1, 1088u + 5 * 24 + 36 + 12 + 12 + 36 + 4);
  EXPECT_EQ(m2, 0u);
  // The first release only drops one of two references, so nothing is freed or reported.
  f.releaseVoxel(a, &r1);
  EXPECT_EQ(r1, 0u);
  EXPECT_EQ(a->numChannels, 5);  // still in use
  // The last reference goes, so the channels are freed and the amount reported matches the first
  // get.
  f.releaseVoxelByIndex(0, &r2);
  EXPECT_EQ(r2, m1);
  EXPECT_EQ(a->numChannels, 0);
  // Out-of-range indices and unmatched releases are harmless.
  uint64_t z = 9;
  f.releaseVoxelByIndex(0, &z);
  EXPECT_EQ(z, 0u);
  f.releaseVoxelByIndex(-1, &z);
  f.releaseVoxelByIndex(2, &z);
  EXPECT_EQ(f.getVoxelEx(2, &z, 0), nullptr);
  EXPECT_EQ(f.getVoxelEx(-1, &z, 0), nullptr);
  EXPECT_EQ(f.getVoxelFlags(-1), 0u);
  MeshVoxel stranger;
  f.releaseVoxel(&stranger, &z);
  f.releaseVoxel(nullptr, &z);
  EXPECT_EQ(z, 0u);
  // The load parameter is stored in the voxel.
  MeshVoxel* p = f.getVoxelEx(1, nullptr, 0xABCD);
  EXPECT_EQ(p->loadParam, 0xABCDu);
  f.releaseVoxel(p, nullptr);
}

TEST(ZnmeshFile, ReleaseAfterFrameChangeFindsTheVoxelsOwnRecord) {
  TempFile file("own", buildGolden().bytes);
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(file.c_str()), 1);
  MeshVoxel* a = f.getVoxel(0, nullptr);
  // Frame 1 also has a voxel at index 0, so a lookup by the current frame and index would reach
  // the wrong record.
  f.setCurrentFrame(1);
  uint64_t freed = 0;
  f.releaseVoxel(a, &freed);  // frame 0's voxel 0, not frame 1's
  EXPECT_GT(freed, 0u);
  EXPECT_EQ(a->numChannels, 0);
}

TEST(ZnmeshFile, PreviewFaceMask) {
  TempFile file("mask", buildGolden().bytes);
  // Mask bit i, least significant first within each byte, keeps triangle i of voxel 1: 0x05 0x09
  // sets bits 0, 2, 8 and 11. A bit count below the 12 triangles, or a negative one, disables the
  // mask. Bytes too short for the bit count read as clear bits.
  struct {
    const char* what;
    int32_t bits;
    std::vector<unsigned char> bytes;
    std::vector<int> kept;  // material ids (100 + triangle) left
  } cases[] = {
      {"no mask", 0, {}, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
      {"10 bits for 12 triangles", 10, {0x01, 0x00}, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
      {"12 bits, 4 set", 12, {0x05, 0x09}, {100, 102, 108, 111}},
      {"12 bits in one byte: the rest reads as clear", 12, {0x81}, {100, 107}},
      {"negative bit count", -3, {0xFF}, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111}},
  };
  for (const auto& c : cases) {
    DefMeshFile f;
    ASSERT_EQ(f.loadFile(file.c_str()), 1);
    std::vector<unsigned char> bytes = c.bytes;
    // An empty byte list is passed as a null pointer with size 0.
    f.setPreviewMeshMask(BitArray(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()), c.bits));
    bytes.assign(bytes.size(), 0);  // the file keeps its own copy
    MeshVoxel* v = f.getVoxel(1, nullptr);
    expectConsistent(*v, c.what);
    const std::vector<int32_t> info = intsOf(v->getChannel(6));
    std::vector<int> mats;
    // Face info holds three ints per face; the third of each is the material id.
    for (size_t i = 2; i < info.size(); i += 3) mats.push_back(info[i]);
    EXPECT_EQ(mats, c.kept) << c.what;
    EXPECT_EQ(v->getNumFaces(), static_cast<int>(c.kept.size())) << c.what;
    // Triangle t is (t, t+1, t+3) mod 8: the kept ones moved to the front.
    if (!c.kept.empty()) {
      const int t = c.kept.back() - 100;
      const std::vector<int32_t> tri = intsOf(v->getChannel(1));
      EXPECT_EQ(tri[3 * (c.kept.size() - 1) + 2], (t + 3) % 8) << c.what;
    }
    f.releaseVoxel(v, nullptr);
  }
}

TEST(ZnmeshFile, HairAndParticleFilters) {
  // Hair: strands of 2, 1 and 3 vertices; keep the first and the last.
  MeshVoxel v;
  ASSERT_TRUE(v.allocChannels(3));
  float hv[18];
  for (int i = 0; i < 18; ++i) hv[i] = float(i / 3);
  int32_t counts[3] = {2, 1, 3};
  float pp[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  // Channel 14 holds six hair vertices, with every coordinate of vertex k equal to k. Channel 15
  // holds the strand counts and channel 30 three particle positions.
  v.channels[0].init(12, 6, 14, 15, 1, 0);
  v.channels[0].data = hv;
  v.channels[1].init(4, 3, 15, 0, 0x1000, 0);
  v.channels[1].data = counts;
  v.channels[2].init(12, 3, 30, 0, 0x2000, 0);
  v.channels[2].data = pp;
  // Bits 0 and 2 are set: keep strands 0 and 2, and later particles 0 and 2.
  unsigned char m = 0x5;
  filterPreviewHair(v, BitArray(&m, 1, 3));
  EXPECT_EQ(v.getChannel(15)->count, 2u);
  EXPECT_EQ(v.getChannel(14)->count, 5u);
  // Strand counts are compacted in place, so the third strand's count now sits at index 1.
  EXPECT_EQ(counts[1], 3);
  EXPECT_EQ(hv[3 * 2], 3.0f);                     // vertex 3 (first of the third strand) moved to place 2
  filterPreviewParticles(v, BitArray(&m, 1, 2));  // 2 bits for 3 particles: nothing
  EXPECT_EQ(v.getChannel(30)->count, 3u);
  filterPreviewParticles(v, BitArray(&m, 1, 3));
  EXPECT_EQ(v.getChannel(30)->count, 2u);
  // Particle 2, with coordinates 2, moved into slot 1 after particle 1 was dropped.
  EXPECT_EQ(pp[3], 2.0f);

  // Strand counts that claim more vertices than there are stop the walk.
  int32_t liar[2] = {1, 1000};
  v.channels[1].data = liar;
  v.channels[1].count = 2;
  v.channels[0].count = 5;
  unsigned char all = 0x3;
  // Strand 0 takes vertex 0; strand 1 claims 1000 of the 4 left, so the walk stops with only
  // strand 0 kept.
  filterPreviewHair(v, BitArray(&all, 1, 2));
  EXPECT_EQ(v.getChannel(15)->count, 1u);
  EXPECT_EQ(v.getChannel(14)->count, 1u);
  // Detaches the stack arrays from v before it goes out of scope.
  v.setChannels(nullptr, 0);
}

TEST(ZnmeshFile, ExchangeParamsReadsTheTimeOffset) {
  TempFile with("tx", buildGolden().bytes);
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(with.c_str()), 1);
  float offset = -1;
  MeshFileParams p;
  f.exchangeParams(p);  // no pointer: nothing
  p.timeOffset = &offset;
  f.exchangeParams(p);
  // The offset comes from voxel 1 of frame 0, the voxel flagged 2.
  EXPECT_EQ(offset, 2.5f);
  uint64_t freed = 0;
  f.releaseVoxelByIndex(1, &freed);
  EXPECT_EQ(freed, 0u);  // exchangeParams released its voxel

  // Frame 1 has no preview voxel; voxel 0 of frame 0 has no channel 45.
  offset = -1;
  f.setCurrentFrame(1);
  f.exchangeParams(p);
  EXPECT_EQ(offset, -1.0f);
  ZnmeshBuilder b;
  const uint64_t a = b.block({{4, 1, 9, 0, 4, ints({1})}});
  b.beginTables();
  b.table({{a, {0, 0, 0, 0, 0, 0}, 2}});
  TempFile without("tx0", b.str());
  DefMeshFile g;
  ASSERT_EQ(g.loadFile(without.c_str()), 1);
  // This file's only voxel has flags 2 but no channel 45, so the offset keeps its -1.
  g.exchangeParams(p);
  EXPECT_EQ(offset, -1.0f);
}

TEST(ZnmeshFile, VisibilityMaskAndDistances) {
  TempFile file("vis", buildGolden().bytes);
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(file.c_str()), 1);
  unsigned char one = 0x1;
  f.setVisibilityMask(BitArray(&one, 1, 1));  // shorter than the voxel count
  EXPECT_EQ(f.getVoxelFlags(0), 0u);
  f.setVisibilityMask(BitArray(&one, 0, 8));  // bits without bytes
  EXPECT_EQ(f.getVoxelFlags(0), 0u);
  // A two-bit mask covers both voxels. Voxel 0's bit is set and its flags stay 0; voxel 1's bit is
  // clear, so 0x80000000 is added to its flags of 2.
  f.setVisibilityMask(BitArray(&one, 1, 2));
  EXPECT_EQ(f.getVoxelFlags(0), 0u);
  EXPECT_EQ(f.getVoxelFlags(1), 0x80000002u);

  struct Eval : DistanceEvaluator {
    float value = 0;
    // The distance is value plus the point's x, so the result shows both the value used and the
    // point passed.
    float getDistance(const ZUtils::Vector& p) override { return value + p.x; }
  } e;
  e.value = 5;
  f.updateVoxelDistances(&e);
  e.value = 3;
  f.updateVoxelDistances(&e);
  MeshVoxel* v = f.getVoxel(0, nullptr);
  EXPECT_EQ(v->distance, 3.5f);  // centre x of voxel 0 is 0.5
  f.releaseVoxel(v, nullptr);
  e.value = 8;
  f.updateVoxelDistances(&e);
  EXPECT_EQ(f.getVoxel(0, nullptr)->distance, 3.5f);
  f.releaseVoxelByIndex(0, nullptr);
}

TEST(ZnmeshFile, CloseAndReload) {
  TempFile file("close", buildGolden().bytes);
  DefMeshFile f;
  ASSERT_EQ(f.loadFile(file.c_str()), 1);
  f.getVoxel(0, nullptr);  // still held: close frees it anyway
  f.close();
  EXPECT_EQ(f.getNumFrames(), 0);
  EXPECT_EQ(f.getNumVoxels(), 0);
  ASSERT_EQ(f.loadFile(file.c_str()), 1);
  EXPECT_EQ(f.getNumFrames(), 2);
  ASSERT_EQ(f.loadFile(file.c_str()), 1);  // loading again replaces the tables
  EXPECT_EQ(f.getNumFrames(), 2);
}

TEST(ZnmeshFile, IndicesOutsideTheFrameAndFilesWithoutFrames) {
  TempFile file("range", buildGolden().bytes);
  DefMeshFile loaded;
  ASSERT_EQ(loaded.loadFile(file.c_str()), 1);
  DefMeshFile empty;
  struct {
    const char* what;
    DefMeshFile* f;
    int index;
  } cases[] = {{"loaded, -1", &loaded, -1},
               {"loaded, one past the end", &loaded, 2},
               {"loaded, INT32_MIN", &loaded, INT32_MIN},
               {"nothing loaded, 0", &empty, 0},
               {"nothing loaded, -1", &empty, -1}};
  for (const auto& c : cases) {
    ZUtils::Box box;
    box.pmin = ZUtils::Vector(1, 2, 3);
    box.pmax = ZUtils::Vector(4, 5, 6);
    c.f->getVoxelBBox(box, c.index);
    // An empty box has pmin above pmax; the preset values show that the box was overwritten.
    EXPECT_GT(box.pmin.x, box.pmax.x) << c.what << ": the empty box";
    EXPECT_EQ(c.f->getVoxelFlags(c.index), 0u) << c.what;
    uint64_t mem = 7;
    EXPECT_EQ(c.f->getVoxelEx(c.index, &mem, 0), nullptr) << c.what;
    EXPECT_EQ(c.f->getVoxel(c.index, nullptr), nullptr) << c.what;
    // Releases at invalid indices set the reported memory to 0.
    c.f->releaseVoxelByIndex(c.index, &mem);
    EXPECT_EQ(mem, 0u) << c.what;
  }
  // Without frames a frame change does nothing.
  for (float t : {0.0f, 3.5f, -2.0f}) {
    empty.setCurrentFrame(t);
    EXPECT_EQ(empty.getCurrentFrame(), 0) << t;
    EXPECT_EQ(empty.getNumVoxels(), 0) << t;
  }
}
