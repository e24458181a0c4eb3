#include "src/render_params/context_time.h"

#include <cstring>

namespace ZarnPipe {

namespace {

// Word i of an object laid out by the renderer (word 0 is its virtual table).
const void* pointerAt(const void* object, int i) {
  const void* p = nullptr;
  std::memcpy(&p, static_cast<const char*>(object) + i * sizeof(void*), sizeof p);
  return p;
}

}  // namespace

double shadingContextTime(const ZUtils::ZarnContext& context) {
  const void* tracer = pointerAt(&context, 2);
  if (!tracer) return 0.0;
  const void* frame = pointerAt(tracer, 6);
  if (!frame) return 0.0;
  double time = 0.0;
  std::memcpy(&time, static_cast<const char*>(frame) + 2 * sizeof(double), sizeof time);
  return time;
}

}  // namespace ZarnPipe
