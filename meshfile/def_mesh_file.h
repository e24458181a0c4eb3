#pragma once
// The mesh file of znmesh proxy files. Loading reads only the header and the
// per-frame voxel tables; a voxel's block is read when the voxel is first
// asked for and freed when its last user releases it.
//
// getVoxel/getVoxelEx/releaseVoxel/releaseVoxelByIndex may be called from
// several threads at once; everything else is to be called while no voxel
// is in use.

#include <atomic>
#include <cstdint>

#include "base/containers/table.h"
#include "base/streams/pfile_stream.h"
#include "base/threads/critical_section.h"
#include "meshfile/mesh_interface.h"
#include "meshfile/mesh_voxel.h"

struct DefMeshFileVoxel {
  DefMeshFileVoxel() : offset(0), flags(0), refCount(0), loaded(0) { ZUtils::initEmptyBox(box); }

  uint64_t offset;  // of the voxel block
  ZUtils::Box box;
  uint32_t flags;
  std::atomic<int32_t> refCount;
  std::atomic<int32_t> loaded;  // 1 while the voxel's data are in memory
  MeshVoxel voxel;
};

// The voxels of one frame, in file order.
class DefMeshFileVoxelTable : public Table<DefMeshFileVoxel*> {
 public:
  DefMeshFileVoxelTable() : Table<DefMeshFileVoxel*>(1000) {}
};

class DefMeshFile : public ZUtils::MeshFile {
 public:
  DefMeshFile();
  ~DefMeshFile() override;
  DefMeshFile(const DefMeshFile&) = delete;
  DefMeshFile& operator=(const DefMeshFile&) = delete;

  int getNumFrames() override;
  // Frame t modulo the frame count (wrapping negative times); the fraction
  // moves voxels read afterwards along their velocities.
  void setCurrentFrame(float t) override;
  int getNumVoxels() override;
  ZUtils::Box& getVoxelBBox(ZUtils::Box& out, int index) override;
  uint32_t getVoxelFlags(int index) override;
  MeshVoxel* getVoxelEx(int index, uint64_t* memUsage, uint64_t loadParam) override;
  MeshVoxel* getVoxel(int index, uint64_t* memUsage) override;
  void releaseVoxelByIndex(int index, uint64_t* freedMem) override;
  void releaseVoxel(MeshVoxel* voxel, uint64_t* freedMem) override;

  int load(const char* fileName, const char* objectPath) override;
  int loadFile(const char* fileName) override;
  void close() override;
  void updateVoxelDistances(DistanceEvaluator* evaluator) override;
  void setVisibilityMask(const BitArray& mask) override;
  void setPreviewMeshMask(const BitArray& mask) override;
  void setPreviewHairMask(const BitArray& mask) override;
  void setVoxelParam(uint64_t param) override;
  void setPreviewParticleMask(const BitArray& mask) override;
  void exchangeParams(MeshFileParams& params) override;

  int getCurrentFrame() const { return currentFrame_; }
  float getFraction() const { return fraction_; }

 private:
  DefMeshFileVoxel* record(int frame, int index) const;
  void releaseRecord(DefMeshFileVoxel* rec, uint64_t* freedMem);
  // Reads the record's block; called under the lock.
  uint64_t readVoxel(DefMeshFileVoxel* rec, uint64_t loadParam);
  int loadTables();

  Table<DefMeshFileVoxelTable*> frames_;
  PFileStream stream_;
  CriticalSection lock_;
  int currentFrame_;
  float fraction_;
  BitArray previewMeshMask_;
  BitArray previewHairMask_;
  BitArray previewParticleMask_;
  DistanceEvaluator* evaluator_;
  uint64_t voxelParam_;
  int64_t fileSize_;
  MeshReadScratch scratch_;  // compressed data of the block being read (under the lock)
};

// The preview filters applied to a preview voxel as it is read. Each does
// nothing when the mask has no bits or fewer bits than the items it filters.
void filterPreviewFaces(MeshVoxel& voxel, const BitArray& mask);
void filterPreviewHair(MeshVoxel& voxel, const BitArray& mask);
void filterPreviewParticles(MeshVoxel& voxel, const BitArray& mask);
