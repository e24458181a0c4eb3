#pragma once
// Every tool prints its usage for "--help" or "-h", wherever the option
// stands among its arguments.
#include <cstring>
#include <string>

namespace ztools {

inline bool isHelpOption(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

// Whether any of the arguments after the program's name asks for help.
inline bool asksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (isHelpOption(argv[i])) return true;
  return false;
}

// Said of an option given where a name belongs (what: "file", "module"):
// how a name that begins with '-' is given instead.
inline std::string namedLikeAnOption(const char* what, const std::string& option) {
  return std::string(" (a ") + what + " whose name begins with '-' is named ./" + option + ")";
}

}  // namespace ztools
