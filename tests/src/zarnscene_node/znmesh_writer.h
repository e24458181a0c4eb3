#pragma once
// Writes znmesh files for the tests through the mesh-file library's writer:
// frames of voxels, each a vertex and a triangle channel.

#include <cstring>
#include <string>
#include <vector>

#include "base/math/box.h"
#include "base/math/vector.h"
#include "base/streams/pfile_stream.h"
#include "meshfile/def_mesh_file.h"
#include "meshfile/mesh_voxel.h"

namespace scenehost {

struct VoxelGeometry {
  std::vector<ZUtils::Vector> vertices;
  std::vector<int> triangles;  // three indices each
};

// A strip of separate triangles: triangle i has its corners at x = i + x0.
inline VoxelGeometry stripVoxel(int triangles, float x0 = 0) {
  VoxelGeometry g;
  for (int i = 0; i < triangles; ++i) {
    for (int c = 0; c < 3; ++c) {
      g.vertices.push_back(ZUtils::Vector(x0 + static_cast<float>(i), static_cast<float>(c), 0.0f));
      g.triangles.push_back(3 * i + c);
    }
  }
  return g;
}

// Writes one voxel table per frame (at least one); true when the file was written.
inline bool writeZnmeshFrames(const std::string& path, const std::vector<std::vector<VoxelGeometry>>& frames) {
  PFileStream stream;
  if (stream.openForWrite(path.c_str(), 0) != 0) return false;
  DefMeshFile writer;
  VoxelTableSet* set = writer.openVoxelTables(&stream, 0);
  if (!set) return false;
  for (size_t f = 0; f < frames.size(); ++f) {
    if (f > 0 && !writer.beginVoxelTable(set)) {
      writer.finishWriting(set);
      return false;
    }
    for (const VoxelGeometry& g : frames[f]) {
      MeshVoxel v;
      if (!v.allocChannels(2)) return false;
      v.channels[0].init(12, static_cast<uint32_t>(g.vertices.size()), MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX, 1);
      v.channels[1].init(12, static_cast<uint32_t>(g.triangles.size() / 3), MCH_FACES, MCH_VERTICES, MCF_INDEX_LIST, 1);
      if (!g.vertices.empty()) std::memcpy(v.channels[0].data, g.vertices.data(), 12 * g.vertices.size());
      if (!g.triangles.empty()) std::memcpy(v.channels[1].data, g.triangles.data(), 4 * g.triangles.size());
      ZUtils::Box box(ZUtils::Vector(-1, -1, -1), ZUtils::Vector(1, 1, 1));
      if (!writer.writeVoxel(&v, box, 0, set)) {
        writer.finishWriting(set);
        return false;
      }
    }
  }
  const bool ok = writer.finishWriting(set) == 1;
  return stream.close() == 0 && ok;
}

// One frame of voxels.
inline bool writeZnmesh(const std::string& path, const std::vector<VoxelGeometry>& voxels) {
  return writeZnmeshFrames(path, {voxels});
}

}  // namespace scenehost
