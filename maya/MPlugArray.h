/*
 * The growable list MPlug::connectedTo writes into. append copies the plug. operator[] is
 * std::vector's unchecked one, so the index must be below length().
 */
#pragma once
#include <vector>
#include "maya/MPlug.h"

class OPENMAYA_EXPORT MPlugArray {
 public:
  unsigned int length() const { return static_cast<unsigned int>(fData.size()); }
  MStatus append(const MPlug& p) {
    fData.push_back(p);
    return MStatus::kSuccess;
  }
  MStatus clear() {
    fData.clear();
    return MStatus::kSuccess;
  }
  MPlug& operator[](unsigned int i) { return fData[i]; }
  const MPlug& operator[](unsigned int i) const { return fData[i]; }

 private:
  std::vector<MPlug> fData;
};
