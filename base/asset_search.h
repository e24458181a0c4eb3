#pragma once
// The asset search: turns a file name that a scene names into one that opens
// on this machine. A relative name is rebased on ZARN_SCENE_BASE_PATH,
// environment references ("${NAME}") are expanded, and a file that still
// does not open is looked for in the folders of ZARN_ASSETS_PATH.
//
// The folder list follows the current value of ZARN_ASSETS_PATH (the scene
// cache puts each new scene's folder in front of it) and is read at the
// searches whose file does not open where its path points. Each folder is
// tested once per process: one that does not exist is dropped from the list,
// and one whose test took more than a second is named in a warning. Searches
// may run on several threads.

#include <string>

#include "base/char_string.h"

namespace ZUtils {

// Where the search reports, supplied by its caller (may be null).
class AssetLog {
 public:
  virtual ~AssetLog() {}
  virtual void setAbort(int abort) = 0;
  virtual void warning(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void error(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// A caller's last resort for a path the search did not find (may be null).
class AssetResolver {
 public:
  virtual ~AssetResolver() {}
  // Non-zero when the asset was found; may rewrite path. The search passes
  // 0 for the other arguments.
  virtual int resolve(CharString& path, int flags, int reserved1, int reserved2) = 0;
};

// findAssetFile, then the resolver. When neither finds the asset and both
// abortOnMissing and log are given, reports "Missing asset ..." and asks the
// log to abort. Returns 1 when found.
int resolveAssetPath(CharString& path, AssetLog* log, AssetResolver* resolver, int abortOnMissing);

// 1 with path holding a path that opens, or 0 with path restored to the
// text it had on entry.
int findAssetFile(CharString& path, AssetLog* log);

// A relative path becomes ZARN_SCENE_BASE_PATH + "/" + path when the
// variable is set and not empty.
void rebaseOnSceneBasePath(CharString& path);

// Builds *list (when it does not exist yet) from the current value of
// ZARN_ASSETS_PATH: each existing folder followed by ";", or an empty text.
// Runs under the folder-list lock; folders tested before are not tested
// again. The list is allocated with malloc.
void loadAssetSearchPaths(char** list, AssetLog* log);

// Tries, for each folder of list, folder + "/" + the file name of path, then
// (unless path is a drive path) folder + "/" + the whole path. 1 at the
// first that opens, with path set to it.
int searchAssetPaths(const char* list, CharString& path);

// 1 and path = candidate when the candidate is a regular file that opens for
// reading (tested without waiting: a pipe is no asset); else 0.
int tryAssetCandidate(const char* candidate, CharString& path);

// Why the search finds no asset for path although something stands where it
// looks: the first place (path after the rebase and the expansion, then the
// candidates in the folders of ZARN_ASSETS_PATH) that holds what does not
// open as a file (a folder, a pipe, a device, or a file the system refuses
// to open), and the reason in words ("it is a pipe (FIFO), not a regular
// file", or the system's words, "Permission denied"). Both are empty when
// nothing stands at any place: the asset is missing. The place is written
// as the file layer opens it (systemPath).
struct AssetProblem {
  std::string place;
  std::string reason;
};
AssetProblem assetOpenProblem(const CharString& path);

// Frees the folder list and forgets every folder test, so that nothing the
// search allocated outlives the plug-in module (its unload calls this); a
// later search builds the list and tests the folders again.
void releaseAssetSearchPaths();

}  // namespace ZUtils
