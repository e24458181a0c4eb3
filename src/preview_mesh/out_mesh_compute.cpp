#include "src/preview_mesh/out_mesh_compute.h"

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>

#include <cstdint>

#include "base/threads/critical_section.h"
#include "scene/scene_cache.h"
#include "src/module/api_check.h"
#include "src/preview_mesh/preview_mesh_build.h"
#include "src/scene_loading/scene_loading.h"

namespace ZarnPipe {

namespace {

// The mesh arrays of the last compute, reused by the next: MFnMesh::create
// copies them into the mesh data, so they are free again once it returns. A
// frame of the size of the last one is then written in place in one pass,
// with nothing allocated or cleared. One compute uses them at a time; a
// compute that finds them taken (another node computing on another thread)
// builds arrays of its own. They are freed when the plug-in unloads, or when
// a frame needs less than half of what they hold.
struct ReusedMeshArrays {
  CriticalSection lock;
  MFloatPointArray points;
  MIntArray counts;
  MIntArray connects;
};

ReusedMeshArrays& reusedMeshArrays() {
  static ReusedMeshArrays arrays;
  return arrays;
}

class MeshArrays {
 public:
  MeshArrays() : reused_(reusedMeshArrays()), held_(reused_.lock.tryEnter()) {}
  ~MeshArrays() {
    if (held_) reused_.lock.leave();
  }
  MeshArrays(const MeshArrays&) = delete;
  MeshArrays& operator=(const MeshArrays&) = delete;

  MFloatPointArray& points() { return held_ ? reused_.points : points_; }
  MIntArray& counts() { return held_ ? reused_.counts : counts_; }
  MIntArray& connects() { return held_ ? reused_.connects : connects_; }

  // Drops reused arrays more than twice the size of a frame of this many points.
  void fit(int64_t vertices) {
    if (held_ && vertices < reused_.points.length() / 2) {
      reused_.points = MFloatPointArray();
      reused_.counts = MIntArray();
      reused_.connects = MIntArray();
    }
  }

 private:
  ReusedMeshArrays& reused_;
  const bool held_;
  MFloatPointArray points_;
  MIntArray counts_, connects_;
};

}  // namespace

MStatus computeSceneOutMesh(const OutMeshSettings& settings, MDataBlock& data, const MObject& outMesh) {
  const ZUtils::CharString path(settings.filePath.asChar());
  const char* key = path.text();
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
  MeshArrays arrays;
  int64_t vertices = 0;
  for (const PreviewMeshRecord* r : records) vertices += r->previewVertexCount;
  arrays.fit(vertices);
  int vertexTotal = 0;
  const int faceTotal = buildPreviewMeshArrays(records, settings.flipAxis, arrays.points(), arrays.counts(),
                                               arrays.connects(), &vertexTotal);

  MStatus status;
  meshFn.create(vertexTotal, faceTotal, arrays.points(), arrays.counts(), arrays.connects(), meshData, &status);
  ZARN_CHECK_MSTATUS(status);
  out.set(meshData);
  out.setClean();
  return status;
}

}  // namespace ZarnPipe
