/*
 * Holds a node type's 32-bit id. The two-part constructor puts prefix above id's low byte, so
 * (0x12, 0x345) gives 0x1245.
 */
#pragma once
#include "maya/MApiNamespace.h"

class OPENMAYA_EXPORT MTypeId {
 public:
  MTypeId() = default;
  explicit MTypeId(unsigned int id) : fId(id) {}
  MTypeId(unsigned int prefix, unsigned int id) : fId((prefix << 8) | (id & 0xffu)) {}
  unsigned int id() const { return fId; }
  bool operator==(const MTypeId& other) const { return fId == other.fId; }
  bool operator!=(const MTypeId& other) const { return fId != other.fId; }

 private:
  unsigned int fId = 0;
};
