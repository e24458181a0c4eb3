#pragma once
#include <vector>
#include "maya/MMatrix.h"
#include "maya/MObject.h"
#include "maya/MStatus.h"
#include "maya/MString.h"

// A path from the world down to one DAG node.
class OPENMAYA_EXPORT MDagPath {
 public:
  MDagPath() = default;

  static MStatus getAPathTo(const MObject& node, MDagPath& path);

  MStatus set(const MDagPath& other);
  MStatus pop(unsigned int count = 1);
  unsigned int length(MStatus* status = nullptr) const;
  bool isValid(MStatus* status = nullptr) const;
  MObject node(MStatus* status = nullptr) const;
  MObject transform(MStatus* status = nullptr) const;
  MString fullPathName(MStatus* status = nullptr) const;
  // Product of the local matrices along the path, leaf first.
  MMatrix inclusiveMatrix(MStatus* status = nullptr) const;
  // The same without the last node.
  MMatrix exclusiveMatrix(MStatus* status = nullptr) const;

  bool operator==(const MDagPath& other) const { return fNodes == other.fNodes; }

 private:
  std::vector<MObject> fNodes;  // root first
};
