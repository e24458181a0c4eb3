#pragma once
// The files the process opened for reading through the platform stand-in:
// the scene file, its includes and the mesh files the plug-in found and
// read. zarnhost keeps them so that its output never replaces one of them.
#include <sys/types.h>

#include <string>

namespace zhost::cli {

// The name the first file of this device and inode that was read was
// opened by; empty when none was.
std::string fileReadAs(dev_t device, ino_t inode);

}  // namespace zhost::cli
