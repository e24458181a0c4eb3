/*
 * Registers the camera transform node. It is a transform whose transformation matrix is the
 * plug-in's own matrix type, and it carries the scene node's file, transform and time settings as
 * extra attributes. Every creator turns an exception into a reported message and nullptr, and
 * initialize turns one into kFailure. initialize must run before any node is created, since it
 * fills the static attribute objects.
 */
#include "src/zarnscene_camera/zarnscene_camera.h"

#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MFnUnitAttribute.h>

#include "src/module/api_check.h"

namespace ZarnPipe {

MObject ZarnSceneCameraTransform::aFilePath;
MObject ZarnSceneCameraTransform::aUseTransform;
MObject ZarnSceneCameraTransform::aFlipAxis;
MObject ZarnSceneCameraTransform::aInputTime;

ZarnSceneCameraMatrix::~ZarnSceneCameraMatrix() = default;

// Used by Maya when it needs a matrix of this type on its own; an exception is reported and
// answered with nullptr.
MPxTransformationMatrix* ZarnSceneCameraMatrix::creator() {
  try {
    return new ZarnSceneCameraMatrix;
  } catch (...) {
    reportCaughtException("ZarnSceneCameraMatrix creator");
    return nullptr;
  }
}

ZarnSceneCameraTransform::~ZarnSceneCameraTransform() = default;

MPxTransformationMatrix* ZarnSceneCameraTransform::createTransformationMatrix() {
  try {
    // Each transform node gets a fresh matrix.
    return new ZarnSceneCameraMatrix;
  } catch (...) {
    reportCaughtException("ZarnSceneCameraTransform createTransformationMatrix");
    return nullptr;
  }
}

void* ZarnSceneCameraTransform::creator() {
  try {
    return new ZarnSceneCameraTransform;
  } catch (...) {
    reportCaughtException("ZarnSceneCameraTransform creator");
    return nullptr;
  }
}

MStatus ZarnSceneCameraTransform::initialize() {
  try {
    MStatus st;
    MFnTypedAttribute typedFn;
    MFnNumericAttribute numFn;
    MFnUnitAttribute unitFn;

    aFilePath = typedFn.create("FilePath", "fPath", MFnData::kString, &st);
    ZARN_CHECK_MSTATUS(st);
    // Boolean defaults are given as doubles: 1.0 is on and 0.0 is off.
    aUseTransform = numFn.create("UseTransform", "useTm", MFnNumericData::kBoolean, 1.0, &st);
    ZARN_CHECK_MSTATUS(st);
    aFlipAxis = numFn.create("FlipAxis", "flipAxis", MFnNumericData::kBoolean, 0.0, &st);
    ZARN_CHECK_MSTATUS(st);
    aInputTime = unitFn.create("inputTime", "inTime", MFnUnitAttribute::kTime, 0.0, &st);
    ZARN_CHECK_MSTATUS(st);
    // The setter acts on the attribute unitFn created last, inputTime.
    ZARN_CHECK_MSTATUS(unitFn.setHidden(true));

    // Every attribute is created before any is added, so a failed create is reported before the
    // node's layout is set.
    ZARN_CHECK_MSTATUS(addAttribute(aFilePath));
    ZARN_CHECK_MSTATUS(addAttribute(aFlipAxis));
    ZARN_CHECK_MSTATUS(addAttribute(aUseTransform));
    ZARN_CHECK_MSTATUS(addAttribute(aInputTime));

    // Sets through these plugs are routed through validateAndSetValue rather than written straight
    // to the data block.
    ZARN_CHECK_MSTATUS(mustCallValidateAndSet(aFilePath));
    ZARN_CHECK_MSTATUS(mustCallValidateAndSet(aFlipAxis));
    ZARN_CHECK_MSTATUS(mustCallValidateAndSet(aUseTransform));
    ZARN_CHECK_MSTATUS(mustCallValidateAndSet(aInputTime));
    return MStatus::kSuccess;
  } catch (...) {
    reportCaughtException("ZarnSceneCameraTransform initialize");
    return MStatus::kFailure;
  }
}

}  // namespace ZarnPipe
