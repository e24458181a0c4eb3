/*
 * Chooses the reader for a file name. Names read as znmesh get a DefMeshFile, and abc names get
 * whatever the registered Alembic creator makes. The creator pointer is atomic, so registering and
 * creating may run on different threads.
 */
#include "meshfile/mesh_file_factory.h"

#include <atomic>
#include <cstring>
#include <new>

#include "meshfile/def_mesh_file.h"

namespace {

std::atomic<AlembicMeshFileCreator> gAlembicCreator{nullptr};

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int getMeshFileKind(const char* fileName) {
  if (!fileName) return -1;
  const size_t len = std::strlen(fileName);
  if (len == 0) return -1;
  const char* dot = nullptr;
  // Only the last dot counts: "a.b.ABC" is kind 1, and "scene" with no dot is kind 0.
  for (size_t i = len; i-- > 0;) {
    if (fileName[i] == '.') {
      dot = fileName + i;
      break;
    }
  }
  if (!dot) return 0;
  // The extension is compared on its first 15 characters at most.
  char ext[16];
  size_t n = 0;
  for (const char* p = dot + 1; *p && n < 15; ++p) ext[n++] = foldAscii(*p);
  ext[n] = 0;
  return std::strcmp(ext, "abc") == 0 ? 1 : 0;
}

ZUtils::MeshFile* createMeshFile(const char* fileName) {
  try {
    switch (getMeshFileKind(fileName)) {
      case 0: return new (std::nothrow) DefMeshFile;
      case 1: {
        AlembicMeshFileCreator create = gAlembicCreator.load();
        return create ? create() : nullptr;
      }
      default: return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
}

void deleteMeshFile(ZUtils::MeshFile* file) { delete file; }

AlembicMeshFileCreator setAlembicMeshFileCreator(AlembicMeshFileCreator creator) {
  return gAlembicCreator.exchange(creator);
}
