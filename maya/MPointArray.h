/*
 * A growable array of double-precision points over ArrayStorage; MFnMesh is a friend and reaches
 * fData directly. A mesh built from it keeps its points in single precision, so coordinates are
 * rounded on create. The inline mutators always return kSuccess.
 */
#pragma once
#include "maya/MPoint.h"
#include "maya/MStatus.h"
#include "maya/internal/array_storage.h"

class OPENMAYA_EXPORT MPointArray {
 public:
  MPointArray() = default;
  MPointArray(unsigned int count, const MPoint& initial = MPoint()) : fData(count, initial) {}
  MPointArray(const MPoint src[], unsigned int count) : fData(src, src + count) {}
  unsigned int length() const { return static_cast<unsigned int>(fData.size()); }
  MStatus setLength(unsigned int length) {
    fData.resize(length);
    return MStatus::kSuccess;
  }
  MStatus append(const MPoint& p) {
    fData.push_back(p);
    return MStatus::kSuccess;
  }
  MStatus set(const MPoint& p, unsigned int index);
  MStatus clear() {
    fData.clear();
    return MStatus::kSuccess;
  }
  MPoint& operator[](unsigned int i) { return fData[i]; }
  const MPoint& operator[](unsigned int i) const { return fData[i]; }

 private:
  friend class MFnMesh;
  zmaya::ArrayStorage<MPoint> fData;
};
