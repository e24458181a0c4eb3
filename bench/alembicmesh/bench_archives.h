#pragma once
// Where the Alembic benchmarks keep the archives they write: in a folder of
// $TMPDIR (or /tmp) of their own, written once and kept, so that whole
// processes can load them too.

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/alembicmesh/grid_writer.h"

namespace benchalembic {

// $TMPDIR/folder, or /tmp/folder.
inline std::string archiveDir(const char* folder) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + folder;
}

// Writes what make gives at path, in its folder, unless a file stands
// there; false when it cannot.
inline bool ensureArchive(const std::string& path, const std::function<gridtest::GridArchive()>& make) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
  return make().write(path);
}

// A benchmark's --write: every layout's archive and its copies twin
// (pathOf and make of the layout and whether copies), each path printed; 0,
// or 1 when one cannot be written.
template <class LAYOUT, size_t N, class PATH_OF, class MAKE>
int writeLayouts(const LAYOUT (&layouts)[N], PATH_OF pathOf, MAKE make) {
  for (const LAYOUT& l : layouts) {
    for (const bool copies : {false, true}) {
      const std::string path = pathOf(l, copies);
      if (!ensureArchive(path, [&] { return make(l, copies); })) return 1;
      std::printf("%s\n", path.c_str());
    }
  }
  return 0;
}

}  // namespace benchalembic
