#include "src/render_params/context_time.h"

#include "renderer/shading_context.h"

namespace ZarnPipe {

double shadingContextTime(const ZUtils::ZarnContext& context) {
  const ZUtils::ZarnRayServer* server = context.rayServer;
  if (!server || !server->frame) return 0.0;
  return server->frame->time;
}

}  // namespace ZarnPipe
