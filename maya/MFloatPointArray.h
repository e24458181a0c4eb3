/*
 * A growable array of single-precision points over ArrayStorage. MFnMesh is a friend and reaches
 * fData directly. The inline mutators always return kSuccess, so their status carries no
 * information.
 */
#pragma once
#include "maya/MFloatPoint.h"
#include "maya/MStatus.h"
#include "maya/internal/array_storage.h"

class OPENMAYA_EXPORT MFloatPointArray {
 public:
  MFloatPointArray() = default;
  MFloatPointArray(unsigned int count, const MFloatPoint& initial = MFloatPoint()) : fData(count, initial) {}
  /* Copies count points starting at src, so src must hold at least count entries. */
  MFloatPointArray(const MFloatPoint src[], unsigned int count) : fData(src, src + count) {}
  unsigned int length() const { return static_cast<unsigned int>(fData.size()); }
  MStatus setLength(unsigned int length) {
    fData.resize(length);
    return MStatus::kSuccess;
  }
  MStatus append(const MFloatPoint& p) {
    fData.push_back(p);
    return MStatus::kSuccess;
  }
  MStatus set(const MFloatPoint& p, unsigned int index);
  MStatus clear() {
    fData.clear();
    return MStatus::kSuccess;
  }
  MFloatPoint& operator[](unsigned int i) { return fData[i]; }
  const MFloatPoint& operator[](unsigned int i) const { return fData[i]; }

 private:
  friend class MFnMesh;
  zmaya::ArrayStorage<MFloatPoint> fData;
};
