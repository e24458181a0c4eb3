#pragma once
// The scene node's outMesh: the preview of the scene frame that the node's
// animation settings give for its input time.

#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

namespace ZarnPipe {

MStatus computeSceneOutMesh(const MObject& node, MDataBlock& data);

}  // namespace ZarnPipe
