/*
 * Builds the scene node's transform parameter. Each sample reads the world matrix of the DAG path
 * given at construction, copies its upper 3x3 and translation into a trace transform, and, when
 * flipAxis is set, multiplies that matrix by the axis flip matrix. Samples are stored unchanged
 * through the identity converter, and a clone keeps the same path and flag.
 */
#include "src/render_params/node_transform_param.h"

#include <maya/MMatrix.h>
#include <maya/MStatus.h>

#include "src/render_params/axis_matrix.h"

ZarnSceneNodeTransfromParam::ZarnSceneNodeTransfromParam(const char* paramName, const MDagPath& path, int flip)
    : MayaInterpolatedTransformParamBase(paramName, &IdentityTransform2TransformFunc::instance, 0, 0),
      dagPath(path),
      flipAxis(flip) {}

// MayaAnimatedParam is a virtual base, so this most-derived class constructs it; the clone starts
// with fresh flags (not animated, not queried) rather than the other's.
ZarnSceneNodeTransfromParam::ZarnSceneNodeTransfromParam(const ZarnSceneNodeTransfromParam& other)
    : MayaAnimatedParam(),
      MayaInterpolatedTransformParamBase(other),
      dagPath(other.dagPath),
      flipAxis(other.flipAxis) {}

ZUtils::ZarnPluginParameter* ZarnSceneNodeTransfromParam::clone() {
  // An exception from the copy is swallowed and answered with nullptr.
  try {
    return new ZarnSceneNodeTransfromParam(*this);
  } catch (...) {
    return nullptr;
  }
}

ZUtils::TraceTransform ZarnSceneNodeTransfromParam::sampleTransform(double, int) {
  // Starts as the identity, so any failed evaluation below still yields a usable transform.
  ZUtils::TraceTransform result(1);
  // Maya's matrix takes row vectors: its rows are our columns, row 3 the offset.
  // A path Maya cannot evaluate (none, or a deleted node) leaves the identity.
  MStatus status;
  const MMatrix world = dagPath.inclusiveMatrix(&status);
  if (status == MStatus::kSuccess) {
    for (int i = 0; i < 3; ++i)
      result.m[i] = ZUtils::Vector(static_cast<float>(world(i, 0)), static_cast<float>(world(i, 1)),
                                   static_cast<float>(world(i, 2)));
    result.offset = ZUtils::TracePoint(world(3, 0), world(3, 1), world(3, 2));
  }
  if (flipAxis) {
    const ZUtils::Matrix& f = ZarnPipe::axisFlipMatrix();
    // result.m is overwritten column by column, so the loop reads from this copy.
    const ZUtils::Matrix m = result.m;
    // Column j becomes m times column j of f, so the result is m * f and the flip acts on points
    // before the world matrix does.
    for (int j = 0; j < 3; ++j) result.m[j] = m * f[j];
  }
  return result;
}
