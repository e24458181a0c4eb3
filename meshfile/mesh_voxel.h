#pragma once
// A piece of a mesh file: a list of typed channels (see mesh_channel.h), an
// auxiliary block, and two optional acceleration structures.
//
// Channel data may be owned by the channel (flag 0x400), by the auxiliary
// block's shared buffer (voxels read from a znmesh file: one allocation for
// all their channels), or by someone else entirely.

#include <cstdint>

#include "base/threads/critical_section.h"
#include "meshfile/mesh_channel.h"

class PStream;
namespace ZUtils {
struct TraceTransform;
}

// Optional per-voxel object of a producer; the voxel deletes it and asks it
// for its memory.
class MeshVoxelExtension {
 public:
  virtual ~MeshVoxelExtension() {}
  virtual uint64_t getMemUsage() const = 0;
};

// Acceleration structures a renderer may attach; this library only clears,
// deletes and measures them.
class MeshVoxelTriangleOctree {
 public:
  virtual ~MeshVoxelTriangleOctree() {}
  virtual void clear() = 0;
  // Bytes of the node blocks (the implementation reads them under its lock).
  virtual uint64_t getBlockBytes() = 0;
  // Entries of the triangle index.
  virtual uint64_t getIndexCount() = 0;
};

class MeshVoxelPointOctree {
 public:
  virtual ~MeshVoxelPointOctree() {}
  virtual void clear() = 0;
  virtual uint32_t getNodeCount() = 0;
  // Bytes of the two block lists, each read under its own lock.
  virtual uint32_t getBlockBytes(int list) = 0;
};

// Created when a detail level is read.
struct MeshVoxelPointData {
  MeshVoxelPointOctree* octree;
  int mapChannelCount;
};

struct MeshVoxelAuxData {
  MeshVoxelAuxData();
  ~MeshVoxelAuxData();
  MeshVoxelAuxData(const MeshVoxelAuxData&) = delete;
  MeshVoxelAuxData& operator=(const MeshVoxelAuxData&) = delete;

  CriticalSection lock;
  MeshVoxelExtension* extension;
  uint64_t voxelParam;  // the owning file's voxel parameter
  uint32_t words[6];
  void* buffer;  // malloc'd storage of all channel data of a voxel read from a file
};

// Reusable temporary storage for compressed channel data.
struct MeshReadScratch {
  MeshReadScratch() : data(nullptr), size(0) {}
  ~MeshReadScratch();
  MeshReadScratch(const MeshReadScratch&) = delete;
  MeshReadScratch& operator=(const MeshReadScratch&) = delete;
  // Room for n bytes; false when it cannot be had.
  bool reserve(uint64_t n);

  unsigned char* data;
  uint64_t size;
};

class MeshVoxel {
 public:
  // Base of every voxel's memory figure.
  static const uint64_t kFixedMemory = 1088;
  // Bytes counted per channel record.
  static const uint64_t kChannelMemory = 24;

  MeshVoxel();
  ~MeshVoxel();
  MeshVoxel(const MeshVoxel&) = delete;
  MeshVoxel& operator=(const MeshVoxel&) = delete;

  // Forgets the channels (without freeing them) and the level state;
  // deletes the extension object.
  void reset();
  // Releases all loaded data but keeps the auxiliary block.
  void freeMem();

  // Replaces the channel list by an array of n records made with
  // new MeshChannel[n]; the voxel owns it from now on. The old list is freed.
  void setChannels(MeshChannel* array, int n);
  // A new list of n zeroed records; false when it cannot be allocated.
  bool allocChannels(int n);

  // The channel with this id, or null: in a sorted list the last of equal
  // ids, in an unsorted one the first.
  MeshChannel* getChannel(int id) const;
  void* getVertices() const;
  void* getFaces() const;
  void* getVelocities() const;
  int getNumFaces() const;

  // Sorts the channels by ascending id.
  void sortChannels();

  // The transform at t in [0, 1] from the samples of channel 47. Returns 1
  // when out was filled, else 0.
  int getTransform(ZUtils::TraceTransform& out, float t) const;

  uint64_t getMemUsage() const;
  void setAuxParam(uint64_t v) { aux->voxelParam = v; }

  // Drops the channels that cannot be used safely: data missing, element size
  // wrong for the id, indices outside their target, counts that disagree with
  // their partner channel. A triangle naming a vertex that does not exist is
  // left out alone (skipBadTriangles); a triangle list with no usable
  // triangle is dropped. Returns the number of channels dropped.
  int validateChannels();
  // When some but not all triangles of channel 1 name a vertex outside
  // channel 0, leaves those out, with their rows of the channels that hold
  // one record per triangle (face information, normal and map triangles).
  // Returns how many triangles were left out.
  int skipBadTriangles();

  // Reads one voxel block at the stream's position (see znmesh_format.h).
  // Returns 1 when the block's channel list could be read (the voxel may still
  // miss channels whose data could not be read), 0 when the voxel stays empty.
  int load(PStream* stream, float fraction, MeshReadScratch* scratch = nullptr);
  // Writes one voxel block at the stream's position. Returns 1 on success,
  // 0 when any write or compression failed.
  int save(PStream* stream);

  MeshVoxelAuxData* aux;
  MeshVoxelTriangleOctree* triangleOctree;
  MeshVoxelPointData* pointData;
  uint8_t levelUsed;
  int32_t level;
  int32_t levelCount;
  int32_t index;
  int32_t numChannels;
  MeshChannel* channels;
  int32_t sorted;
  uint64_t loadParam;
  float distance;

 private:
  // Removes the records marked in drop (freeing owned data); returns how many.
  int removeChannels(const bool* drop);
};
