#pragma once
// Node types every scene has: "time" (the node time1), "transform" and "mesh".
#include "maya/MStatus.h"

namespace zhost {

MStatus registerBuiltinTypes();
void deregisterBuiltinTypes();

}  // namespace zhost
