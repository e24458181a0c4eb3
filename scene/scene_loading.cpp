#include "scene/scene_loading.h"

#include <cstdio>

#include "text/shown_text.h"

namespace ZarnPipe {

void loadSceneFrames(ZarnSceneData* scene, const char* title, const int* start, const int* count, int faceBudget,
                     SceneLoadReport& report) {
  report.begin(title);
  try {
    scene->loadFrames(start, count, faceBudget,
                      [&report](int* percent, const char* text) { report.progress(percent, text); });
  } catch (...) {
    // The report may hold the application's progress window: give it back
    // before the failure travels on.
    report.end();
    throw;
  }
  report.end();
  // A file that does not parse would otherwise just show less or nothing.
  const std::string error = scene->parseErrorText();
  if (!error.empty()) report.parseError(error);
}

void purgeScenesExcept(ZarnSceneCache& cache, const std::set<std::string>& shownPaths) {
  std::set<std::string> unused;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    const char* key = it.key() ? it.key() : "";
    if (shownPaths.count(key) == 0) unused.insert(key);
  }
  for (const std::string& path : unused) {
    std::printf("ZarnScene: ");
    std::printf("Unloading \"%s\"...", ztext::shownText(path).c_str());
    std::printf("\n");
    std::fflush(stdout);
    cache.remove(path.c_str());
  }
}

}  // namespace ZarnPipe
