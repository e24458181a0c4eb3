#include "src/preview_mesh/out_mesh_compute.h"

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>

#include "scene/scene_cache.h"
#include "src/module/api_check.h"
#include "src/preview_mesh/preview_mesh_build.h"
#include "src/scene_loading/scene_loading.h"

namespace ZarnPipe {

MStatus computeSceneOutMesh(const OutMeshSettings& settings, MDataBlock& data, const MObject& outMesh) {
  const ZUtils::CharString path(settings.filePath.asChar());
  const char* key = path.ptr() ? path.ptr() : "";
  ZarnSceneData* scene = sceneCache().findOrCreate(path);
  if (!scene) return MStatus::kFailure;

  if (!scene->hasFrames()) {
    loadSceneWithProgress(scene, key, &settings.frameStartLimit, &settings.frameCache, settings.previewFaceBudget);
    // The purge after loading keeps this node's scene, but look it up again
    // rather than trust that.
    scene = sceneCache().find(key);
    if (!scene) return MStatus::kFailure;
  }

  MDataHandle out = data.outputValue(outMesh);
  MFnMeshData dataFn;
  MObject meshData = dataFn.create();
  MFnMesh meshFn;

  const int frame = sceneFrameAtTime(settings.time, settings.animation);
  const PreviewRecordList records = scene->getFrameMeshes(frame);
  MPointArray points;
  MIntArray counts, connects;
  int vertexTotal = 0;
  const int faceTotal = buildPreviewMeshArrays(records, settings.flipAxis, points, counts, connects, &vertexTotal);

  MStatus status;
  meshFn.create(vertexTotal, faceTotal, points, counts, connects, meshData, &status);
  ZARN_CHECK_MSTATUS(status);
  out.set(meshData);
  out.setClean();
  return status;
}

}  // namespace ZarnPipe
