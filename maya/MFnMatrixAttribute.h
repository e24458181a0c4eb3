/*
 * Function set for matrix attributes, created with float or double precision as chosen by Type
 * (double by default). matrixType reports the choice, and setDefault takes a double MMatrix either
 * way.
 */
#pragma once
#include "maya/MFnAttribute.h"
#include "maya/MMatrix.h"

class OPENMAYA_EXPORT MFnMatrixAttribute : public MFnAttribute {
 public:
  enum Type { kFloat = 0, kDouble };
  MFnMatrixAttribute() = default;
  explicit MFnMatrixAttribute(const MObject& object, MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kMatrixAttribute; }

  MObject create(const MString& fullName, const MString& briefName, Type type = kDouble, MStatus* status = nullptr);
  Type matrixType() const;
  MStatus setDefault(const MMatrix& m);

 protected:
  MFn::Type accepts() const override { return MFn::kMatrixAttribute; }
};
