#pragma once
// Loading a scene's frames under the application's progress window, and
// unloading the cached scenes that no live scene node names any more.

#include <maya/MStatus.h>
#include <maya/MString.h>

#include "scene/scene_data.h"

namespace ZarnPipe {

// The reload command's back end: finds or creates the path's scene, loads
// frames start .. start + count - 1 into it (previews of at most faceBudget
// triangles per source mesh) under the progress window and dirties the nodes
// that show it.
MStatus reloadScene(const MString& path, const int* start, int count, int faceBudget);

// Loads the scene's frames with the progress window titled "ZarnScene: " and
// the title text ("Reloading ZarnScene data..." without one), reports a
// failed parse through the error display, then purges.
// The scene may be gone afterwards when no live node names it.
void loadSceneWithProgress(ZarnSceneData* scene, const char* title, const int* start, const int* count, int faceBudget);

// Shows the loader's progress while this plug-in holds the window.
void reportLoadProgress(int* percent, const char* text);

// Unloads, in ascending byte order of their paths, the cached scenes whose
// path is no live scene node's FilePath.
void purgeUnusedScenes();

// Marks dirty the outMesh of every live scene node whose FilePath is the
// path (byte for byte), so that a reloaded scene shows at the next
// evaluation without a change of time.
void dirtyNodesShowing(const char* path);

}  // namespace ZarnPipe
