/*
 * Helpers for tests that load an archive, find a voxel by its full name, and copy a built voxel's
 * channel bytes into typed vectors. The index from indexOf feeds Built. Built asks the file for
 * the voxel and hands it back to that same file at scope exit, so a Built must not outlive its
 * file.
 */
#pragma once
// Loading a fixture archive and reading the channels of built voxels.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/readers/alembic_mesh_build.h"
#include "meshfile/mesh_voxel.h"
#include "tests/alembicmesh/test_support.h"

namespace buildtest {

inline int indexOf(AlembicMeshFile& f, const std::string& fullName) {
  for (int i = 0; i < f.getNumVoxels(); ++i) {
    const ZUtils::CharString n = f.voxelAt(i)->getFullName();
    if (fullName == n.text()) return i;
  }
  // No matching name gives -1, and a Built made from -1 holds a null voxel.
  return -1;
}

template <class T>
std::vector<T> values(const MeshVoxel* mv, int id) {
  std::vector<T> out;
  const MeshChannel* c = mv ? mv->getChannel(id) : nullptr;
  // A null voxel, a missing channel or null data all give an empty vector.
  if (!c || !c->data) return out;
  EXPECT_EQ(c->dataSize() % sizeof(T), 0u) << "channel " << id;
  // Division truncates, so 10 bytes read as float give 2 values and drop 2 bytes, after the
  // expectation above has failed.
  out.resize(static_cast<size_t>(c->dataSize() / sizeof(T)));
  if (!out.empty()) std::memcpy(out.data(), c->data, out.size() * sizeof(T));
  return out;
}

inline std::vector<int> ints(const MeshVoxel* mv, int id) { return values<int>(mv, id); }
inline std::vector<float> floats(const MeshVoxel* mv, int id) { return values<float>(mv, id); }

inline std::vector<int> channelIds(const MeshVoxel* mv) {
  std::vector<int> ids;
  for (int i = 0; i < mv->numChannels; ++i) ids.push_back(mv->channels[i].id);
  return ids;
}

// A voxel of a loaded file, released on scope exit.
class Built {
 public:
  Built(AlembicMeshFile& f, int index) : f_(f), mv_(index >= 0 ? f.getVoxel(index, nullptr) : nullptr) {}
  ~Built() {
    if (mv_) f_.releaseVoxel(mv_, nullptr);
  }
  // Copying is deleted so the voxel is released only once.
  Built(const Built&) = delete;
  Built& operator=(const Built&) = delete;
  MeshVoxel* get() const { return mv_; }
  MeshVoxel* operator->() const { return mv_; }
  const MeshChannel* channel(int id) const { return mv_ ? mv_->getChannel(id) : nullptr; }

 private:
  AlembicMeshFile& f_;
  MeshVoxel* mv_;
};

}  // namespace buildtest

// Loads a fixture of the parts folder into file (skipping when it is absent).
#define LOAD_PARTS(file, name)                                 \
  const std::string file##Path = alembictest::partsFile(name); \
  REQUIRE_FIXTURE(file##Path);                                 \
  ASSERT_EQ((file).loadFile(file##Path.c_str()), 1) << file##Path
