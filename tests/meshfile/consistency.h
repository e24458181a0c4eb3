/*
 * Provides expectConsistent, which checks a voxel whatever file it came from. Each non-empty
 * channel must have data and, where its id requires one, the right element size, and every data
 * byte is read. Face indices must fall below the vertex count, and face info and velocities must
 * be empty or match the face and vertex counts.
 */
#pragma once
// What every voxel handed out must satisfy, whatever the file held.

#include <gtest/gtest.h>

#include <cstring>

#include "meshfile/mesh_voxel.h"

namespace zntest {

inline void expectConsistent(const MeshVoxel& v, const char* what) {
  for (int i = 0; i < v.numChannels; ++i) {
    const MeshChannel& c = v.channels[i];
    if (c.count > 0) {
      EXPECT_NE(c.data, nullptr) << what << ": channel " << c.id;
    }
    // A required size of 0 skips the element-size check.
    const uint32_t want = requiredElementSize(c.id);
    if (want && c.count > 0) {
      EXPECT_EQ(c.elementSize, want) << what << ": channel " << c.id;
    }
    if (c.count > 0 && c.data) {
      // Touch every byte so that ASan sees any short buffer.
      volatile unsigned char sum = 0;
      const unsigned char* p = static_cast<const unsigned char*>(c.data);
      for (uint64_t k = 0; k < c.dataSize(); ++k) sum = static_cast<unsigned char>(sum + p[k]);
    }
  }
  const MeshChannel* verts = v.getChannel(MCH_VERTICES);
  const MeshChannel* faces = v.getChannel(MCH_FACES);
  const uint32_t nv = verts ? verts->count : 0;
  const uint32_t nf = faces ? faces->count : 0;
  if (faces && nf) {
    // Each face is three 4-byte indices, copied with memcpy so that no aligned int32_t read of the
    // buffer is needed.
    for (uint64_t k = 0; k < uint64_t(nf) * 3; ++k) {
      int32_t idx;
      std::memcpy(&idx, static_cast<const char*>(faces->data) + 4 * k, 4);
      EXPECT_TRUE(idx >= 0 && uint32_t(idx) < nv) << what << ": index " << idx;
    }
  }
  if (const MeshChannel* info = v.getChannel(MCH_FACE_INFO)) {
    EXPECT_TRUE(info->count == nf || info->count == 0) << what;
  }
  if (const MeshChannel* vel = v.getChannel(MCH_VELOCITIES)) {
    EXPECT_TRUE(vel->count == nv || vel->count == 0) << what;
  }
}

}  // namespace zntest
