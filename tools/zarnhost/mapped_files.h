#pragma once
// The files mapped into the process: the program, the libraries it loaded
// and those the plug-in brought with it (the renderer core, libpng...),
// which the demo's OBJ must never replace. A library the plug-in brought
// leaves with it when it is unloaded, before the run's last checks, so
// what was mapped is noted while the plug-in is there.
#include <sys/types.h>

#include <string>

namespace zhost::cli {

// Notes every file mapped into the process now, by its device and inode
// (as the mapping has them, and as its path has them now). Kept for the
// process: one entry per distinct file, at most one per mapping.
void noteMappedFiles();

// The path of a file of this device and inode that was mapped when last
// noted, or is mapped now; empty when none.
std::string fileMappedAs(dev_t device, ino_t inode);

}  // namespace zhost::cli
