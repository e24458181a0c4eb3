// The znmesh file is outside input: whatever its bytes, loading either fails
// or hands out voxels whose channels are consistent.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "consistency.h"
#include "golden_file.h"
#include "meshfile/def_mesh_file.h"
#include "meshfile/mesh_voxel.h"
#include "test_streams.h"

using namespace zntest;

namespace {

// Loads the bytes and reads every voxel of every frame. Returns the load
// result; voxelA receives the ids of voxel 0 of frame 0 that hold data.
int loadAll(const std::string& bytes, const char* what, std::set<int>* voxelA = nullptr) {
  // loadFile takes a path, so the bytes are written to a temporary file first.
  TempFile file("bad", bytes);
  DefMeshFile f;
  const int ok = f.loadFile(file.c_str());
  // A zero result means the load failed. In that case nothing else is checked except that the file
  // object holds nothing.
  if (!ok) {
    // A failed load keeps nothing of what it read before it failed.
    EXPECT_EQ(f.getNumFrames(), 0) << what;
    EXPECT_EQ(f.getNumVoxels(), 0) << what;
    // After a failed load, even voxel 0 must come back as null.
    EXPECT_EQ(f.getVoxel(0, nullptr), nullptr) << what;
    return 0;
  }
  for (int frame = 0; frame < f.getNumFrames(); ++frame) {
    // Frames are selected by whole-number values, so each stored frame gets its own pass over
    // every voxel.
    f.setCurrentFrame(static_cast<float>(frame));
    for (int i = 0; i < f.getNumVoxels(); ++i) {
      MeshVoxel* v = f.getVoxel(i, nullptr);
      // A null voxel inside the reported count is recorded as a failure. The loop still goes on,
      // so later voxels are checked too.
      if (!v) {
        ADD_FAILURE() << what << ": no voxel " << i;
        continue;
      }
      expectConsistent(*v, what);
      // Only frame 0, voxel 0 is recorded, and only channels with a nonzero count. A channel that
      // corruption dropped or emptied is therefore missing from the set.
      if (frame == 0 && i == 0 && voxelA) {
        for (int k = 0; k < v->numChannels; ++k)
          if (v->channels[k].count > 0) voxelA->insert(v->channels[k].id);
      }
      // Each voxel is handed back before the next one is requested.
      f.releaseVoxel(v, nullptr);
    }
  }
  return ok;
}

// Writes v little-endian over four existing bytes. For example, 0x01020304 at offset 0 becomes
// bytes 04 03 02 01. at + 3 must lie inside s, because operator[] does no bounds check.
void putU32(std::string& s, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
// Low 32 bits first, then high, which gives an 8-byte little-endian value.
void putU64(std::string& s, uint64_t at, uint64_t v) {
  putU32(s, at, static_cast<uint32_t>(v));
  putU32(s, at + 4, static_cast<uint32_t>(v >> 32));
}
uint32_t getU32(const std::string& s, uint64_t at) {
  uint32_t v = 0;
  // The unsigned char cast stops bytes of 0x80 or more from sign-extending into the upper bits.
  // Bytes 04 03 02 01 read back as 0x01020304.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

}  // namespace

TEST(ZnmeshMalformed, TruncatedAtEveryOffset) {
  const Golden g = buildGolden();
  // The first table is a 4-byte count followed by two 36-byte entries, and the second is a count
  // followed by one entry. With tables at 500, table1End is 576 and table2End is 616.
  const uint64_t table1End = g.tables + 4 + 2 * 36;
  const uint64_t table2End = table1End + 4 + 36;
  // Every prefix is tried, from the empty file up to one byte short of the whole file.
  for (uint64_t len = 0; len < g.bytes.size(); ++len) {
    const std::string what = "length " + std::to_string(len);
    const int ok = loadAll(g.bytes.substr(0, len), what.c_str());
    // The tables come last: a load works exactly when every table it found is whole.
    const bool expected = (len >= table1End && len < table1End + 4) || len >= table2End;
    EXPECT_EQ(ok, expected ? 1 : 0) << what;
  }
}

TEST(ZnmeshMalformed, BlocksTruncatedAtEveryOffset) {
  // The blocks alone, read straight from a stream that ends early.
  const Golden g = buildGolden();
  // Only prefixes that end before the tables, that is, somewhere inside the voxel blocks.
  for (uint64_t len = 0; len < g.tables; ++len) {
    for (uint64_t at : {g.voxelA, g.voxelB, g.voxelC}) {
      // A block that starts beyond the cut is skipped. One that starts exactly at the cut is kept,
      // so a read with zero bytes left is tested too.
      if (at > len) continue;
      MemStream s(g.bytes.substr(0, len));
      s.seekSet(static_cast<int64_t>(at));
      MeshVoxel v;
      // The result of load is not checked. Whatever it returns, the voxel must still be
      // consistent.
      v.load(&s, 0.5f);
      expectConsistent(v, ("block length " + std::to_string(len)).c_str());
    }
    // The table reader on the same bytes.
    MemStream s(g.bytes.substr(0, len));
    DefMeshFile f;
    // delete on a null pointer does nothing, so this line covers both a failed and a successful
    // open of the tables.
    delete f.openVoxelTables(&s, 1);
  }
}

TEST(ZnmeshMalformed, CorruptFieldsTable) {
  const Golden g = buildGolden();
  const uint64_t a = g.voxelA;
  // A voxel block starts with a 4-byte channel count K, followed by one 16-byte header per
  // channel.
  const uint64_t hdr = a + 4;  // channel headers of voxel 0: 0, 1, 6, 7, 9
  // After the five headers, each channel's data is a 4-byte compressed size followed by its
  // stream.
  const uint64_t data = hdr + 5 * 16;
  const uint64_t s0 = getU32(g.bytes, data);  // compressed size of channel 0
  const uint64_t ch1 = data + 4 + s0;         // compressed size of channel 1, then its stream

  // These builds store channel 7 and channel 6 with fewer entries than the golden file has. Only
  // that channel is then expected to drop out of voxel 0.
  GoldenOptions shortVel;
  shortVel.velocityCount = 2;
  GoldenOptions noInfo;
  noInfo.faceInfoCount = 0;

  struct Case {
    const char* what;
    std::string bytes;
    int loads;
    std::set<int> voxelA;
  };
  // Each case is a copy of the golden bytes with one edit applied, so any change in outcome comes
  // from that edit.
  auto patched = [&](auto fn) {
    std::string b = g.bytes;
    fn(b);
    return b;
  };
  // A bad table count or table offset must make the whole load fail. Damage inside voxel 0 must
  // still load, and it changes only which of voxel 0's channels keep data.
  const Case cases[] = {
      {"intact", g.bytes, 1, {0, 1, 6, 7, 9}},
      {"K = 0xFFFFFFFF", patched([&](std::string& b) { putU32(b, a, 0xFFFFFFFFu); }), 1, {}},
      {"K x 20 above what is left", patched([&](std::string& b) { putU32(b, a, 1000); }), 1, {}},
      {"N = 0xFFFFFFFF", patched([&](std::string& b) { putU32(b, g.tables, 0xFFFFFFFFu); }), 0, {}},
      {"second N = 0xFFFFFFFF", patched([&](std::string& b) { putU32(b, g.tables + 4 + 72, 0xFFFFFFFFu); }), 0, {}},
      {"table offset past the end", patched([&](std::string& b) { putU64(b, 11, b.size() + 8); }), 0, {}},
      {"table offset at the last 2 bytes", patched([&](std::string& b) { putU64(b, 11, b.size() - 2); }), 0, {}},
      {"element size 0xFFFFFFFF", patched([&](std::string& b) { putU32(b, hdr, 0xFFFFFFFFu); }), 1, {9}},
      {"count 0xFFFFFFFF", patched([&](std::string& b) { putU32(b, hdr + 4, 0xFFFFFFFFu); }), 1, {9}},
      {"raw count 0xFFFFFFFF",
       patched([&](std::string& b) { putU32(b, hdr + 3 * 16 + 4, 0xFFFFFFFFu); }),
       1,
       {0, 1, 6}},
      {"S = 0xFFFFFFFF", patched([&](std::string& b) { putU32(b, data, 0xFFFFFFFFu); }), 1, {}},
      {"S = 0", patched([&](std::string& b) { putU32(b, data, 0); }), 1, {}},
      {"block offset past the end", patched([&](std::string& b) { putU64(b, g.tables + 4, b.size() + 100); }), 1, {}},
      {"block offset in the last 2 bytes",
       patched([&](std::string& b) { putU64(b, g.tables + 4, b.size() - 2); }),
       1,
       {}},
      {"element size 4 on channel 0",
       patched([&](std::string& b) {
         // Size and count are rewritten together, so channel 0 gets 9 elements of 4 bytes. Voxel 0
         // then keeps only channel 9, as with the other channel 0 header damage.
         putU32(b, hdr, 4);
         putU32(b, hdr + 4, 9);
       }),
       1,
       {9}},
      {"corrupt zlib",
       patched([&](std::string& b) {
         // The first two bytes of channel 1's stream, the zlib header, stay intact. The six bytes
         // after them are overwritten, which breaks the deflate data itself.
         for (int i = 2; i < 8; ++i) b[ch1 + 4 + i] = static_cast<char>(0xA5);
       }),
       1,
       {0, 7, 9}},
      {"inflates short", patched([&](std::string& b) { putU32(b, hdr + 16 + 4, 2); }), 1, {0, 7, 9}},
      {"index past the vertices", patched([&](std::string& b) { putU32(b, hdr + 4, 2); }), 1, {9}},
      {"short channel 7", buildGolden(shortVel).bytes, 1, {0, 1, 6, 9}},
      {"short channel 6", buildGolden(noInfo).bytes, 1, {0, 1, 7, 9}},
  };
  for (const Case& c : cases) {
    std::set<int> ids;
    EXPECT_EQ(loadAll(c.bytes, c.what, &ids), c.loads) << c.what;
    // The ids are compared only when a load is expected, because a failed load yields no voxels.
    if (c.loads) {
      EXPECT_EQ(ids, c.voxelA) << c.what;
    }
  }
}

TEST(ZnmeshMalformed, DetailLevelSelection) {
  // Channel 10 with three levels, full-mesh channels, per-level channels
  // 100+L, 200+L, map channels 1000/1001 with triangles 2000/2001, and the
  // per-level map channels 3000 + 2L + k.
  auto build = [](std::initializer_list<float> thresholds, bool withVertices) {
    Bytes lv;
    // Each level record is seven floats, 28 bytes, with its threshold first. That matches the
    // element size 28 given to channel 10.
    for (float t : thresholds) lv.f32(t).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0);
    std::vector<Channel> ch;
    const uint32_t n = static_cast<uint32_t>(thresholds.size());
    ch.push_back({28, n, 10, 0, 0x14, lv.str()});
    if (withVertices) {
      ch.push_back({12, 3, 0, 1, 0x11, floats({0, 0, 0, 1, 0, 0, 0, 1, 0})});
      ch.push_back({12, 1, 1, 0, 0x12, ints({0, 1, 2})});
    }
    for (uint16_t l = 0; l < 3; ++l) {
      ch.push_back({4, 1, uint16_t(100 + l), 0, 0x14, ints({100 + l})});
      ch.push_back({4, 1, uint16_t(200 + l), 0, 0, ints({200 + l})});
      // A single element of 13 bytes. The shared buffer rounds it up to 16, which is checked
      // below.
      ch.push_back({13, 1, uint16_t(3000 + 2 * l), 0, 0, std::string(13, char('a' + l))});  // 13 bytes: padded to 16
      ch.push_back({4, 1, uint16_t(3001 + 2 * l), 0, 0x10, ints({3001 + 2 * l})});
    }
    ch.push_back({12, 3, 1000, 2000, 1, floats({0, 0, 0, 1, 1, 1, 2, 2, 2})});
    ch.push_back({12, 3, 1001, 2001, 1, floats({0, 0, 0, 1, 1, 1, 2, 2, 2})});
    ch.push_back({12, 1, 2000, 0, 2, ints({0, 1, 2})});
    ZnmeshBuilder b;
    b.block(ch);
    // Skips the 19 bytes the builder writes before the block, so the stream starts at the first
    // channel.
    return b.str().substr(19);  // the block alone
  };
  // When a level is used, only that level's 100+L, 200+L and 3000+2L pair are read, plus map
  // channel 1001. At distance 1 with a first threshold of 8, no level is used and every channel is
  // read.
  struct {
    const char* what;
    std::string block;
    float distance;
    int level;
    int used;
    std::set<int> read;
  } cases[] = {
      {"first threshold far away: full mesh",
       build({8, 16, 32}, true),
       1,
       -1,
       0,
       {0, 1, 10, 100, 101, 102, 200, 201, 202, 3000, 3001, 3002, 3003, 3004, 3005, 1000, 1001, 2000}},
      {"distance 3 picks level 1", build({2, 4, 8}, true), 3, 1, 1, {101, 201, 3002, 3003, 1001}},
      {"distance 100 picks the last level", build({2, 4, 8}, true), 100, 2, 1, {102, 202, 3004, 3005, 1001}},
      {"no vertices and level -1 read level 0", build({8, 16, 32}, false), 1, 0, 1, {100, 200, 3000, 3001, 1001}},
  };
  for (const auto& c : cases) {
    MemStream s(c.block);
    MeshVoxel v;
    v.distance = c.distance;
    // The 0.0f argument stays fixed across cases, so only distance changes what is selected.
    ASSERT_EQ(v.load(&s, 0.0f), 1) << c.what;
    EXPECT_EQ(v.level, c.level) << c.what;
    EXPECT_EQ(v.levelUsed, c.used) << c.what;
    EXPECT_EQ(v.levelCount, 3) << c.what;
    std::set<int> read;
    for (int i = 0; i < v.numChannels; ++i)
      if (v.channels[i].count > 0 && v.channels[i].data) read.insert(v.channels[i].id);
    EXPECT_EQ(read, c.read) << c.what;
    expectConsistent(v, c.what);
    if (c.used) {
      ASSERT_NE(v.pointData, nullptr);
      // With a level in use, the voxel's point data must report two map channels.
      EXPECT_EQ(v.pointData->mapChannelCount, 2);
    }
    // A 13-byte part takes 16 bytes of the shared buffer.
    const MeshChannel* small = v.getChannel(3000 + 2 * (c.level < 0 ? 0 : c.level));
    const MeshChannel* next = v.getChannel(3001 + 2 * (c.level < 0 ? 0 : c.level));
    if (small && next && small->data && next->data) {
      // The two channels lie next to each other in one buffer, so a 13-byte first part puts the
      // next one 16 bytes further on.
      EXPECT_EQ(static_cast<char*>(next->data) - static_cast<char*>(small->data), 16);
    }
  }
}

TEST(ZnmeshMalformed, RepeatedDetailLevelChannel) {
  // Two channel-10 records of different lengths: each must be filled from its
  // own stored bytes. The last one's first threshold lies far away, so no
  // level is used and both are read with the full mesh.
  Bytes big, small;
  // 100 records whose thresholds are 1000 to 1099, each 28 bytes, 2800 in all. The single small
  // record has threshold 64.
  for (int i = 0; i < 100; ++i) big.f32(1000.0f + i).f32(0).f32(0).f32(0).f32(0).f32(0).f32(i);
  small.f32(64.0f).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
  struct {
    const char* what;
    std::vector<Channel> channels;
  } cases[] = {
      {"longer record first", {{28, 100, 10, 0, 0, big.str()}, {28, 1, 10, 0, 0x10, small.str()}}},
      {"shorter record first", {{28, 1, 10, 0, 0, small.str()}, {28, 100, 10, 0, 0x10, big.str()}}},
  };
  for (auto& c : cases) {
    // Vertex and triangle channels go after both records, so a full mesh is present whichever
    // record comes first.
    c.channels.push_back({12, 3, 0, 1, 0, floats({0, 0, 0, 1, 0, 0, 0, 1, 0})});
    c.channels.push_back({12, 1, 1, 0, 0, ints({0, 1, 2})});
    ZnmeshBuilder b;
    b.block(c.channels);
    MemStream s(b.str().substr(19));
    MeshVoxel v;
    // Distance 1 is below both 64 and 1000, so whichever record comes last selects no level.
    v.distance = 1.0f;
    ASSERT_EQ(v.load(&s, 0.0f), 1) << c.what;
    EXPECT_EQ(v.levelUsed, 0) << c.what;
    expectConsistent(v, c.what);
    int seen = 0;
    for (int i = 0; i < v.numChannels; ++i) {
      const MeshChannel& ch = v.channels[i];
      if (ch.id != 10 || !ch.data) continue;
      // The two records are told apart by their count: 100 is the big one and 1 is the small one.
      const std::string& want = ch.count == 100 ? big.str() : small.str();
      // Each record must hold exactly its own bytes, 2800 or 28. A record sized or filled from the
      // other one fails here.
      ASSERT_EQ(ch.dataSize(), want.size()) << c.what;
      EXPECT_EQ(std::memcmp(ch.data, want.data(), want.size()), 0) << c.what << ": record of " << ch.count;
      ++seen;
    }
    // Both records must come back with data, not just one of them.
    EXPECT_EQ(seen, 2) << c.what;
  }
}
