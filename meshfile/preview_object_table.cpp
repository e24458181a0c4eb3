/*
 * Holds per-object records of a preview voxel and writes them in two calls: one without a buffer
 * for the size, then one with a buffer of that size.
 */
#include "meshfile/preview_object_table.h"

#include <cstring>

#include "meshfile/znmesh_io.h"

PreviewObjectInfo::PreviewObjectInfo()
    : id(0xFFFFFFFFu), count1(0), count2(0), itemBegin(0), itemEnd(0), voxelBegin(0), voxelEnd(0), flag1(0), flag2(0) {}

PreviewObjectInfo::PreviewObjectInfo(uint32_t objectId, const char* objectName)
    : id(objectId),
      name(objectName),
      count1(0),
      count2(0),
      itemBegin(0),
      itemEnd(0),
      voxelBegin(0),
      voxelEnd(0),
      flag1(0),
      flag2(0) {}

uint32_t PreviewObjectInfo::serializedNameLength() const {
  const char* p = name.ptr();
  if (!p) return 0;
  uint32_t n = 0;
  while (n < kMaxNameLength && p[n]) ++n;
  return n;
}

PreviewObjectTable::PreviewObjectTable() : totals_(), objects_(100) {}

void PreviewObjectTable::addObject(PreviewObjectInfo info) { objects_.append(info); }

void PreviewObjectTable::reserveObjects(int n) {
  if (n <= objects_.capacity) return;
  const int used = objects_.count;
  objects_.resize(n, 1);
  // The count is restored so only the room grows, not the number of records.
  objects_.count = used;
}

void PreviewObjectTable::setObject(int index, PreviewObjectInfo info) { objects_[index] = info; }

PreviewObjectInfo PreviewObjectTable::getObject(int index) const { return objects_[index]; }

void PreviewObjectTable::serialize(ErrorChain& /*err*/, unsigned char* buffer, uint32_t& size) {
  using znmesh_io::putU32;
  if (!buffer) {
    // Five totals and the count take 24 bytes; each object adds eight u32 and its name, so one
    // object named "cube" makes 24 + 36 = 60.
    uint32_t total = 24;
    for (int i = 0; i < objects_.count; ++i) total += 32 + objects_[i].serializedNameLength();
    size = total;
    return;
  }
  uint32_t sum1 = 0, sum2 = 0;
  for (int i = 0; i < objects_.count; ++i) {
    sum1 += objects_[i].count1;
    sum2 += objects_[i].count2;
  }
  // Totals 0 and 1 are recomputed at every write; totals 2 to 4 keep their setters' values.
  totals_[0] = sum1;
  totals_[1] = sum2;
  unsigned char* p = buffer;
  for (int i = 0; i < 5; ++i, p += 4) putU32(p, totals_[i]);
  putU32(p, static_cast<uint32_t>(objects_.count));
  p += 4;
  for (int i = 0; i < objects_.count; ++i) {
    const PreviewObjectInfo& o = objects_[i];
    const uint32_t len = o.serializedNameLength();
    putU32(p, o.id);
    putU32(p + 4, len);
    p += 8;
    if (len) std::memcpy(p, o.name.ptr(), len);
    p += len;
    const uint32_t rest[6] = {o.count1, o.count2, o.itemBegin, o.itemEnd, o.voxelBegin, o.voxelEnd};
    for (uint32_t v : rest) {
      putU32(p, v);
      p += 4;
    }
  }
}
