#pragma once
// The scene walker's callbacks: they collect the "Node" objects of a parsed
// scene and turn each Node's "geometry" and "transform" at one time into a
// preview record. ZarnSceneData::loadFrames drives them.

#include <memory>
#include <vector>

#include "parser/parser_interfaces.h"
#include "scene/scene_data.h"

namespace ZarnPipe {

// Keeps the objects whose type is "Node".
class ZarnSceneEnumNodes : public ZUtils::EnumObjCallback {
 public:
  explicit ZarnSceneEnumNodes(std::vector<ZUtils::Object*>& nodes) : nodes_(nodes) {}
  int call(ZUtils::Object* object) override;

 private:
  std::vector<ZUtils::Object*>& nodes_;
};

// The first "geometry" property of a Node: makes the Node's record of the
// frame, if its geometry gives one, and appends it to the frame's list. A
// record keeps at most faceBudget preview triangles.
class ZarnSceneEnumGeom : public ZUtils::EnumPropCallback {
 public:
  ZarnSceneEnumGeom(ZarnSceneData::FrameRecords& list, double time, int faceBudget)
      : record(nullptr), list_(list), time_(time), faceBudget_(faceBudget) {}
  int call(ZUtils::Property* property) override;

  PreviewMeshRecord* record;  // the record made (owned by the list), or null

 private:
  ZarnSceneData::FrameRecords& list_;
  double time_;
  int faceBudget_;
};

// Copies the Node's "transform" into the record.
class ZarnSceneEnumTm : public ZUtils::EnumPropCallback {
 public:
  ZarnSceneEnumTm(PreviewMeshRecord* record, double time) : record_(record), time_(time) {}
  int call(ZUtils::Property* property) override;

 private:
  PreviewMeshRecord* record_;
  double time_;
};

// "vertices" and "faces" of a triangle mesh into the record.
class ZarnSceneEnumMesh : public ZUtils::EnumPropCallback {
 public:
  ZarnSceneEnumMesh(PreviewMeshRecord* record, double time) : record_(record), time_(time), found_(0) {}
  int call(ZUtils::Property* property) override;

 private:
  PreviewMeshRecord* record_;
  double time_;
  int found_;
};

// The object a displaced or smoothed mesh names in "mesh".
class ZarnSceneFindMesh : public ZUtils::EnumPropCallback {
 public:
  ZarnSceneFindMesh(ZUtils::Object** found, double time) : found_(found), time_(time) {}
  int call(ZUtils::Property* property) override;

 private:
  ZUtils::Object** found_;
  double time_;
};

// The preview voxel of the mesh file named in "file".
class ZarnSceneEnumMeshFile : public ZUtils::EnumPropCallback {
 public:
  ZarnSceneEnumMeshFile(std::unique_ptr<PreviewMeshRecord>* record, double time, int faceBudget)
      : record_(record), time_(time), faceBudget_(faceBudget), found_(0) {}
  int call(ZUtils::Property* property) override;

 private:
  std::unique_ptr<PreviewMeshRecord>* record_;
  double time_;
  int faceBudget_;
  int found_;
};

// The text of the last frame reported ("Frame: %i"); lives for the process.
const char* lastFrameText();

}  // namespace ZarnPipe
