#include "src/scene_loading/scene_loading.h"

#include <maya/MGlobal.h>
#include <maya/MPlug.h>
#include <maya/MProgressWindow.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "src/module/api_check.h"
#include "src/scene_cache/scene_cache.h"
#include "src/zarnscene_node/node_state.h"
#include "src/zarnscene_node/zarnscene_node.h"

namespace ZarnPipe {

namespace {

// True while this plug-in holds the progress window.
bool g_holdsProgressWindow = false;

}  // namespace

void reportLoadProgress(int* percent, const char* text) {
  if (!g_holdsProgressWindow) return;
  ZARN_CHECK_MSTATUS(MProgressWindow::setProgressStatus(MString(text ? text : "")));
  ZARN_CHECK_MSTATUS(MProgressWindow::setProgress(percent ? *percent : 0));
}

void loadSceneWithProgress(ZarnSceneData* scene, const char* title, const int* start, const int* count) {
  MString windowTitle = title ? MString("ZarnScene: ") + MString(title) : MString("Reloading ZarnScene data...");
  g_holdsProgressWindow = MProgressWindow::reserve();
  if (g_holdsProgressWindow) {
    ZARN_CHECK_MSTATUS(MProgressWindow::setTitle(windowTitle));
    ZARN_CHECK_MSTATUS(MProgressWindow::setInterruptable(false));
    ZARN_CHECK_MSTATUS(MProgressWindow::setProgressRange(0, 100));
    ZARN_CHECK_MSTATUS(MProgressWindow::setProgress(0));
    ZARN_CHECK_MSTATUS(MProgressWindow::startProgress());
  }
  try {
    scene->loadFrames(start, count, reportLoadProgress);
  } catch (...) {
    // The window is the application's: give it back before the failure travels on.
    if (g_holdsProgressWindow) {
      ZARN_CHECK_MSTATUS(MProgressWindow::endProgress());
      g_holdsProgressWindow = false;
    }
    throw;
  }
  if (g_holdsProgressWindow) {
    ZARN_CHECK_MSTATUS(MProgressWindow::endProgress());
    g_holdsProgressWindow = false;
  }
  // A file that does not parse would otherwise just show less or nothing.
  const std::string error = scene->parseErrorText();
  if (!error.empty()) MGlobal::displayError(MString(error.c_str()));
  purgeUnusedScenes();
}

void dirtyNodesShowing(const char* path) {
  const std::string key(path ? path : "");
  std::vector<MObject> showing;
  for (ZarnSceneNode* node : liveSceneNodes()) {
    MString text = MPlug(node->thisMObject(), ZarnSceneNode::aFilePath).asString();
    if (std::string(text.asChar() ? text.asChar() : "") == key) showing.push_back(node->thisMObject());
  }
  // Setting the path again (to the same text) dirties everything it
  // affects, outMesh and what it feeds, as the user's own edit would.
  for (const MObject& node : showing)
    ZARN_CHECK_MSTATUS(MPlug(node, ZarnSceneNode::aFilePath).setValue(MString(key.c_str())));
}

void purgeUnusedScenes() {
  ZarnSceneCache& cache = sceneCache();
  std::set<std::string> unused;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    const char* key = it.key() ? it.key() : "";
    bool used = false;
    for (ZarnSceneNode* node : liveSceneNodes()) {
      MString path = MPlug(node->thisMObject(), ZarnSceneNode::aFilePath).asString();
      const char* text = path.asChar();
      if (std::string(text ? text : "") == key) {
        used = true;
        break;
      }
    }
    if (!used) unused.insert(key);
  }
  for (const std::string& path : unused) {
    std::printf("ZarnScene: ");
    std::printf("Unloading \"%s\"...", path.c_str());
    std::printf("\n");
    std::fflush(stdout);
    cache.remove(path.c_str());
  }
}

MStatus reloadScene(const MString& path, const int* start, int count) {
  const char* text = path.asChar();
  ZarnSceneData* scene = sceneCache().findOrCreate(ZUtils::CharString(text ? text : ""));
  if (!scene) return MStatus::kFailure;
  loadSceneWithProgress(scene, text ? text : "", start, &count);
  dirtyNodesShowing(text ? text : "");
  return MStatus::kSuccess;
}

}  // namespace ZarnPipe
