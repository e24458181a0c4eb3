#pragma once
// Which part of a preview voxel belongs to which source object: one record
// per object and five totals, serialised into a single-record channel of the
// preview voxel (12 meshes, 36 hair, 37 particles).
//
// Serialised layout (u32 little-endian): totals 0-4, object count; per object
// id, name length L (at most 1024), L name bytes, count 1, count 2, item
// range begin and end, voxel range begin and end.

#include <cstdint>

#include "base/char_string.h"
#include "base/containers/table.h"
#include "base/error_chain.h"

class PreviewObjectInfo {
 public:
  // Names longer than this are cut when serialised.
  static const uint32_t kMaxNameLength = 1024;

  PreviewObjectInfo();
  PreviewObjectInfo(uint32_t id, const char* name);

  void addCounts(uint32_t a, uint32_t b) {
    count1 += a;
    count2 += b;
  }
  void setItemRange(uint32_t begin, uint32_t end) {
    itemBegin = begin;
    itemEnd = end;
  }
  void setVoxelRange(uint32_t begin, uint32_t end) {
    voxelBegin = begin;
    voxelEnd = end;
  }
  // Bytes of the name that are serialised.
  uint32_t serializedNameLength() const;

  uint32_t id;
  ZUtils::CharString name;
  uint32_t count1;
  uint32_t count2;
  uint32_t itemBegin, itemEnd;
  uint32_t voxelBegin, voxelEnd;
  uint8_t flag1, flag2;
};

class PreviewObjectTable {
 public:
  PreviewObjectTable();

  void addObject(PreviewObjectInfo info);
  // Room for n records in all, so that adding many (one per instance of an
  // archive) does not copy the table at every growth step.
  void reserveObjects(int n);
  void setObject(int index, PreviewObjectInfo info);
  PreviewObjectInfo getObject(int index) const;
  int getNumObjects() const { return objects_.count; }

  void setTotal2(uint32_t v) { totals_[2] = v; }
  void setTotal3(uint32_t v) { totals_[3] = v; }
  void setTotal4(uint32_t v) { totals_[4] = v; }
  uint32_t getTotal(int i) const { return totals_[i]; }

  // With a null buffer: size gets the serialised size and nothing changes.
  // With a buffer of that size: totals 0 and 1 become the sums of the
  // objects' counts and the table is written into it. err stays empty.
  void serialize(ErrorChain& err, unsigned char* buffer, uint32_t& size);

 private:
  uint32_t totals_[5];
  Table<PreviewObjectInfo> objects_;
};
