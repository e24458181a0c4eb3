#pragma once
// One typed data channel of a mesh voxel: vertices, triangles, normals,
// velocities, map channels, hair, particles, tables... The element layouts are
// also the znmesh file layout (little-endian, copied byte for byte).

#include <cstdint>

class PStream;

// Channel flags.
enum MeshChannelFlags : uint32_t {
  MCF_PER_VERTEX = 0x1,     // values indexed by the triangles of the dependent channel
  MCF_INDEX_LIST = 0x2,     // three 32-bit indices per triangle
  MCF_SINGLE_RECORD = 0x4,  // text, blob or scalar; count normally 1
  MCF_FACE_INFO = 0x8,      // one record per triangle of channel 1
  MCF_COMPRESSED = 0x10,    // zlib-compressed in a znmesh file
  MCF_MESH_SETS = 0x20,     // mesh-sets data (channel 8)
  MCF_OWNS_DATA = 0x400,    // data was malloc'd for the channel; run-time only
  MCF_HAIR_PER_STRAND = 0x800,
  MCF_HAIR_STRAND_COUNTS = 0x1000,
  MCF_PARTICLES = 0x2000,
};

// Channel ids.
enum MeshChannelId : uint16_t {
  MCH_VERTICES = 0,
  MCH_FACES = 1,
  MCH_NORMALS = 4,
  MCH_NORMAL_FACES = 5,
  MCH_FACE_INFO = 6,
  MCH_VELOCITIES = 7,
  MCH_MESH_SETS = 8,
  MCH_OBJECT_ID = 9,
  MCH_DETAIL_LEVELS = 10,
  MCH_PREVIEW_MESH_TABLE = 12,
  MCH_USER_ATTRIBUTES = 13,
  MCH_HAIR_VERTICES = 14,
  MCH_HAIR_STRAND_COUNTS = 15,
  MCH_HAIR_RADII = 16,
  MCH_HAIR_MOTION = 17,
  MCH_HAIR_OBJECT = 20,
  MCH_HAIR_MATERIAL_BASE = 21,
  MCH_PARTICLE_POSITIONS = 30,
  MCH_PARTICLE_RADII = 31,
  MCH_PARTICLE_MOTION = 32,
  MCH_PARTICLE_OBJECT = 34,
  MCH_PARTICLE_MATERIAL_BASE = 35,
  MCH_PREVIEW_HAIR_TABLE = 36,
  MCH_PREVIEW_PARTICLE_TABLE = 37,
  MCH_PREVIEW_STRING = 39,
  MCH_CREASE_EDGES = 40,
  MCH_CREASE_SHARPNESS = 41,
  MCH_CORNER_VERTICES = 42,
  MCH_CORNER_SHARPNESS = 43,
  MCH_POLYGON_STARTS = 44,
  MCH_TIME_OFFSET = 45,
  MCH_TRANSFORMS = 47,
  MCH_SHARED_FROM = 48,
  MCH_SHARED_BY = 49,
  MCH_LEVEL_FIRST = 100,    // + level
  MCH_LEVEL_SECOND = 200,   // + level
  MCH_LEVEL_THIRD = 300,    // + level
  MCH_MAP_VERTICES = 1000,  // + map channel (0..99)
  MCH_MAP_FACES = 2000,     // + map channel (0..99)
  MCH_LEVEL_MAPS = 3000,    // + level x map channel count + map channel
};

const int kMaxMapChannels = 100;

// Bytes per element a channel of this id must have, or 0 when the id does
// not fix one.
uint32_t requiredElementSize(uint32_t id);

// Element of channel 6: word 0 always 0, word 1 edge-visibility bits, word 2 material id.
struct FaceInfo {
  uint32_t reserved;
  uint32_t edgeVisibility;
  uint32_t materialId;
};

struct MeshChannel {
  uint32_t elementSize;
  uint32_t count;
  uint16_t id;
  uint16_t dependentId;
  uint32_t flags;
  void* data;

  // Data size in bytes, computed in 64 bits.
  uint64_t dataSize() const { return static_cast<uint64_t>(elementSize) * count; }

  // Sets the fields with null data; with allocate, data = malloc(size) and the
  // channel owns it. Returns false when that allocation failed (count is then 0).
  bool init(uint32_t elementSize, uint32_t count, uint16_t id, uint16_t dependentId, uint32_t flags, int allocate);
  // A text record: element size = length + 1, count 1, flags 4 | 0x400.
  // A null text leaves the record untouched. Returns false when the copy
  // could not be allocated (the record is then untouched).
  bool initString(uint16_t id, const char* text);
  // Frees owned data; the data pointer becomes null in every case.
  void freeMem();

  // The sum of the header fields, the data's little-endian 32-bit words and
  // its remaining bytes; 0 without data.
  uint32_t checksum() const;

  // Reads the channel's data at the stream's position (raw, or a u32
  // compressed size and a zlib stream when flag 0x10 is set). With skip the
  // data is passed over. Without skip and null data, the data is allocated and
  // owned. Never reads more than `limit` bytes of stream. Returns 1 on success;
  // on failure the data is released and the count set to 0.
  int read(PStream* stream, int skip, uint64_t limit = UINT64_MAX);
};

// The checksum of a channel described by its fields.
uint32_t channelChecksum(uint32_t elementSize, uint32_t count, uint16_t id, uint16_t dependentId, uint32_t flags,
                         const void* data, uint64_t size);
