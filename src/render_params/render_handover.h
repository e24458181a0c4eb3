#pragma once
// The render-time hand-over of a scene node: the renderer writes its
// geometry-info object into zarnGeomInfo and pulls zarnGeomResult; the node
// makes a "ZarnScene" renderer plug-in and gives it its settings.
#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include "scene/scene_frame.h"

class ZarnGeomInfo;

namespace ZarnPipe {

// What the hand-over gives the renderer, read by the node from its plugs
// (in the normal context) and data block.
struct HandOverSettings {
  ZarnGeomInfo* geomInfo = nullptr;  // zarnGeomInfo
  MString filePath;                  // FilePath
  bool addNodes = false;             // AddNodes
  bool addLights = false;            // AddLights
  bool addEnvironment = false;       // AddEnvironment
  // animationType, animStart, animLength, animOffset, animSpeed; the float
  // plugs pass through double unchanged.
  SceneAnimation animation;
  bool useTransform = false;  // UseTransform
  bool flipAxis = false;      // FlipAxis
  // The node's outMesh: the transform above the mesh shape it feeds is the
  // one handed over.
  MPlug outMesh;
};

// Computes zarnGeomResult (the data block's `result` attribute) of a scene
// node: 1 and success once the plug-in holds its eleven parameters,
// kFailure (the result left dirty) when the renderer gave no geometry info,
// no plug-in manager or no plug-in.
MStatus handOverToRenderer(const HandOverSettings& settings, MDataBlock& data, const MObject& result);

}  // namespace ZarnPipe
