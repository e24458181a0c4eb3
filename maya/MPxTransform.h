#pragma once
#include "maya/MDGContext.h"
#include "maya/MDataHandle.h"
#include "maya/MPxNode.h"
#include "maya/MPxTransformationMatrix.h"

// Base of plug-in transforms. The host asks createTransformationMatrix once
// per node and owns (and deletes) what it returns.
class OPENMAYA_EXPORT MPxTransform : public MPxNode {
 public:
  MPxTransform();
  ~MPxTransform() override;
  virtual MPxTransformationMatrix* createTransformationMatrix();
  Type type() const override { return kTransformNode; }
  // Called instead of a plain store for attributes named by mustCallValidateAndSet.
  virtual MStatus validateAndSetValue(const MPlug& plug, const MDataHandle& handle, const MDGContext& context);
  MPxTransformationMatrix* transformationMatrixPtr() const;

  // Only valid while a transform type's initialize function runs.
  static MStatus mustCallValidateAndSet(MObject& attribute);
};
