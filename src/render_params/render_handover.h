#pragma once
// The render-time hand-over of a scene node: the renderer writes its
// geometry-info object into zarnGeomInfo and pulls zarnGeomResult; the node
// makes a "ZarnScene" renderer plug-in and gives it its settings.
#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

namespace ZarnPipe {

// Computes zarnGeomResult of the scene node `node`: 1 and success once the
// plug-in holds its eleven parameters, kFailure (the result left dirty) when
// the renderer gave no geometry info, no plug-in manager or no plug-in.
MStatus handOverToRenderer(const MObject& node, MDataBlock& data);

}  // namespace ZarnPipe
