/*
 * Function set for numeric attributes. create picks the value type from MFnNumericData::Type.
 * createAddr makes an attribute holding a raw pointer, which is read back with isAddr and
 * getDefault(void*&). Hard limits and soft limits are set and queried separately, each paired with
 * a has test.
 */
#pragma once
#include "maya/MFnAttribute.h"
#include "maya/MFnNumericData.h"

class OPENMAYA_EXPORT MFnNumericAttribute : public MFnAttribute {
 public:
  MFnNumericAttribute() = default;
  explicit MFnNumericAttribute(const MObject& object, MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kNumericAttribute; }

  // The default is passed as a double whatever unitType is.
  MObject create(const MString& fullName, const MString& briefName, MFnNumericData::Type unitType,
                 double defaultValue = 0.0, MStatus* status = nullptr);
  // An attribute that holds a raw address.
  MObject createAddr(const MString& fullName, const MString& briefName, void* defaultValue = nullptr,
                     MStatus* status = nullptr);

  MFnNumericData::Type unitType(MStatus* status = nullptr) const;
  bool isAddr() const;

  MStatus setDefault(bool v);
  MStatus setDefault(int v);
  MStatus setDefault(float v);
  MStatus setDefault(double v);
  MStatus getDefault(double& v) const;
  MStatus getDefault(void*& v) const;

  MStatus setMin(double v);
  MStatus setMax(double v);
  MStatus setSoftMin(double v);
  MStatus setSoftMax(double v);
  bool hasMin() const;
  bool hasMax() const;
  bool hasSoftMin() const;
  bool hasSoftMax() const;
  MStatus getMin(double& v) const;
  MStatus getMax(double& v) const;
  MStatus getSoftMin(double& v) const;
  MStatus getSoftMax(double& v) const;

 protected:
  MFn::Type accepts() const override { return MFn::kNumericAttribute; }
};
