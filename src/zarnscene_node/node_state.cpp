#include "src/zarnscene_node/node_state.h"

namespace ZarnPipe {

std::set<ZarnSceneNode*>& liveSceneNodes() {
  static std::set<ZarnSceneNode*> nodes;
  return nodes;
}

int& previewFaceBudget() {
  // 200 until the first scene node's creator raises it to 2000.
  static int budget = 200;
  return budget;
}

}  // namespace ZarnPipe
