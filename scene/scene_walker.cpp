#include "scene/scene_walker.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/asset_search.h"
#include "base/path_utils.h"
#include "parser/value.h"
#include "scene/scene_parser_factory.h"
#include "text/shown_text.h"

namespace ZarnPipe {

namespace {

char g_frameText[64];

bool named(ZUtils::Property* p, const char* name) {
  const char* n = p->getName();
  return n && std::strcmp(n, name) == 0;
}

bool typed(ZUtils::Object* o, const char* type) {
  const char* t = o->getType();
  return t && std::strcmp(t, type) == 0;
}

// The property's value at the time; a failure is reported when there is
// somewhere to report it.
bool evaluate(ZUtils::Property* property, ZUtils::Value& value, double time, ZUtils::Object* owner,
              PropertyFailures* failures) {
  if (property->getValue(value, time, 0)) return true;
  if (failures) failures->report(owner, property, time);
  return false;
}

}  // namespace

const char* lastFrameText() { return g_frameText; }

void PropertyFailures::report(ZUtils::Object* object, ZUtils::Property* property, double time) {
  const ZUtils::ErrorInfo error = property->getErrorInfo();
  const char* name = object && object->getName() ? object->getName() : "";
  const char* propertyName = property->getName() ? property->getName() : "";
  // The parser's message names the property and says why.
  const std::string why =
      error.message.empty() ? std::string("Property \"") + propertyName + "\" has no value" : error.message.text();
  if (!said_.insert(std::string(name) + '\0' + propertyName + '\0' + why).second) return;
  // Errors inside an included file name that file; others may name none.
  std::string text = "ZarnScene: error in \"" + (error.file.empty() ? sceneFile_ : error.file.text()) + "\"";
  if (error.line > 0) text += " at line " + std::to_string(error.line);
  text +=
      ": object \"" + std::string(name) + "\" at frame " + std::to_string(static_cast<long long>(time)) + ": " + why;
  // The names are the scene's bytes, shown by the tree's rule.
  std::printf("%s\n", ztext::shownText(text).c_str());
  std::fflush(stdout);
}

int ZarnSceneEnumNodes::call(ZUtils::Object* object) {
  if (object && typed(object, "Node")) nodes_.push_back(object);
  return 1;
}

int ZarnSceneEnumGeom::call(ZUtils::Property* property) {
  if (!property || !named(property, "geometry")) return 1;
  ZUtils::Value value;
  if (!evaluate(property, value, time_, node_, failures_)) return 0;
  ZUtils::Object* geom = value.getObject();
  if (!geom) return 0;

  std::unique_ptr<PreviewMeshRecord> made;
  bool fromFile = false;
  if (typed(geom, "GeomStaticMesh")) {
    made.reset(new PreviewMeshRecord);
    ZarnSceneEnumMesh meshes(made.get(), time_, geom, failures_);
    geom->enumProperties(meshes);
  } else if (typed(geom, "GeomDisplacedMesh") || typed(geom, "GeomStaticSmoothedMesh")) {
    ZUtils::Object* base = nullptr;
    ZarnSceneFindMesh find(&base, time_, geom, failures_);
    geom->enumProperties(find);
    if (base) {
      made.reset(new PreviewMeshRecord);
      ZarnSceneEnumMesh meshes(made.get(), time_, base, failures_);
      base->enumProperties(meshes);
    }
  } else if (typed(geom, "GeomMeshFile")) {
    fromFile = true;
    ZarnSceneEnumMeshFile files(&made, time_, faceBudget_, geom, failures_, files_);
    geom->enumProperties(files);
  }
  if (made) {
    if (!fromFile) {
      made->selectPreview(faceBudget_);
      // Nothing reads the source lists after the selection. Kept, they would
      // pin a decoded copy of every encoded list per Node and frame.
      made->vertices.release();
      made->faces.release();
    }
    record = made.get();
    list_.push_back(std::move(made));
  }
  // Only a Node's first "geometry" counts.
  return 0;
}

int ZarnSceneEnumTm::call(ZUtils::Property* property) {
  if (!record_) return 0;
  if (!property || !named(property, "transform")) return 1;
  ZUtils::Value value;
  // A value of another kind holds no transform: the identity stays.
  if (evaluate(property, value, time_, node_, failures_) && value.getType() == ZUtils::VALUE_TRANSFORM)
    record_->transform = value.getTransform();
  return 0;
}

namespace {

// Shares the property's list of the given kind at the time into out; a value
// of another kind empties out, a failed evaluation leaves it as it was.
template <class T>
void shareList(ZUtils::Property* property, double time, uint32_t kind, void (ZUtils::Value::*get)(RefArray<T>&) const,
               RefArray<T>& out, ZUtils::Object* mesh, PropertyFailures* failures) {
  ZUtils::Value value;
  if (!evaluate(property, value, time, mesh, failures)) return;
  if (value.getType() == kind)
    (value.*get)(out);
  else
    out.release();
}

}  // namespace

int ZarnSceneEnumMesh::call(ZUtils::Property* property) {
  if (!property) return found_ != 2;
  if (named(property, "vertices")) {
    shareList(property, time_, ZUtils::VALUE_VECTOR_LIST, &ZUtils::Value::getVectorList, record_->vertices, mesh_,
              failures_);
    ++found_;
  } else if (named(property, "faces")) {
    shareList(property, time_, ZUtils::VALUE_INT_LIST, &ZUtils::Value::getIntList, record_->faces, mesh_, failures_);
    ++found_;
  }
  return found_ != 2;
}

int ZarnSceneFindMesh::call(ZUtils::Property* property) {
  if (!property || !named(property, "mesh")) return 1;
  ZUtils::Value value;
  if (evaluate(property, value, time_, geometry_, failures_)) *found_ = value.getObject();
  return 0;
}

int ZarnSceneEnumMeshFile::call(ZUtils::Property* property) {
  if (found_) return 0;
  if (!property || !named(property, "file")) return 1;
  ++found_;
  ZUtils::Value value;
  if (!evaluate(property, value, time_, geometry_, failures_)) return 0;
  const ZUtils::CharString name = value.getString();
  MeshFilePreview preview;
  if (files_) {
    preview = files_->get(name, faceBudget_);
  } else {
    MeshFilePreviews once;
    preview = once.get(name, faceBudget_);
  }
  if (preview.shown) {
    std::unique_ptr<PreviewMeshRecord> made(new PreviewMeshRecord);
    made->setPreview(std::move(preview.mesh));
    *record_ = std::move(made);
  }
  return 0;
}

int ZarnSceneData::loadFrames(const int* startPtr, const int* countPtr, int faceBudget,
                              const LoadProgressCallback& progress) {
  const int start = startPtr ? *startPtr : 0;
  const int count = countPtr ? *countPtr : 0;
  int percent = 0;
  if (progress) progress(&percent, "Loading...");
  const int step = count >= 1 ? 100 / count : 0;

  clearFrames();
  openParser();
  if (!parser_) {
    std::printf("Parser initialization error for file: \"%s\"!\n", ztext::shownText(fileName_.text()).c_str());
    std::fflush(stdout);
    return 1;
  }
  try {
    std::vector<ZUtils::Object*> nodes;
    ZarnSceneEnumNodes collect(nodes);
    parser_->enumObjects(collect, 0);
    PropertyFailures failures(fileName_.ptr());
    // Each mesh file is read once for the whole load, its preview shared.
    MeshFilePreviews files;

    // The end is computed in 64 bits and frame numbers stay within int.
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(start) + count, int64_t(INT32_MAX) + 1);
    for (int64_t f = start; f < end; ++f) {
      const double t = static_cast<double>(f);
      FrameRecords list;
      for (ZUtils::Object* node : nodes) {
        ZarnSceneEnumGeom geom(list, t, faceBudget, node, &failures, &files);
        node->enumProperties(geom);
        if (geom.record) {
          ZarnSceneEnumTm tm(geom.record, t, node, &failures);
          node->enumProperties(tm);
        }
      }
      storeFrame(static_cast<int>(f), std::move(list));
      safeSnprintf(g_frameText, sizeof g_frameText, "Frame: %i", static_cast<int>(f));
      percent += step;
      if (progress) progress(&percent, g_frameText);
    }
  } catch (...) {
    closeParser();
    throw;
  }
  closeParser();
  percent = 100;
  if (progress) progress(&percent, "Done!");
  return 0;
}

void ZarnSceneData::openParser() {
  closeParser();
  parseFailed_ = false;
  parseError_ = ZUtils::ErrorInfo();
  skippedIncludes_ = 0;
  firstSkipped_ = ZUtils::ErrorInfo();
  ZUtils::CharString path = fileName_;
  if (!ZUtils::resolveAssetPath(path, nullptr, nullptr, 0)) {
    // A file that is there but does not open is not said to be missing.
    const ZUtils::AssetProblem problem = ZUtils::assetOpenProblem(fileName_);
    // The names as the user is shown them: a scene's path is anyone's bytes.
    const std::string name = ztext::shownText(fileName_.text());
    const std::string reason = ztext::shownText(problem.reason);
    if (problem.reason.empty())
      std::printf("File \"%s\" doesn't exist!\n", name.c_str());
    else if (problem.place == fileName_.text())
      std::printf("File \"%s\" cannot be read: %s!\n", name.c_str(), reason.c_str());
    else
      std::printf("File \"%s\" cannot be read: %s (at \"%s\")!\n", name.c_str(), reason.c_str(),
                  ztext::shownText(problem.place).c_str());
    std::fflush(stdout);
    return;
  }
  fileName_ = path;
  parser_ = makeSceneParser();
  if (!parser_) return;
  ZUtils::CharString dir = ZUtils::getDirectory(fileName_.ptr());
  parser_->setIncludePaths(dir.text());
  // A file with errors keeps whatever objects the parser made; the failure
  // is kept for the loader to report.
  if (!parser_->parseFile(fileName_.ptr(), nullptr, nullptr, false)) {
    parseFailed_ = true;
    parseError_ = parser_->getErrorInfo();
    return;
  }
  // The parse goes on without an included file that is not found: the scene
  // then shows less, and the user is told why.
  skippedIncludes_ = parser_->getSkippedIncludes(&firstSkipped_);
  if (skippedIncludes_ > 0) {
    std::printf("%s\n", skippedIncludeText().c_str());
    std::fflush(stdout);
  }
}

}  // namespace ZarnPipe
