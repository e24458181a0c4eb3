#include "src/render_params/render_handover.h"

#include <maya/MDGContext.h>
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
#include "src/zarnscene_node/zarnscene_node.h"

namespace ZarnPipe {

namespace {

MStatus refuse(const char* message) {
  std::printf("%s\n", message);
  std::fflush(stdout);
  return MStatus::kFailure;
}

// The transform above the mesh shape that outMesh feeds; empty when outMesh
// feeds nothing or its first connection is not a DAG node.
MDagPath previewTransformPath(const MObject& node) {
  MDagPath path;
  const MPlug outMesh(node, ZarnSceneNode::aOutMesh);
  if (!outMesh.isConnected()) return path;
  MPlugArray connections;
  outMesh.connectedTo(connections, true, true);
  if (connections.length() == 0) return path;
  MDagPath shapePath;
  const MStatus found = MDagPath::getAPathTo(connections[0].node(), shapePath);
  ZARN_CHECK_MSTATUS(found);
  if (found != MStatus::kSuccess) return path;
  ZARN_CHECK_MSTATUS(path.set(shapePath));
  ZARN_CHECK_MSTATUS(path.pop(1));
  return path;
}

}  // namespace

MStatus handOverToRenderer(const MObject& node, MDataBlock& data) {
  const MDGContext& normal = MDGContext::fsNormal;
  const bool flipAxis = MPlug(node, ZarnSceneNode::aFlipAxis).asBool(normal);

  auto* geomInfo = static_cast<ZarnGeomInfo*>(data.inputValue(ZarnSceneNode::aZarnGeomInfo).asAddr());
  if (!geomInfo) return refuse("No ZarnGeomInfo!");
  if (!geomInfo->getPluginManager()) return refuse("No PluginManager!");
  bool isNew = false;
  ZUtils::ZarnPlugin* plugin = geomInfo->newPlugin("ZarnScene", &isNew);
  if (!plugin) return refuse("Can't add ZarnAsset plugin!");
  ZUtils::ZarnPluginInterface* receiver = plugin;

  const MDagPath transformPath = previewTransformPath(node);

  // The plug-in keeps every parameter, whatever setParameter answers.
  auto hand = [receiver](std::unique_ptr<ZUtils::ZarnPluginParameter> param) {
    receiver->setParameter(param.release());
  };
  auto boolParam = [&](const char* name, const MObject& attr) {
    hand(std::make_unique<ZUtils::DefIntParam>(name, MPlug(node, attr).asBool(normal) ? 1 : 0, 0));
  };
  const MString filePath = MPlug(node, ZarnSceneNode::aFilePath).asString(normal);
  hand(std::make_unique<ZUtils::DefStringParam>("filepath", filePath.asChar(), 0));
  boolParam("add_nodes", ZarnSceneNode::aAddNodes);
  boolParam("add_lights", ZarnSceneNode::aAddLights);
  boolParam("add_environment", ZarnSceneNode::aAddEnvironment);
  hand(std::make_unique<ZUtils::DefIntParam>("anim_type", MPlug(node, ZarnSceneNode::aAnimationType).asShort(normal),
                                             0));
  hand(
      std::make_unique<ZUtils::DefFloatParam>("anim_speed", MPlug(node, ZarnSceneNode::aAnimSpeed).asFloat(normal), 0));
  hand(std::make_unique<ZUtils::DefFloatParam>("anim_offset", MPlug(node, ZarnSceneNode::aAnimOffset).asFloat(normal),
                                               0));
  hand(std::make_unique<ZUtils::DefIntParam>("anim_start", MPlug(node, ZarnSceneNode::aAnimStart).asInt(normal), 0));
  hand(std::make_unique<ZUtils::DefIntParam>("anim_length", MPlug(node, ZarnSceneNode::aAnimLength).asInt(normal), 0));
  boolParam("use_transform", ZarnSceneNode::aUseTransform);
  hand(std::make_unique<ZarnSceneNodeTransfromParam>("transform", transformPath, flipAxis ? 1 : 0));

  MDataHandle result = data.outputValue(ZarnSceneNode::aZarnGeomResult);
  result.setInt(1);
  result.setClean();
  return MStatus::kSuccess;
}

}  // namespace ZarnPipe
