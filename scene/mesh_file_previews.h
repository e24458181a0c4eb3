#pragma once
// The previews of the mesh files that one load of a scene meets. Proxies
// exist for set dressing: hundreds or thousands of Nodes placing a few
// heavy files, at every frame of the load. The walker never changes a mesh
// file's frame after loading it, so every use of one file gives the same
// preview: it is read once per load and its selected preview shared by the
// records of every Node and frame that name it.
//
// A use takes the file's identity and state with one stat (device, inode,
// size, modification and change times): with the resolved path and the face
// budget they are the key of what the file gave, so that a file replaced or
// rewritten during the load is read again. The asset search runs once per
// name and load and again when the file it found is gone; a name it does
// not find is searched again at every use. Nothing is kept past the load: a
// reload or the next compute reads the files again.
//
// Files that are not found, do not load or whose preview voxel cannot be
// read give no record; each says so on the debugger output once per load,
// in a line that begins "Mesh file \"NAME\"" (an Alembic archive's reader
// says itself why it did not load).

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "base/char_string.h"
#include "platform/file.h"
#include "scene/preview_mesh_record.h"

namespace ZarnPipe {

// What a mesh file gives a Node at a frame.
struct MeshFilePreview {
  bool shown = false;      // the file gives the Node a record
  PreviewMeshHandle mesh;  // what the record shows (null: no triangle)
};

class MeshFilePreviews {
 public:
  MeshFilePreviews() = default;
  MeshFilePreviews(const MeshFilePreviews&) = delete;
  MeshFilePreviews& operator=(const MeshFilePreviews&) = delete;

  // The preview of the mesh file a "GeomMeshFile" names (its "file" text as
  // evaluated), at most budget preview faces: the last voxel of the file
  // found by the asset search, chosen by the file's extension.
  MeshFilePreview get(const ZUtils::CharString& name, int budget);

 private:
  // Where the asset search found a name: the path as the mesh readers take
  // it, and as the file layer opens it.
  struct Found {
    ZUtils::CharString path;
    std::string native;
    int pathId = -1;  // one per distinct path
  };
  struct Key {
    int pathId;
    zplat::FileIdentity file;
    int budget;
    bool operator<(const Key& o) const;
  };

  // Where the name's file is, with its state now in key (whose pathId is
  // -1 when the file could not be looked at: gone since it was found); null
  // when the asset search does not find it.
  const Found* locate(const char* name, Key* key);
  MeshFilePreview read(const ZUtils::CharString& path, int budget);
  // Says text on the debugger output unless this load said it already.
  void say(const std::string& text);

  std::map<std::string, Found, std::less<>> found_;
  std::map<std::string, int, std::less<>> pathIds_;
  std::map<Key, MeshFilePreview> read_;
  std::set<std::string> said_;
};

}  // namespace ZarnPipe
