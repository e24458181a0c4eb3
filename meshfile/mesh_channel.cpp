/*
 * Holds the per-id element sizes and the allocation, text, freeing and checksum routines of
 * MeshChannel. init and initString set the header fields and mark malloc'd data with
 * MCF_OWNS_DATA. freeMem checks that flag, so borrowed data is only dropped, not freed. checksum
 * and channelChecksum share one sum, so a channel in memory and one described by loose fields give
 * the same value.
 */
#include "meshfile/mesh_channel.h"

#include <cstdlib>
#include <cstring>

// Ids not listed return 0, including the level ids and the text and table channels. Map vertex ids
// 1000-1099 and map face ids 2000-2099 take 12.
uint32_t requiredElementSize(uint32_t id) {
  switch (id) {
    case MCH_VERTICES:
    case MCH_FACES:
    case MCH_NORMALS:
    case MCH_NORMAL_FACES:
    case MCH_FACE_INFO:
    case MCH_VELOCITIES:
    case MCH_HAIR_VERTICES:
    case MCH_HAIR_MOTION:
    case MCH_PARTICLE_POSITIONS:
    case MCH_PARTICLE_MOTION: return 12;
    case MCH_OBJECT_ID:
    case MCH_HAIR_STRAND_COUNTS:
    case MCH_HAIR_RADII:
    case MCH_HAIR_OBJECT:
    case MCH_HAIR_MATERIAL_BASE:
    case MCH_PARTICLE_RADII:
    case MCH_PARTICLE_OBJECT:
    case MCH_PARTICLE_MATERIAL_BASE:
    case MCH_CREASE_EDGES:
    case MCH_CREASE_SHARPNESS:
    case MCH_CORNER_VERTICES:
    case MCH_CORNER_SHARPNESS:
    case MCH_POLYGON_STARTS:
    case MCH_TIME_OFFSET:
    case MCH_SHARED_FROM:
    case MCH_SHARED_BY: return 4;
    case MCH_DETAIL_LEVELS: return 28;
    case MCH_TRANSFORMS: return 64;
    default: break;
  }
  if (id >= MCH_MAP_VERTICES && id < MCH_MAP_VERTICES + kMaxMapChannels) return 12;
  if (id >= MCH_MAP_FACES && id < MCH_MAP_FACES + kMaxMapChannels) return 12;
  return 0;
}

bool MeshChannel::init(uint32_t elemSize, uint32_t n, uint16_t chId, uint16_t depId, uint32_t fl, int allocate) {
  elementSize = elemSize;
  count = n;
  id = chId;
  dependentId = depId;
  flags = fl;
  data = nullptr;
  if (!allocate) return true;
  const uint64_t size = dataSize();
  // Only reachable where size_t is narrower than 64 bits.
  if (size > SIZE_MAX) {
    count = 0;
    return false;
  }
  // malloc(0) may answer null; one byte keeps "allocated" and "failed" apart.
  data = std::malloc(size ? static_cast<size_t>(size) : 1);
  if (!data) {
    count = 0;
    return false;
  }
  flags |= MCF_OWNS_DATA;
  return true;
}

bool MeshChannel::initString(uint16_t chId, const char* text) {
  if (!text) return true;
  const size_t len = std::strlen(text);
  // Keeps length + 1 within the 32-bit element size.
  if (len >= UINT32_MAX) return false;
  void* copy = std::malloc(len + 1);
  if (!copy) return false;
  std::memcpy(copy, text, len + 1);
  elementSize = static_cast<uint32_t>(len + 1);
  count = 1;
  id = chId;
  dependentId = 0;
  flags = MCF_SINGLE_RECORD | MCF_OWNS_DATA;
  data = copy;
  return true;
}

void MeshChannel::freeMem() {
  if (data && (flags & MCF_OWNS_DATA)) std::free(data);
  data = nullptr;
}

uint32_t channelChecksum(uint32_t elementSize, uint32_t count, uint16_t id, uint16_t dependentId, uint32_t flags,
                         const void* data, uint64_t size) {
  if (!data) return 0;
  // Sums wrap modulo 2^32. Example: element size 4, count 1, id 9, dependent 0, flags 0 and bytes
  // 01 00 00 00 give 4 + 1 + 9 + 1 = 15.
  uint32_t sum = elementSize + count + id + dependentId + flags;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const uint64_t words = size / 4;
  for (uint64_t i = 0; i < words; ++i, p += 4) {
    sum += static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  // Bytes left after the last whole word are added one at a time.
  for (uint64_t i = 0; i < size % 4; ++i) sum += p[i];
  return sum;
}

uint32_t MeshChannel::checksum() const {
  return channelChecksum(elementSize, count, id, dependentId, flags, data, dataSize());
}
