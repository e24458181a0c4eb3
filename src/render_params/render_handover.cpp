/*
 * Hands a scene node's settings to the renderer. It asks the geometry info for a "ZarnScene"
 * plug-in and gives it the file path, the add flags, the animation values, use_transform and a
 * transform parameter that samples the preview's transform node. It then marks the result
 * attribute 1 and clean. A missing geometry info, plug-in manager or plug-in refuses with a
 * printed message and kFailure before any parameter is set.
 */
#include "src/render_params/render_handover.h"

#include <maya/MDagPath.h>
#include <maya/MDataHandle.h>
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>
#include <maya/MString.h>

#include <cstdio>
#include <memory>

#include "renderer/geom_info.h"
#include "renderer/plugin_interface.h"
#include "src/module/api_check.h"
#include "src/render_params/def_params.h"
#include "src/render_params/node_transform_param.h"

namespace ZarnPipe {

namespace {

// Prints to standard output and flushes, so the message shows at once, then fails the compute.
MStatus refuse(const char* message) {
  std::printf("%s\n", message);
  std::fflush(stdout);
  return MStatus::kFailure;
}

// The transform above the mesh shape that outMesh feeds; empty when outMesh
// feeds nothing or its first connection is not a DAG node.
MDagPath previewTransformPath(const MPlug& outMesh) {
  MDagPath path;
  if (!outMesh.isConnected()) return path;
  MPlugArray connections;
  // Connections are gathered in both directions, as source and as destination; only the first
  // entry is followed.
  outMesh.connectedTo(connections, true, true);
  if (connections.length() == 0) return path;
  MDagPath shapePath;
  const MStatus found = MDagPath::getAPathTo(connections[0].node(), shapePath);
  ZARN_CHECK_MSTATUS(found);
  // A node Maya cannot reach by a DAG path leaves the path empty, and the parameter then samples
  // the identity.
  if (found != MStatus::kSuccess) return path;
  ZARN_CHECK_MSTATUS(path.set(shapePath));
  // Popping one level turns the shape's path into its parent transform's path, e.g. |grp|xf|shape
  // becomes |grp|xf.
  ZARN_CHECK_MSTATUS(path.pop(1));
  return path;
}

}  // namespace

MStatus handOverToRenderer(const HandOverSettings& settings, MDataBlock& data, const MObject& result) {
  ZarnGeomInfo* geomInfo = settings.geomInfo;
  if (!geomInfo) return refuse("No ZarnGeomInfo!");
  if (!geomInfo->getPluginManager()) return refuse("No PluginManager!");
  bool isNew = false;
  ZUtils::ZarnPlugin* plugin = geomInfo->newPlugin("ZarnScene", &isNew);
  if (!plugin) return refuse("Can't add ZarnAsset plugin!");
  ZUtils::ZarnPluginInterface* receiver = plugin;

  const MDagPath transformPath = previewTransformPath(settings.outMesh);

  // The plug-in keeps every parameter, whatever setParameter answers.
  auto hand = [receiver](std::unique_ptr<ZUtils::ZarnPluginParameter> param) {
    // release passes ownership to setParameter; the unique_ptr only guards the allocation until
    // then.
    receiver->setParameter(param.release());
  };
  auto boolParam = [&](const char* name, bool value) {
    hand(std::make_unique<ZUtils::DefIntParam>(name, value ? 1 : 0, 0));
  };
  hand(std::make_unique<ZUtils::DefStringParam>("filepath", settings.filePath.asChar(), 0));
  boolParam("add_nodes", settings.addNodes);
  boolParam("add_lights", settings.addLights);
  boolParam("add_environment", settings.addEnvironment);
  const SceneAnimation& animation = settings.animation;
  hand(std::make_unique<ZUtils::DefIntParam>("anim_type", animation.type, 0));
  // The double values are narrowed to float for the renderer's float parameters.
  hand(std::make_unique<ZUtils::DefFloatParam>("anim_speed", static_cast<float>(animation.speed), 0));
  hand(std::make_unique<ZUtils::DefFloatParam>("anim_offset", static_cast<float>(animation.offset), 0));
  hand(std::make_unique<ZUtils::DefIntParam>("anim_start", animation.start, 0));
  hand(std::make_unique<ZUtils::DefIntParam>("anim_length", animation.length, 0));
  boolParam("use_transform", settings.useTransform);
  // The transform parameter is always handed over, even when use_transform is 0.
  hand(std::make_unique<ZarnSceneNodeTransfromParam>("transform", transformPath, settings.flipAxis ? 1 : 0));

  MDataHandle resultHandle = data.outputValue(result);
  // 1 tells the renderer the hand-over ran. setClean keeps further pulls from computing again
  // until zarnGeomInfo is dirtied.
  resultHandle.setInt(1);
  resultHandle.setClean();
  return MStatus::kSuccess;
}

}  // namespace ZarnPipe
