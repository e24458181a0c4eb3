#pragma once
// The "ZarnScene" locator node: a scene file's preview on outMesh, its
// animation settings, and the render-time hand-over through zarnGeomResult.
#include <maya/M3dView.h>
#include <maya/MDagPath.h>
#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxLocatorNode.h>
#include <maya/MStatus.h>

namespace ZarnPipe {

class ZarnSceneNode : public MPxLocatorNode {
 public:
  static constexpr const char* kTypeName = "ZarnScene";
  static constexpr unsigned int kTypeId = 0x80149;

  ZarnSceneNode() = default;
  ~ZarnSceneNode() override;
  MStatus compute(const MPlug& plug, MDataBlock& data) override;
  // The preview is seen through the mesh shape fed by outMesh; the locator draws nothing.
  void draw(M3dView& view, const MDagPath& path, M3dView::DisplayStyle style, M3dView::DisplayStatus status) override;

  static void* creator();
  static MStatus initialize();

  // Attributes, in creation order.
  static MObject aFilePath;
  static MObject aUseTransform;
  static MObject aFlipAxis;
  static MObject aAddNodes;
  static MObject aAddLights;
  static MObject aAddEnvironment;
  static MObject aInputTime;
  static MObject aMode;
  static MObject aAnimationType;
  static MObject aAnimStart;
  static MObject aAnimOffset;
  static MObject aAnimSpeed;
  static MObject aAnimLength;
  static MObject aFrameStartLimit;
  static MObject aFrameEndLimit;
  static MObject aFrameCache;
  static MObject aZarnGeomInfo;
  static MObject aZarnGeomResult;
  static MObject aOutZarnPluginData;
  static MObject aOutApiType;
  static MObject aOutApiClassification;
  static MObject aOutMesh;
  static MObject aOutViewTransform;

 private:
  // The phases of initialize after the attributes are made.
  static void addAttributes();
  static void declareDependencies();
  // The preview mesh of the current frame ("Objects" mode).
  MStatus computeOutMesh(MDataBlock& data);
  // The render-time hand-over of the node's settings to the renderer.
  MStatus computeGeomResult(MDataBlock& data);
};

}  // namespace ZarnPipe
