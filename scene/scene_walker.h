#pragma once
// The scene walker's callbacks: they collect the "Node" objects of a parsed
// scene and turn each Node's "geometry" and "transform" at one time into a
// preview record. ZarnSceneData::loadFrames drives them.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "parser/parser_interfaces.h"
#include "scene/mesh_file_previews.h"
#include "scene/scene_data.h"

namespace ZarnPipe {

// Says on standard output why a property the walker reads could not be
// evaluated (an encoded list whose header lies about its data, a chain of
// references past the parser's limit): which property of which object, the
// file and line, and the parser's reason. Without it such a Node just shows
// nothing. Once per load for each object, property and reason: a scene's
// frames mostly fail alike.
class PropertyFailures {
 public:
  explicit PropertyFailures(const char* sceneFile) : sceneFile_(sceneFile ? sceneFile : "") {}
  void report(ZUtils::Object* object, ZUtils::Property* property, double time);

 private:
  std::string sceneFile_;
  std::set<std::string> said_;
};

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
// The callbacks below take the object whose properties they see and, when
// given, where to report a property that cannot be evaluated; those that
// meet mesh files take the load's mesh-file previews (without them, each
// use reads its file).
class ZarnSceneEnumGeom : public ZUtils::EnumPropCallback {
 public:
  ZarnSceneEnumGeom(ZarnSceneData::FrameRecords& list, double time, int faceBudget, ZUtils::Object* node = nullptr,
                    PropertyFailures* failures = nullptr, MeshFilePreviews* files = nullptr)
      : record(nullptr),
        list_(list),
        time_(time),
        faceBudget_(faceBudget),
        node_(node),
        failures_(failures),
        files_(files) {}
  int call(ZUtils::Property* property) override;

  PreviewMeshRecord* record;  // the record made (owned by the list), or null

 private:
  ZarnSceneData::FrameRecords& list_;
  double time_;
  int faceBudget_;
  ZUtils::Object* node_;
  PropertyFailures* failures_;
  MeshFilePreviews* files_;
};

// Copies the Node's "transform" into the record.
class ZarnSceneEnumTm : public ZUtils::EnumPropCallback {
 public:
  ZarnSceneEnumTm(PreviewMeshRecord* record, double time, ZUtils::Object* node = nullptr,
                  PropertyFailures* failures = nullptr)
      : record_(record), time_(time), node_(node), failures_(failures) {}
  int call(ZUtils::Property* property) override;

 private:
  PreviewMeshRecord* record_;
  double time_;
  ZUtils::Object* node_;
  PropertyFailures* failures_;
};

// "vertices" and "faces" of a triangle mesh into the record.
class ZarnSceneEnumMesh : public ZUtils::EnumPropCallback {
 public:
  ZarnSceneEnumMesh(PreviewMeshRecord* record, double time, ZUtils::Object* mesh = nullptr,
                    PropertyFailures* failures = nullptr)
      : record_(record), time_(time), found_(0), mesh_(mesh), failures_(failures) {}
  int call(ZUtils::Property* property) override;

 private:
  PreviewMeshRecord* record_;
  double time_;
  int found_;
  ZUtils::Object* mesh_;
  PropertyFailures* failures_;
};

// The object a displaced or smoothed mesh names in "mesh".
class ZarnSceneFindMesh : public ZUtils::EnumPropCallback {
 public:
  ZarnSceneFindMesh(ZUtils::Object** found, double time, ZUtils::Object* geometry = nullptr,
                    PropertyFailures* failures = nullptr)
      : found_(found), time_(time), geometry_(geometry), failures_(failures) {}
  int call(ZUtils::Property* property) override;

 private:
  ZUtils::Object** found_;
  double time_;
  ZUtils::Object* geometry_;
  PropertyFailures* failures_;
};

// The preview voxel of the mesh file named in "file": a record that shares
// the file's preview.
class ZarnSceneEnumMeshFile : public ZUtils::EnumPropCallback {
 public:
  ZarnSceneEnumMeshFile(std::unique_ptr<PreviewMeshRecord>* record, double time, int faceBudget,
                        ZUtils::Object* geometry = nullptr, PropertyFailures* failures = nullptr,
                        MeshFilePreviews* files = nullptr)
      : record_(record),
        time_(time),
        faceBudget_(faceBudget),
        found_(0),
        geometry_(geometry),
        failures_(failures),
        files_(files) {}
  int call(ZUtils::Property* property) override;

 private:
  std::unique_ptr<PreviewMeshRecord>* record_;
  double time_;
  int faceBudget_;
  int found_;
  ZUtils::Object* geometry_;
  PropertyFailures* failures_;
  MeshFilePreviews* files_;
};

// The text of the last frame reported ("Frame: %i"); lives for the process.
const char* lastFrameText();

}  // namespace ZarnPipe
