/*
 * Defines the scene node's attributes, their dependencies and its compute. compute serves three
 * outputs: outMesh in Objects mode is built from the scene file at inputTime, outViewTransform in
 * Camera mode keeps its value, and zarnGeomResult hands the settings to the renderer. The creator
 * registers each node in liveSceneNodes and raises the preview budget; the destructor removes the
 * node and purges scenes that no node shows. initialize must create every attribute before adding
 * them and add them before declaring dependencies.
 */
#include "src/zarnscene_node/zarnscene_node.h"

#include <maya/MDGContext.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnEnumAttribute.h>
#include <maya/MFnMatrixAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnStringData.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MFnUnitAttribute.h>

#include <memory>

#include "src/module/api_check.h"
#include "src/preview_mesh/out_mesh_compute.h"
#include "src/render_params/render_handover.h"
#include "src/scene_loading/scene_loading.h"
#include "src/zarnscene_node/node_state.h"

namespace ZarnPipe {

MObject ZarnSceneNode::aFilePath;
MObject ZarnSceneNode::aUseTransform;
MObject ZarnSceneNode::aFlipAxis;
MObject ZarnSceneNode::aAddNodes;
MObject ZarnSceneNode::aAddLights;
MObject ZarnSceneNode::aAddEnvironment;
MObject ZarnSceneNode::aInputTime;
MObject ZarnSceneNode::aMode;
MObject ZarnSceneNode::aAnimationType;
MObject ZarnSceneNode::aAnimStart;
MObject ZarnSceneNode::aAnimOffset;
MObject ZarnSceneNode::aAnimSpeed;
MObject ZarnSceneNode::aAnimLength;
MObject ZarnSceneNode::aFrameStartLimit;
MObject ZarnSceneNode::aFrameEndLimit;
MObject ZarnSceneNode::aFrameCache;
MObject ZarnSceneNode::aZarnGeomInfo;
MObject ZarnSceneNode::aZarnGeomResult;
MObject ZarnSceneNode::aOutZarnPluginData;
MObject ZarnSceneNode::aOutApiType;
MObject ZarnSceneNode::aOutApiClassification;
MObject ZarnSceneNode::aOutMesh;
MObject ZarnSceneNode::aOutViewTransform;

namespace {

// An int attribute with a hard minimum and a soft maximum of 100.
MObject makeLimitedInt(MFnNumericAttribute& fn, const char* name, const char* brief, int value, int minimum) {
  MStatus st;
  MObject attr = fn.create(name, brief, MFnNumericData::kInt, value, &st);
  ZARN_CHECK_MSTATUS(st);
  // The minimum is a hard bound on the value, while the soft maximum only sets the slider range,
  // so a value such as 250 is still accepted.
  ZARN_CHECK_MSTATUS(fn.setMin(minimum));
  ZARN_CHECK_MSTATUS(fn.setSoftMax(100));
  return attr;
}

// The float counterpart has a hard floor of 0 and a slider up to 100, with value as the default.
MObject makeLimitedFloat(MFnNumericAttribute& fn, const char* name, const char* brief, double value) {
  MStatus st;
  MObject attr = fn.create(name, brief, MFnNumericData::kFloat, value, &st);
  ZARN_CHECK_MSTATUS(st);
  ZARN_CHECK_MSTATUS(fn.setMin(0.0));
  ZARN_CHECK_MSTATUS(fn.setSoftMax(100.0));
  return attr;
}

MObject makeBool(MFnNumericAttribute& fn, const char* name, const char* brief, bool value) {
  MStatus st;
  // The bool default is passed to create as 1.0 or 0.0.
  MObject attr = fn.create(name, brief, MFnNumericData::kBoolean, value ? 1.0 : 0.0, &st);
  ZARN_CHECK_MSTATUS(st);
  return attr;
}

// A hidden, stored, not keyable string with a default text.
MObject makeApiText(MFnTypedAttribute& fn, const char* name, const char* brief, const char* text) {
  MStatus st;
  MFnStringData data;
  // A string attribute takes its default as a data object, so the text is wrapped in string data
  // first.
  MObject value = data.create(text, &st);
  ZARN_CHECK_MSTATUS(st);
  MObject attr = fn.create(name, brief, MFnData::kString, value, &st);
  ZARN_CHECK_MSTATUS(st);
  // Stored, so the texts are saved with the scene; hidden and not keyable, so they stay out of the
  // editors and animation.
  ZARN_CHECK_MSTATUS(fn.setStorable(true));
  ZARN_CHECK_MSTATUS(fn.setKeyable(false));
  ZARN_CHECK_MSTATUS(fn.setHidden(true));
  return attr;
}

// The flags every computed or hand-over attribute shares: neither keyable nor
// stored, readable, and writable as asked.
void setOutputFlags(MFnAttribute& fn, bool writable) {
  ZARN_CHECK_MSTATUS(fn.setKeyable(false));
  // Not stored: these values are never saved with the scene.
  ZARN_CHECK_MSTATUS(fn.setStorable(false));
  ZARN_CHECK_MSTATUS(fn.setReadable(true));
  // zarnGeomInfo, outMesh and outViewTransform are made writable; zarnGeomResult is not.
  ZARN_CHECK_MSTATUS(fn.setWritable(writable));
}

}  // namespace

void* ZarnSceneNode::creator() {
  try {
    // The budget is set on every creation, so it is 2000 from the first node on; nothing in this
    // file lowers it.
    previewFaceBudget() = 2000;
    auto node = std::make_unique<ZarnSceneNode>();
    // The node is inserted while the unique_ptr still owns it, so if the insert throws the node is
    // freed and never returned.
    liveSceneNodes().insert(node.get());
    return node.release();
  } catch (...) {
    reportCaughtException("ZarnScene creator");
    return nullptr;
  }
}

ZarnSceneNode::~ZarnSceneNode() {
  try {
    // The node is erased before the purge, so its own path no longer keeps its scene cached.
    liveSceneNodes().erase(this);
    purgeUnusedScenes();
  } catch (...) {
    reportCaughtException("ZarnScene destructor");
  }
}

// Draws nothing itself.
void ZarnSceneNode::draw(M3dView&, const MDagPath&, M3dView::DisplayStyle, M3dView::DisplayStatus) {}

MStatus ZarnSceneNode::compute(const MPlug& plug, MDataBlock& data) {
  try {
    // mode 0 is Objects and 1 is Camera; an output asked for in the other mode answers
    // kUnknownParameter.
    const short mode = MPlug(thisMObject(), aMode).asShort();
    if (plug == aOutMesh) return mode == 0 ? computeOutMesh(data) : MStatus(MStatus::kUnknownParameter);
    // Camera mode keeps whatever the view transform holds.
    if (plug == aOutViewTransform) return mode == 1 ? MStatus(MStatus::kSuccess) : MStatus(MStatus::kUnknownParameter);
    // zarnGeomResult is computed in either mode.
    if (plug == aZarnGeomResult) return computeGeomResult(data);
    return MStatus::kUnknownParameter;
  } catch (...) {
    reportCaughtException("ZarnScene compute");
    return MStatus::kFailure;
  }
}

MStatus ZarnSceneNode::computeOutMesh(MDataBlock& data) {
  const MObject node = thisMObject();
  OutMeshSettings settings;
  // FilePath and FlipAxis are read through plugs; the other inputs come from the data block.
  settings.filePath = MPlug(node, aFilePath).asString();
  settings.flipAxis = MPlug(node, aFlipAxis).asBool();
  // value() is in the MTime's own unit; it is not converted here.
  settings.time = data.inputValue(aInputTime).asTime().value();
  settings.frameStartLimit = data.inputValue(aFrameStartLimit).asInt();
  settings.frameCache = data.inputValue(aFrameCache).asInt();
  settings.animation.speed = data.inputValue(aAnimSpeed).asFloat();
  settings.animation.offset = data.inputValue(aAnimOffset).asFloat();
  settings.animation.length = data.inputValue(aAnimLength).asInt();
  settings.animation.start = data.inputValue(aAnimStart).asInt();
  // The enum is read as a short: 0 Loop, 1 Once, 2 Ping-Pong, 3 Still.
  settings.animation.type = data.inputValue(aAnimationType).asShort();
  // The shared budget: 200 before any node exists, 2000 after.
  settings.previewFaceBudget = previewFaceBudget();
  return computeSceneOutMesh(settings, data, aOutMesh);
}

MStatus ZarnSceneNode::computeGeomResult(MDataBlock& data) {
  const MObject node = thisMObject();
  // Every setting is read through plugs in the normal context, whatever context the renderer's
  // pull runs in; only geomInfo comes from the data block.
  const MDGContext& normal = MDGContext::fsNormal;
  HandOverSettings settings;
  settings.flipAxis = MPlug(node, aFlipAxis).asBool(normal);
  // The raw address the renderer wrote; null makes the hand-over refuse.
  settings.geomInfo = static_cast<ZarnGeomInfo*>(data.inputValue(aZarnGeomInfo).asAddr());
  settings.filePath = MPlug(node, aFilePath).asString(normal);
  settings.addNodes = MPlug(node, aAddNodes).asBool(normal);
  settings.addLights = MPlug(node, aAddLights).asBool(normal);
  settings.addEnvironment = MPlug(node, aAddEnvironment).asBool(normal);
  settings.animation.type = MPlug(node, aAnimationType).asShort(normal);
  settings.animation.speed = MPlug(node, aAnimSpeed).asFloat(normal);
  settings.animation.offset = MPlug(node, aAnimOffset).asFloat(normal);
  settings.animation.start = MPlug(node, aAnimStart).asInt(normal);
  settings.animation.length = MPlug(node, aAnimLength).asInt(normal);
  settings.useTransform = MPlug(node, aUseTransform).asBool(normal);
  // The plug itself is passed, so the hand-over can follow its connection to the mesh shape it
  // feeds.
  settings.outMesh = MPlug(node, aOutMesh);
  return handOverToRenderer(settings, data, aZarnGeomResult);
}

namespace {

// The scene file and what the hand-over includes of it.
void createSceneAttributes(MFnTypedAttribute& typedFn, MFnNumericAttribute& numFn) {
  MStatus st;
  // A string with no default text.
  ZarnSceneNode::aFilePath = typedFn.create("FilePath", "fPath", MFnData::kString, &st);
  ZARN_CHECK_MSTATUS(st);
  // UseTransform, AddNodes and AddLights default to on; FlipAxis and AddEnvironment default to
  // off.
  ZarnSceneNode::aUseTransform = makeBool(numFn, "UseTransform", "useTm", true);
  ZarnSceneNode::aFlipAxis = makeBool(numFn, "FlipAxis", "flipAxis", false);
  ZarnSceneNode::aAddNodes = makeBool(numFn, "AddNodes", "aNodes", true);
  ZarnSceneNode::aAddLights = makeBool(numFn, "AddLights", "aLights", true);
  ZarnSceneNode::aAddEnvironment = makeBool(numFn, "AddEnvironment", "aEnv", false);
}

// The time, the mode, the animation and the frame cache.
void createTimeAttributes(MFnNumericAttribute& numFn, MFnUnitAttribute& unitFn, MFnEnumAttribute& enumFn) {
  MStatus st;
  // inputTime is hidden, so it is meant to be driven by a connection rather than edited.
  ZarnSceneNode::aInputTime = unitFn.create("inputTime", "inTime", MFnUnitAttribute::kTime, 0.0, &st);
  ZARN_CHECK_MSTATUS(st);
  ZARN_CHECK_MSTATUS(unitFn.setHidden(true));

  // The field values are the numbers compute compares mode against.
  ZarnSceneNode::aMode = enumFn.create("mode", "md", 0, &st);
  ZARN_CHECK_MSTATUS(st);
  ZARN_CHECK_MSTATUS(enumFn.addField("Objects", 0));
  ZARN_CHECK_MSTATUS(enumFn.addField("Camera", 1));
  ZARN_CHECK_MSTATUS(enumFn.setKeyable(false));

  ZarnSceneNode::aAnimationType = enumFn.create("animationType", "aT", 0, &st);
  ZARN_CHECK_MSTATUS(st);
  // The field values are the ones handed to the renderer as anim_type.
  ZARN_CHECK_MSTATUS(enumFn.addField("Loop", 0));
  ZARN_CHECK_MSTATUS(enumFn.addField("Once", 1));
  ZARN_CHECK_MSTATUS(enumFn.addField("Ping-Pong", 2));
  ZARN_CHECK_MSTATUS(enumFn.addField("Still", 3));
  ZARN_CHECK_MSTATUS(enumFn.setKeyable(false));

  // animStart defaults to 1 with a floor of 0; animLength defaults to 100 with a floor of 1, so a
  // length of 0 cannot be set.
  ZarnSceneNode::aAnimStart = makeLimitedInt(numFn, "animStart", "aSt", 1, 0);
  ZarnSceneNode::aAnimOffset = makeLimitedFloat(numFn, "animOffset", "aOf", 0.0);
  ZarnSceneNode::aAnimSpeed = makeLimitedFloat(numFn, "animSpeed", "aSp", 1.0);
  ZarnSceneNode::aAnimLength = makeLimitedInt(numFn, "animLength", "aLn", 100, 1);
  // The frame limits default to 1, 100 and 1, each with a floor of -1.
  ZarnSceneNode::aFrameStartLimit = makeLimitedInt(numFn, "frameStartLimit", "st", 1, -1);
  ZarnSceneNode::aFrameEndLimit = makeLimitedInt(numFn, "frameEndLimit", "et", 100, -1);
  ZarnSceneNode::aFrameCache = makeLimitedInt(numFn, "frameCache", "fc", 1, -1);
}

// What the renderer reads and writes at hand-over, and the API texts it asks for.
void createHandOverAttributes(MFnTypedAttribute& typedFn, MFnNumericAttribute& numFn) {
  MStatus st;
  // The renderer writes the address of its geometry-info object here. The
  // address is dereferenced at hand-over, so it must come from in-process
  // code: no connection can feed it, and it is never saved.
  ZarnSceneNode::aZarnGeomInfo = numFn.createAddr("zarnGeomInfo", "zgi", nullptr, &st);
  ZARN_CHECK_MSTATUS(st);
  // Writable so the renderer can store its address; not stored, so no stale address is ever loaded
  // from a file.
  setOutputFlags(numFn, true);
  ZARN_CHECK_MSTATUS(numFn.setHidden(true));
  ZARN_CHECK_MSTATUS(numFn.setConnectable(false));

  // A read-only int that stays 0 until a hand-over sets it to 1.
  ZarnSceneNode::aZarnGeomResult = numFn.create("zarnGeomResult", "zgr", MFnNumericData::kInt, 0, &st);
  ZARN_CHECK_MSTATUS(st);
  setOutputFlags(numFn, false);
  ZARN_CHECK_MSTATUS(numFn.setHidden(true));

  ZarnSceneNode::aOutZarnPluginData = numFn.create("outZarnPluginData", "znPlD", MFnNumericData::kInt, 0, &st);
  ZARN_CHECK_MSTATUS(st);
  // Only hidden; its other flags stay at their defaults.
  ZARN_CHECK_MSTATUS(numFn.setHidden(true));

  // The texts default to "ZarnGeometry" and "geometry".
  ZarnSceneNode::aOutApiType = makeApiText(typedFn, "outApiType", "oat", "ZarnGeometry");
  ZarnSceneNode::aOutApiClassification = makeApiText(typedFn, "outApiClassification", "oac", "geometry");
}

// The preview mesh and the camera mode's view transform.
void createOutputAttributes(MFnTypedAttribute& typedFn, MFnMatrixAttribute& matrixFn) {
  MStatus st;
  // Not stored: the preview is rebuilt from the scene file rather than saved.
  ZarnSceneNode::aOutMesh = typedFn.create("outMesh", "oMesh", MFnData::kMesh, &st);
  ZARN_CHECK_MSTATUS(st);
  setOutputFlags(typedFn, true);

  // A double-precision matrix; Camera mode's compute leaves whatever it holds.
  ZarnSceneNode::aOutViewTransform = matrixFn.create("outViewTransform", "oViewTm", MFnMatrixAttribute::kDouble, &st);
  ZARN_CHECK_MSTATUS(st);
  setOutputFlags(matrixFn, true);
}

}  // namespace

// The attributes in the order the node lists them.
void ZarnSceneNode::addAttributes() {
  // This runs after every create helper; the list fixes the order in which the node lists its
  // attributes.
  for (const MObject* attr : {&aMode,
                              &aFilePath,
                              &aUseTransform,
                              &aFlipAxis,
                              &aAddNodes,
                              &aAddLights,
                              &aAddEnvironment,
                              &aInputTime,
                              &aAnimationType,
                              &aAnimStart,
                              &aAnimOffset,
                              &aAnimSpeed,
                              &aAnimLength,
                              &aFrameStartLimit,
                              &aFrameEndLimit,
                              &aFrameCache,
                              &aOutMesh,
                              &aOutViewTransform,
                              &aZarnGeomInfo,
                              &aZarnGeomResult,
                              &aOutZarnPluginData,
                              &aOutApiType,
                              &aOutApiClassification})
    ZARN_CHECK_MSTATUS(addAttribute(*attr));
}

// Only outMesh depends on the scene and time inputs. outViewTransform depends on mode alone and
// zarnGeomResult on zarnGeomInfo alone, so editing a setting such as AddNodes does not dirty the
// hand-over.
void ZarnSceneNode::declareDependencies() {
  ZARN_CHECK_MSTATUS(attributeAffects(aMode, aOutMesh));
  ZARN_CHECK_MSTATUS(attributeAffects(aMode, aOutViewTransform));
  for (const MObject* input : {&aFilePath, &aFlipAxis, &aInputTime, &aAnimationType, &aAnimStart, &aAnimOffset,
                               &aAnimSpeed, &aAnimLength, &aFrameStartLimit, &aFrameEndLimit, &aFrameCache})
    ZARN_CHECK_MSTATUS(attributeAffects(*input, aOutMesh));
  ZARN_CHECK_MSTATUS(attributeAffects(aZarnGeomInfo, aZarnGeomResult));
}

// Order matters here: the helpers fill the static MObjects, addAttributes registers them, and
// attributeAffects needs them registered.
MStatus ZarnSceneNode::initialize() {
  try {
    MFnTypedAttribute typedFn;
    MFnNumericAttribute numFn;
    MFnUnitAttribute unitFn;
    MFnEnumAttribute enumFn;
    MFnMatrixAttribute matrixFn;
    // One function set per kind is reused across attributes; each helper sets flags right after
    // its create, since the setters act on the set's most recent attribute.
    createSceneAttributes(typedFn, numFn);
    createTimeAttributes(numFn, unitFn, enumFn);
    createHandOverAttributes(typedFn, numFn);
    createOutputAttributes(typedFn, matrixFn);
    addAttributes();
    declareDependencies();
    return MStatus::kSuccess;
  } catch (...) {
    reportCaughtException("ZarnScene initialize");
    return MStatus::kFailure;
  }
}

}  // namespace ZarnPipe
