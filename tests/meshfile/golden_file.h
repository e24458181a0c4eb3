#pragma once
// The reference znmesh file of the tests, built byte by byte:
//
//   frame 0, voxel 0 (flags 0): vertices (compressed), one triangle
//     (compressed), face info, velocities and object id 42 (raw)
//   frame 0, voxel 1 (flags 2, preview): 8 vertices and 12 triangles
//     (compressed), 12 face-info records, time offset 2.5, a 10-byte blob
//   frame 1, voxel 0 (flags 5): one vertex (raw) and a user text (compressed)
//   tables of both frames, ended by a zero count or by the end of the file

#include <string>
#include <vector>

#include "znmesh_builder.h"

namespace zntest {

struct GoldenOptions {
  int64_t version = 4096;  // < 0: old header
  bool endMark = true;
  uint32_t velocityCount = 3;  // vectors in channel 7 of voxel 0
  uint32_t faceInfoCount = 1;  // records in channel 6 of voxel 0
  bool allCompressed = false;  // every channel compressed (the writer's form)
};

struct Golden {
  std::string bytes;
  uint64_t voxelA = 0, voxelB = 0, voxelC = 0;  // block offsets
  uint64_t tables = 0;                          // offset of the first table
};

inline std::vector<Channel> voxelAChannels(const GoldenOptions& o) {
  const uint32_t z = 0x10;
  const uint32_t r = o.allCompressed ? 0x10 : 0;
  std::string vel;
  const float v[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
  vel.assign(reinterpret_cast<const char*>(v), 12 * (o.velocityCount < 3 ? o.velocityCount : 3));
  std::string info = ints({0, 7, 3});
  info.resize(12 * (o.faceInfoCount < 1 ? o.faceInfoCount : 1));
  return {
      {12, 3, 0, 1, 0x1 | z, floats({0, 0, 0, 1, 0, 0, 0, 1, 0})},
      {12, 1, 1, 0, 0x2 | z, ints({0, 1, 2})},
      {12, o.faceInfoCount, 6, 0, 0x8 | r, info},
      {12, o.velocityCount, 7, 1, 0x1 | r, vel},
      {4, 1, 9, 0, 0x4 | r, ints({42})},
  };
}

inline std::vector<Channel> voxelBChannels(const GoldenOptions& o) {
  const uint32_t r = o.allCompressed ? 0x10 : 0;
  Bytes verts, tris, info;
  for (int i = 0; i < 8; ++i) verts.f32(float(i)).f32(float(i % 2)).f32(float(i / 2));
  for (int t = 0; t < 12; ++t) tris.i32(t % 8).i32((t + 1) % 8).i32((t + 3) % 8);
  for (int t = 0; t < 12; ++t) info.u32(0).u32(7).u32(100 + t);
  return {
      {12, 8, 0, 1, 0x11, verts.str()},   {12, 12, 1, 0, 0x12, tris.str()},       {12, 12, 6, 0, 0x8 | r, info.str()},
      {10, 1, 12, 0, 0x14, "preview!!!"}, {4, 1, 45, 0, 0x4 | r, floats({2.5f})},
  };
}

inline std::vector<Channel> voxelCChannels(const GoldenOptions& o) {
  const uint32_t r = o.allCompressed ? 0x10 : 0;
  return {
      {12, 1, 0, 1, 0x1 | r, floats({5, 6, 7})},
      {6, 1, 13, 0, 0x14, std::string("a=1;b", 6)},
  };
}

inline Golden buildGolden(const GoldenOptions& o = GoldenOptions()) {
  ZnmeshBuilder b(o.version);
  Golden g;
  g.voxelA = b.block(voxelAChannels(o));
  g.voxelB = b.block(voxelBChannels(o));
  g.voxelC = b.block(voxelCChannels(o));
  g.tables = b.str().size();
  b.beginTables();
  b.table({{g.voxelA, {0, 0, 0, 1, 1, 0}, 0}, {g.voxelB, {0, 0, 0, 7, 1, 3}, 2}});
  b.table({{g.voxelC, {5, 6, 7, 5, 6, 7}, 5}});
  if (o.endMark) b.endMark();
  g.bytes = b.str();
  return g;
}

}  // namespace zntest
