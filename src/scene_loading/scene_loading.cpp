/*
 * Loads scene frames under Maya's progress window and keeps the scene cache limited to what live
 * nodes show. ProgressWindowReport reserves the window in begin and releases it in end.
 * reportLoadProgress writes to the window only between those two calls, guided by the shared
 * g_holdsProgressWindow flag. Each load is followed by a purge of the scenes no node's FilePath
 * names, and reloadScene then sets each matching node's FilePath again so its outputs recompute.
 */
#include "src/scene_loading/scene_loading.h"

#include <maya/MGlobal.h>
#include <maya/MPlug.h>
#include <maya/MProgressWindow.h>

#include <set>
#include <string>
#include <vector>

#include "scene/scene_cache.h"
#include "scene/scene_loading.h"
#include "src/module/api_check.h"
#include "src/zarnscene_node/node_state.h"
#include "src/zarnscene_node/zarnscene_node.h"
#include "text/shown_text.h"

namespace ZarnPipe {

namespace {

// True while this plug-in holds the progress window.
bool g_holdsProgressWindow = false;

}  // namespace

void reportLoadProgress(int* percent, const char* text) {
  // Progress that arrives outside begin and end, or when the window could not be reserved, is
  // dropped; null text shows as empty and a null percent as 0.
  if (!g_holdsProgressWindow) return;
  ZARN_CHECK_MSTATUS(MProgressWindow::setProgressStatus(MString(text ? text : "")));
  ZARN_CHECK_MSTATUS(MProgressWindow::setProgress(percent ? *percent : 0));
}

namespace {

// The application's progress window and error display.
class ProgressWindowReport : public SceneLoadReport {
 public:
  void begin(const char* title) override {
    // The title is the scene's path, shown by the tree's rule.
    MString windowTitle = title ? MString("ZarnScene: ") + MString(ztext::shownText(title).c_str())
                                : MString("Reloading ZarnScene data...");
    // reserve fails while someone else holds the window; the load then runs without one, and end
    // does nothing.
    g_holdsProgressWindow = MProgressWindow::reserve();
    if (g_holdsProgressWindow) {
      ZARN_CHECK_MSTATUS(MProgressWindow::setTitle(windowTitle));
      ZARN_CHECK_MSTATUS(MProgressWindow::setInterruptable(false));
      ZARN_CHECK_MSTATUS(MProgressWindow::setProgressRange(0, 100));
      ZARN_CHECK_MSTATUS(MProgressWindow::setProgress(0));
      ZARN_CHECK_MSTATUS(MProgressWindow::startProgress());
    }
  }
  void progress(int* percent, const char* text) override { reportLoadProgress(percent, text); }
  void end() override {
    // Only the holder ends the progress, and clearing the flag stops later reports from touching
    // the window.
    if (g_holdsProgressWindow) {
      ZARN_CHECK_MSTATUS(MProgressWindow::endProgress());
      g_holdsProgressWindow = false;
    }
  }
  // Parse errors go to Maya's error display whether or not the window was reserved.
  void parseError(const std::string& text) override { MGlobal::displayError(MString(text.c_str())); }
};

}  // namespace

void loadSceneWithProgress(ZarnSceneData* scene, const char* title, const int* start, const int* count,
                           int faceBudget) {
  ProgressWindowReport report;
  loadSceneFrames(scene, title, start, count, faceBudget, report);
  // The purge runs after every load, so a scene loaded for a path no node names is dropped again.
  purgeUnusedScenes();
}

void dirtyNodesShowing(const char* path) {
  // A null path is matched as the empty text.
  const std::string key(path ? path : "");
  std::vector<MObject> showing;
  for (ZarnSceneNode* node : liveSceneNodes()) {
    MString text = MPlug(node->thisMObject(), ZarnSceneNode::aFilePath).asString();
    // Matches are only collected here; no plug is set while liveSceneNodes is being iterated.
    if (std::string(text.asChar() ? text.asChar() : "") == key) showing.push_back(node->thisMObject());
  }
  // Setting the path again (to the same text) dirties everything it
  // affects, outMesh and what it feeds, as the user's own edit would.
  for (const MObject& node : showing)
    ZARN_CHECK_MSTATUS(MPlug(node, ZarnSceneNode::aFilePath).setValue(MString(key.c_str())));
}

void purgeUnusedScenes() {
  std::set<std::string> shown;
  for (ZarnSceneNode* node : liveSceneNodes()) {
    MString path = MPlug(node->thisMObject(), ZarnSceneNode::aFilePath).asString();
    const char* text = path.asChar();
    // A node whose FilePath has no text counts as naming the empty path.
    shown.insert(text ? text : "");
  }
  purgeScenesExcept(sceneCache(), shown);
}

MStatus reloadScene(const MString& path, const int* start, int count, int faceBudget) {
  const char* text = path.asChar();
  // findOrCreate answers an existing scene for the path or makes one; null fails the command
  // before anything is loaded.
  ZarnSceneData* scene = sceneCache().findOrCreate(ZUtils::CharString(text ? text : ""));
  if (!scene) return MStatus::kFailure;
  // count is passed by address, as the loader takes both frame bounds as pointers.
  loadSceneWithProgress(scene, text ? text : "", start, &count, faceBudget);
  // Dirtying comes after the load so the nodes recompute from the freshly loaded frames.
  dirtyNodesShowing(text ? text : "");
  return MStatus::kSuccess;
}

}  // namespace ZarnPipe
