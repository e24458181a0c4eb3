#pragma once
// Where the reader finds the files that ship beside it. The reader's code is
// linked into the binary that uses it (the plug-in module, a tool, a test);
// what ships with it is installed in the folder of that binary, wherever the
// binary was put, so no setting has to say where.
#include <string>

namespace zabc {

// The path of fileName in the folder of the binary (executable or shared
// object) holding this function; fileName alone when that folder cannot be
// found.
std::string besideThisBinary(const std::string& fileName);

} // namespace zabc
