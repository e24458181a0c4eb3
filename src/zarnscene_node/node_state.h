#pragma once
// Process-wide state of the scene nodes. Both live in function-local statics,
// so they exist before the first use and never after the module's end.
#include <set>

namespace ZarnPipe {

class ZarnSceneNode;

// Every existing scene node, ordered by address.
std::set<ZarnSceneNode*>& liveSceneNodes();

// Triangles a preview may keep per source mesh: 200 at load, 2000 once any
// scene node has been created (and from then on).
int& previewFaceBudget();

}  // namespace ZarnPipe
