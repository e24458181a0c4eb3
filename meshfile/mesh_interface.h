#pragma once
// The two interfaces every mesh file is read through: MeshInterface, a set
// of voxels over a number of frames (able to write itself as a znmesh file),
// and MeshFile, which adds loading, closing and option setters.
// The order of the virtual operations is fixed (shared with other modules).

#include <cstdint>

#include "base/char_string.h"
#include "base/containers/table.h"
#include "base/math/box.h"
#include "meshfile/bit_array.h"
#include "meshfile/subdiv_settings.h"

class PStream;
class MeshVoxel;

// Flag bits of a voxel.
const uint32_t kVoxelFlagPreview = 2;
const uint32_t kVoxelFlagHidden = 0x80000000u;
const uint32_t kVoxelFlagSharesGeometry = 0x40000000u;

// The versioned options record of exchangeParams.
struct MeshFileParams {
  int32_t version;
  uint32_t sortVoxels;
  uint32_t flags;
  float* timeOffset;               // receives the file's time offset; may be null
  const char* velocityName;        // from version 0x102
  ZUtils::CharString previewText;  // from version 0x103
  uint32_t subdivide;              // from version 0x103
  SubdivSettings subdivSettings;   // from version 0x103
  uint32_t shareGeometry;          // from version 0x104

  MeshFileParams()
      : version(0),
        sortVoxels(0),
        flags(0),
        timeOffset(nullptr),
        velocityName(nullptr),
        subdivide(0),
        // All zero (level 0: no refinement) until a caller fills them.
        subdivSettings{0, 0, 0, 0, 0},
        shareGeometry(0) {}
};

// Gives a distance for a point; chooses the detail level of voxels.
class DistanceEvaluator {
 public:
  virtual ~DistanceEvaluator() {}
  virtual float getDistance(const ZUtils::Vector& p) = 0;
};

// One entry of a voxel table: box, flags and the offset of the voxel block.
struct VoxelTableEntry {
  ZUtils::Box box;
  uint32_t flags;
  uint64_t offset;
};

// The per-frame voxel tables of a znmesh file being written or read.
struct VoxelTableSet {
  VoxelTableSet() : tables(100), stream(nullptr), tableOffsetPos(0), failed(0) {}
  ~VoxelTableSet();
  VoxelTableSet(const VoxelTableSet&) = delete;
  VoxelTableSet& operator=(const VoxelTableSet&) = delete;

  // Adds an empty entry table; false when it cannot be allocated.
  bool addTable();

  Table<Table<VoxelTableEntry>*> tables;
  PStream* stream;
  uint64_t tableOffsetPos;  // where the table offset is written
  int failed;               // a write of this set has failed
};

namespace ZUtils {

class MeshInterface {
 public:
  virtual int getNumFrames();
  virtual void setCurrentFrame(float frame);
  virtual int getNumVoxels() = 0;
  virtual Box& getVoxelBBox(Box& out, int index) = 0;
  virtual uint32_t getVoxelFlags(int index) = 0;
  virtual MeshVoxel* getVoxelEx(int index, uint64_t* memUsage, uint64_t loadParam);
  virtual MeshVoxel* getVoxel(int index, uint64_t* memUsage) = 0;
  virtual void releaseVoxelByIndex(int index, uint64_t* freedMem);
  virtual void releaseVoxel(MeshVoxel* voxel, uint64_t* freedMem) = 0;

  // Writes the current frame as a znmesh file. 1 on success, 0 when any
  // voxel could not be had or any write failed.
  virtual int save(PStream* stream);
  // save into a file created (or truncated) for it; 1 on success.
  virtual int saveToFile(const char* fileName);
  // The union of all voxel boxes (the empty box without voxels).
  virtual Box& getBBox(Box& out);

  // Writing several frames: openVoxelTables(stream, 0), then per frame
  // writeVoxel for each voxel with beginVoxelTable before every frame but the
  // first, then finishWriting. With read non-zero the tables of an existing
  // file are read instead. finishWriting deletes the set; it and writeVoxel
  // return 0 once anything failed.
  virtual VoxelTableSet* openVoxelTables(PStream* stream, int read);
  virtual int writeVoxel(MeshVoxel* voxel, Box& box, uint32_t flags, VoxelTableSet* set);
  virtual int beginVoxelTable(VoxelTableSet* set);
  virtual int finishWriting(VoxelTableSet* set);

  virtual ~MeshInterface();
};

class MeshFile : public MeshInterface {
 public:
  virtual int load(const char* fileName, const char* objectPath) = 0;
  virtual int loadFile(const char* fileName) = 0;
  virtual void close() = 0;
  virtual void updateVoxelDistances(DistanceEvaluator* evaluator) = 0;
  virtual void setFps(float fps);
  virtual void setSmoothNormals(int enable, float angle);
  virtual void setBoundsMode(int mode);
  virtual void setPreviewFaces(int faces);
  virtual void setPreviewStrands(int strands);
  virtual void setUseFaceSets(int enable);
  virtual void setUseFullNames(int enable);
  virtual void setVisibilityMask(const BitArray& mask);
  virtual void setPreviewMeshMask(const BitArray& mask);
  virtual void setPreviewHairMask(const BitArray& mask);
  virtual void setApplyTransforms(int enable);
  virtual void setHairWidthScale(float scale);
  virtual void setVoxelParam(uint64_t param);
  virtual void setPreviewParticles(int particles);
  virtual void setPreviewParticleMask(const BitArray& mask);
  virtual void setParticleWidthScale(float scale);
  virtual void exchangeParams(MeshFileParams& params);
};

}  // namespace ZUtils
