#include "src/preview_mesh/out_mesh_compute.h"

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MPlug.h>

#include "base/math/truncate_to_int.h"
#include "meshfile/anim_frame.h"
#include "src/module/api_check.h"
#include "src/preview_mesh/preview_mesh_build.h"
#include "src/scene_cache/scene_cache.h"
#include "src/scene_loading/scene_loading.h"
#include "src/zarnscene_node/zarnscene_node.h"

namespace ZarnPipe {

MStatus computeSceneOutMesh(const MObject& node, MDataBlock& data) {
  typedef ZarnSceneNode N;
  const MString pathText = MPlug(node, N::aFilePath).asString();
  const ZUtils::CharString path(pathText.asChar());
  const char* key = path.ptr() ? path.ptr() : "";
  ZarnSceneData* scene = sceneCache().findOrCreate(path);
  if (!scene) return MStatus::kFailure;

  const bool flip = MPlug(node, N::aFlipAxis).asBool();
  const int t = ZUtils::truncateToInt(data.inputValue(N::aInputTime).asTime().value());
  const int startLimit = data.inputValue(N::aFrameStartLimit).asInt();
  const int cacheCount = data.inputValue(N::aFrameCache).asInt();

  if (!scene->hasFrames()) {
    loadSceneWithProgress(scene, key, &startLimit, &cacheCount);
    // The purge after loading keeps this node's scene, but look it up again
    // rather than trust that.
    scene = sceneCache().find(key);
    if (!scene) return MStatus::kFailure;
  }

  MDataHandle out = data.outputValue(N::aOutMesh);
  MFnMeshData dataFn;
  MObject meshData = dataFn.create();
  MFnMesh meshFn;

  const double speed = data.inputValue(N::aAnimSpeed).asFloat();
  const double offset = data.inputValue(N::aAnimOffset).asFloat();
  const int length = data.inputValue(N::aAnimLength).asInt();
  const int start = data.inputValue(N::aAnimStart).asInt();
  const short type = data.inputValue(N::aAnimationType).asShort();
  const int frame =
      ZUtils::truncateToInt(animFrameForTime(static_cast<double>(t), type, start, length, offset, speed, nullptr));

  const PreviewRecordList records = scene->getFrameMeshes(frame);
  MPointArray points;
  MIntArray counts, connects;
  int vertexTotal = 0;
  const int faceTotal = buildPreviewMeshArrays(records, flip, points, counts, connects, &vertexTotal);

  MStatus status;
  meshFn.create(vertexTotal, faceTotal, points, counts, connects, meshData, &status);
  ZARN_CHECK_MSTATUS(status);
  out.set(meshData);
  out.setClean();
  return status;
}

}  // namespace ZarnPipe
