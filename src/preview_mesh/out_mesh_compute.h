#pragma once
// The scene node's outMesh: the preview of the scene frame that the node's
// animation settings give for its input time.

#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include "scene/scene_frame.h"

namespace ZarnPipe {

// What the outMesh computation reads of the node, read by the node from its
// plugs and data block.
struct OutMeshSettings {
  MString filePath;         // FilePath
  bool flipAxis = false;    // FlipAxis
  double time = 0.0;        // inputTime, in frames
  int frameStartLimit = 0;  // the first frame loaded
  int frameCache = 0;       // how many frames are loaded
  SceneAnimation animation;
  int previewFaceBudget = 0;  // triangles a preview keeps per source mesh
};

// Builds the mesh of the settings' frame (loading the scene on first use)
// into the data block's outMesh attribute and marks it clean.
MStatus computeSceneOutMesh(const OutMeshSettings& settings, MDataBlock& data, const MObject& outMesh);

}  // namespace ZarnPipe
