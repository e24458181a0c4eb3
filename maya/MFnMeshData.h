#pragma once
#include "maya/MFnData.h"

class OPENMAYA_EXPORT MFnMeshData : public MFnData {
 public:
  MFnMeshData() = default;
  explicit MFnMeshData(const MObject& object, MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kMeshData; }

  // A new, empty mesh data object; MFnMesh::create fills it.
  MObject create(MStatus* status = nullptr);

 protected:
  MFn::Type accepts() const override { return MFn::kMeshData; }
};
