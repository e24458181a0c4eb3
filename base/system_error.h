#pragma once

#include <string>

namespace ZUtils {

// The C library's words for errno value err. Loads run on several threads
// at once, and strerror may answer in a buffer they all share.
std::string systemErrorText(int err);

}  // namespace ZUtils
