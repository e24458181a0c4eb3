#pragma once
// Loading a cached scene's frames with what the user sees of it, and
// unloading the cached scenes nothing shows any more. The plug-in's layer
// supplies the report (its progress window and error display) and the paths
// its nodes show.

#include <set>
#include <string>

#include "scene/scene_cache.h"
#include "scene/scene_data.h"

namespace ZarnPipe {

// What the user sees of one load.
class SceneLoadReport {
 public:
  virtual ~SceneLoadReport() = default;
  // Loading starts; title is the caller's text for it, or null.
  virtual void begin(const char* title) = 0;
  // The walker's progress: the percentage done and a text to show.
  virtual void progress(int* percent, const char* text) = 0;
  // Loading is over, also when a failure is on its way out.
  virtual void end() = 0;
  // The scene file did not parse: one line naming the file, the line and the
  // parser's message. Called at most once per load, after end().
  virtual void parseError(const std::string& text) = 0;
};

// Loads frames start .. start + count - 1 of the scene (previews of at most
// faceBudget triangles per source mesh) between report.begin and report.end,
// then reports a failed parse.
void loadSceneFrames(ZarnSceneData* scene, const char* title, const int* start, const int* count, int faceBudget,
                     SceneLoadReport& report);

// Unloads from the cache, in ascending byte order of their paths, the scenes
// whose path is not in shownPaths, printing "ZarnScene: Unloading \"PATH\"..."
// for each.
void purgeScenesExcept(ZarnSceneCache& cache, const std::set<std::string>& shownPaths);

}  // namespace ZarnPipe
