#include "scene/mesh_file_previews.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <tuple>

#include "base/asset_search.h"
#include "base/debug_printf.h"
#include "base/path_utils.h"
#include "base/system_error.h"
#include "meshfile/mesh_file_factory.h"
#include "meshfile/mesh_voxel.h"
#include "text/shown_text.h"

namespace ZarnPipe {

namespace {

// A debugger line holds 511 characters: a long name keeps its two ends
// (ztext::shownTextWithin). Names are the scene's bytes, shown by the
// tree's rule.
constexpr size_t kMostOfName = 300;

// The head of every line about a file: its name as the file layer opens it,
// the form the Alembic reader names its archives in.
std::string fileHead(const ZUtils::CharString& path) {
  return "Mesh file \"" + ztext::shownTextWithin(ZUtils::systemPath(path.ptr()).text(), kMostOfName) + "\"";
}

// Why the asset search found no file for name: nothing is there, or what
// is there does not open as a file (a folder, a pipe, a file the system
// refuses), which is no missing file.
std::string notFound(const ZUtils::CharString& name) {
  const ZUtils::AssetProblem problem = ZUtils::assetOpenProblem(name);
  if (problem.reason.empty())
    return "Mesh file \"" + ztext::shownTextWithin(name.text(), kMostOfName) +
           "\" was not found: neither at that path nor in a folder of ZARN_ASSETS_PATH";
  if (problem.place == name.text())
    return "Mesh file \"" + ztext::shownTextWithin(name.text(), kMostOfName) +
           "\" could not be read: " + ztext::shownText(problem.reason);
  // Two names share the line.
  return "Mesh file \"" + ztext::shownTextWithin(name.text(), kMostOfName * 2 / 3) +
         "\" could not be read: " + ztext::shownText(problem.reason) + " (at \"" +
         ztext::shownTextWithin(problem.place, kMostOfName * 2 / 3) + "\")";
}

// Why a znmesh file did not load: what stopped its opening, else its content.
std::string znmeshLoadFailure(const ZUtils::CharString& path) {
  errno = 0;
  FILE* f = ZUtils::openFile(path.ptr(), "rb");
  if (!f) {
    const int err = errno;
    return err ? "it could not be opened: " + ZUtils::systemErrorText(err) : "it could not be opened";
  }
  std::fclose(f);
  return "it is not a znmesh file, or it is damaged";
}

}  // namespace

bool MeshFilePreviews::Key::operator<(const Key& o) const {
  return std::tie(pathId, file.device, file.inode, file.size, file.modified, file.changed, budget) <
         std::tie(o.pathId, o.file.device, o.file.inode, o.file.size, o.file.modified, o.file.changed, o.budget);
}

void MeshFilePreviews::say(const std::string& text) {
  if (!said_.insert(text).second) return;
  debugPrintf("%s\n", text.c_str());
}

const MeshFilePreviews::Found* MeshFilePreviews::locate(const char* name, Key* key) {
  auto known = found_.find(name);
  if (known != found_.end() && zplat::getFileIdentity(known->second.native.c_str(), &key->file)) {
    key->pathId = known->second.pathId;
    return &known->second;
  }
  // Not met yet in this load, or the file found is gone.
  ZUtils::CharString path(name);
  if (!ZUtils::resolveAssetPath(path, nullptr, nullptr, 0)) {
    if (known != found_.end()) found_.erase(known);
    return nullptr;
  }
  Found& f = known != found_.end() ? known->second : found_[name];
  f.path = path;
  f.native = ZUtils::systemPath(path.ptr()).text();
  f.pathId = pathIds_.emplace(path.text(), static_cast<int>(pathIds_.size())).first->second;
  key->pathId = zplat::getFileIdentity(f.native.c_str(), &key->file) ? f.pathId : -1;
  return &f;
}

MeshFilePreview MeshFilePreviews::get(const ZUtils::CharString& name, int budget) {
  if (name.empty()) return MeshFilePreview();
  Key key;
  const Found* found = locate(name.ptr(), &key);
  if (!found) {
    say(notFound(name));
    return MeshFilePreview();
  }
  // A file that cannot be looked at (gone since it was found) is read as it
  // is, without a key.
  if (key.pathId < 0) return read(found->path, budget);
  key.budget = budget;
  auto known = read_.find(key);
  if (known != read_.end()) return known->second;
  MeshFilePreview made = read(found->path, budget);
  read_.emplace(key, made);
  return made;
}

MeshFilePreview MeshFilePreviews::read(const ZUtils::CharString& path, int budget) {
  MeshFilePreview out;
  ZUtils::MeshFile* file = createMeshFile(path.ptr());
  if (!file) {
    say(fileHead(path) + " did not load: no reader for it");
    return out;
  }
  try {
    if (!file->loadFile(path.ptr())) {
      // The Alembic reader says itself why an archive did not open; one
      // that opens but holds no geometry does not load either, and shows
      // nothing because it holds nothing.
      if (getMeshFileKind(path.ptr()) != 1) say(fileHead(path) + " did not load: " + znmeshLoadFailure(path));
    } else if (file->getNumVoxels() > 0) {
      // The last voxel is the file's preview.
      MeshVoxel* voxel = file->getVoxel(file->getNumVoxels() - 1, nullptr);
      if (!voxel) {
        say(fileHead(path) + ": its preview voxel could not be read");
      } else {
        out.shown = true;
        // Only whole points and index triples are read: a channel of another
        // element size leaves the record without triangles.
        const MeshChannel* verts = voxel->getChannel(MCH_VERTICES);
        const MeshChannel* tris = voxel->getChannel(MCH_FACES);
        try {
          if (verts && verts->data && verts->elementSize == sizeof(ZUtils::Vector) && tris && tris->data &&
              tris->elementSize == 3 * sizeof(int)) {
            out.mesh =
                makePreviewMesh(static_cast<const ZUtils::Vector*>(verts->data),
                                static_cast<int>(std::min<uint32_t>(verts->count, INT32_MAX)),
                                static_cast<const int*>(tris->data), 3 * static_cast<int64_t>(tris->count), budget);
          }
        } catch (...) {
          file->releaseVoxel(voxel, nullptr);
          throw;
        }
        file->releaseVoxel(voxel, nullptr);
      }
    }
  } catch (...) {
    deleteMeshFile(file);
    throw;
  }
  deleteMeshFile(file);
  return out;
}

}  // namespace ZarnPipe
