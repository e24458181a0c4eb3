/*
 * Base function set for data objects. MFnData::Type lists data kinds as typed attributes name
 * them, separate from MFn::Type. accepts takes any kData object.
 */
#pragma once
#include "maya/MFnBase.h"

class OPENMAYA_EXPORT MFnData : public MFnBase {
 public:
  enum Type {
    kInvalid = 0,
    kNumeric,
    kPlugin,
    kPluginGeometry,
    kString,
    kMatrix,
    kStringArray,
    kDoubleArray,
    kIntArray,
    kPointArray,
    kVectorArray,
    kComponentList,
    kMesh,
    kLattice,
    kNurbsCurve,
    kNurbsSurface,
    kSphere,
    kDynArrayAttrs,
    kLast
  };
  MFnData() = default;
  MFn::Type type() const override { return MFn::kData; }

 protected:
  MFn::Type accepts() const override { return MFn::kData; }
};
