#pragma once
// The "transform" parameter of the render hand-over: the world matrix of the
// Maya transform above the mesh shape that shows a scene node's preview,
// turned by the axis matrix when FlipAxis is on.
#include <maya/MDagPath.h>

#include "src/render_params/interpolated_transform_param.h"

class ZarnSceneNodeTransfromParam : public MayaInterpolatedTransformParamBase {
 public:
  // Samples on the renderer's requests, no pre-render sampling, flag 0. An
  // empty path samples the identity.
  ZarnSceneNodeTransfromParam(const char* paramName, const MDagPath& path, int flip);

  ZUtils::ZarnPluginParameter* clone() override;
  ZUtils::TraceTransform sampleTransform(double time, int preRenderStage) override;

  const MDagPath& path() const { return dagPath; }
  int flipsAxis() const { return flipAxis; }

 private:
  ZarnSceneNodeTransfromParam(const ZarnSceneNodeTransfromParam& other);

  MDagPath dagPath;
  int flipAxis;
};
