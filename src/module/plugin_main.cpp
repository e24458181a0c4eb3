// Entry points: registration of the scene node, the camera transform and the
// reload command. A failed registration is reported and the others still run.
#include <maya/MFnPlugin.h>
#include <maya/MTypeId.h>

#include "alembicmesh/register_alembic_mesh_file.h"
#include "src/module/api_check.h"
#include "src/module/entry_points.h"
#include "src/zarnscene_camera/zarnscene_camera.h"
#include "src/zarnscene_node/zarnscene_node.h"
#include "src/zarnscene_reload/zarnscene_reload_cmd.h"

extern "C" const char MApiVersion[] = "201414";

namespace {

const char kVendor[] = "ZarnPipe";
const char kPluginVersion[] = "0.0.3";

}  // namespace

extern "C" MStatus initializePlugin(MObject obj) {
  using namespace ZarnPipe;
  try {
    MFnPlugin plugin(obj, kVendor, kPluginVersion, "Any");
    // "GeomMeshFile" objects may name Alembic archives.
    registerAlembicMeshFile();
    ZARN_CHECK_MSTATUS(plugin.registerNode(ZarnSceneNode::kTypeName, MTypeId(ZarnSceneNode::kTypeId),
                                           ZarnSceneNode::creator, ZarnSceneNode::initialize, MPxNode::kLocatorNode,
                                           nullptr));
    ZARN_CHECK_MSTATUS(
        plugin.registerTransform(ZarnSceneCameraTransform::kTypeName, MTypeId(ZarnSceneCameraTransform::kTypeId),
                                 ZarnSceneCameraTransform::creator, ZarnSceneCameraTransform::initialize,
                                 ZarnSceneCameraMatrix::creator, MTypeId(ZarnSceneCameraMatrix::kTypeId), nullptr));
    ZARN_CHECK_MSTATUS(plugin.registerCommand(ZarnSceneCmdReload::kCommandName, ZarnSceneCmdReload::creator,
                                              ZarnSceneCmdReload::newSyntax));
    return MStatus::kSuccess;
  } catch (...) {
    reportCaughtException("initializePlugin");
    return MStatus::kFailure;
  }
}

extern "C" MStatus uninitializePlugin(MObject obj) {
  using namespace ZarnPipe;
  try {
    MFnPlugin plugin(obj);
    ZARN_CHECK_MSTATUS(plugin.deregisterNode(MTypeId(ZarnSceneNode::kTypeId)));
    ZARN_CHECK_MSTATUS(plugin.deregisterNode(MTypeId(ZarnSceneCameraTransform::kTypeId)));
    ZARN_CHECK_MSTATUS(plugin.deregisterCommand(ZarnSceneCmdReload::kCommandName));
    return MStatus::kSuccess;
  } catch (...) {
    reportCaughtException("uninitializePlugin");
    return MStatus::kFailure;
  }
}
