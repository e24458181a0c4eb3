#pragma once
// A voxel whose build makes a small MeshVoxel (or fails, or throws), counting
// its builds; for the file's get/release bookkeeping without an archive.

#include <atomic>
#include <new>
#include <stdexcept>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/alembic_voxel.h"
#include "meshfile/mesh_voxel.h"

class StubVoxel : public AlembicVoxel {
 public:
  enum Mode { kBuilds, kFails, kThrows };

  StubVoxel(AlembicMeshFile* file, Mode m = kBuilds) : AlembicVoxel(file), mode(m), builds(0) {}

  uint32_t getFlags() override { return getFlagsWord() | kAlembicKindMesh; }
  ZUtils::Box& getBBox(ZUtils::Box& out) override {
    if (mode == kThrows) throw std::runtime_error("box");
    out = ZUtils::Box(ZUtils::Vector(1, 2, 3), ZUtils::Vector(4, 5, 6));
    return out;
  }
  int getNumPrimitives() override {
    if (mode == kThrows) throw std::bad_alloc();
    return 12;
  }
  MeshVoxel* buildMeshVoxel(int index) override {
    builds.fetch_add(1);
    if (mode == kFails) return nullptr;
    if (mode == kThrows) throw std::bad_alloc();
    MeshVoxel* v = new MeshVoxel;
    v->index = index;
    v->allocChannels(1);
    v->channels[0].init(12, 10, MCH_VERTICES, MCH_FACES, MCF_PER_VERTEX, 1);
    return v;
  }

  Mode mode;
  std::atomic<int> builds;
};
