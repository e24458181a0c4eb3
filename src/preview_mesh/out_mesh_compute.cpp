#include "src/preview_mesh/out_mesh_compute.h"

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MPlug.h>

#include <cmath>
#include <cstdint>

#include "base/threads/critical_section.h"
#include "meshfile/anim_frame.h"
#include "src/module/api_check.h"
#include "src/preview_mesh/preview_mesh_build.h"
#include "src/scene_cache/scene_cache.h"
#include "src/scene_loading/scene_loading.h"
#include "src/zarnscene_node/zarnscene_node.h"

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
  MPointArray points;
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

  MPointArray& points() { return held_ ? reused_.points : points_; }
  MIntArray& counts() { return held_ ? reused_.counts : counts_; }
  MIntArray& connects() { return held_ ? reused_.connects : connects_; }

  // Drops reused arrays more than twice the size of a frame of this many points.
  void fit(int64_t vertices) {
    if (held_ && vertices < reused_.points.length() / 2) {
      reused_.points = MPointArray();
      reused_.counts = MIntArray();
      reused_.connects = MIntArray();
    }
  }

 private:
  ReusedMeshArrays& reused_;
  const bool held_;
  MPointArray points_;
  MIntArray counts_, connects_;
};

}  // namespace

int truncateFrame(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(value);
}

MStatus computeSceneOutMesh(const MObject& node, MDataBlock& data) {
  typedef ZarnSceneNode N;
  const MString pathText = MPlug(node, N::aFilePath).asString();
  const ZUtils::CharString path(pathText.asChar());
  const char* key = path.ptr() ? path.ptr() : "";
  ZarnSceneData* scene = sceneCache().findOrCreate(path);
  if (!scene) return MStatus::kFailure;

  const bool flip = MPlug(node, N::aFlipAxis).asBool();
  const int t = truncateFrame(data.inputValue(N::aInputTime).asTime().value());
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
      truncateFrame(animFrameForTime(static_cast<double>(t), type, start, length, offset, speed, nullptr));

  const PreviewRecordList records = scene->getFrameMeshes(frame);
  MeshArrays arrays;
  int64_t vertices = 0;
  for (const PreviewMeshRecord* r : records) vertices += r->previewVertexCount;
  arrays.fit(vertices);
  int vertexTotal = 0;
  const int faceTotal =
      buildPreviewMeshArrays(records, flip, arrays.points(), arrays.counts(), arrays.connects(), &vertexTotal);

  MStatus status;
  meshFn.create(vertexTotal, faceTotal, arrays.points(), arrays.counts(), arrays.connects(), meshData, &status);
  ZARN_CHECK_MSTATUS(status);
  out.set(meshData);
  out.setClean();
  return status;
}

}  // namespace ZarnPipe
