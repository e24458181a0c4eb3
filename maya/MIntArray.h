/*
 * A growable int array over ArrayStorage, as taken by MFnMesh for polygon counts and vertex
 * indices. MFnMesh is a friend and reads fData directly. The inline mutators always return
 * kSuccess.
 */
#pragma once
#include "maya/MStatus.h"
#include "maya/internal/array_storage.h"

class OPENMAYA_EXPORT MIntArray {
 public:
  MIntArray() = default;
  MIntArray(unsigned int count, int initial = 0) : fData(count, initial) {}
  /* Copies count ints starting at src. */
  MIntArray(const int src[], unsigned int count) : fData(src, src + count) {}
  unsigned int length() const { return static_cast<unsigned int>(fData.size()); }
  MStatus setLength(unsigned int length) {
    fData.resize(length);
    return MStatus::kSuccess;
  }
  MStatus append(int v) {
    fData.push_back(v);
    return MStatus::kSuccess;
  }
  MStatus set(int v, unsigned int index);
  MStatus clear() {
    fData.clear();
    return MStatus::kSuccess;
  }
  int& operator[](unsigned int i) { return fData[i]; }
  int operator[](unsigned int i) const { return fData[i]; }

 private:
  friend class MFnMesh;
  zmaya::ArrayStorage<int> fData;
};
