#include "platform/debug_output.h"

#include <mutex>
#include <new>

namespace zplat {
namespace {

std::mutex& sinkLock() {
  static std::mutex m;
  return m;
}

// Made in place and never destroyed, so that it is usable during exit; in
// static storage rather than on the heap, so that a plug-in module holding
// this code leaves nothing behind (and no leak) when it is unloaded.
DebugSink& sinkSlot() {
  alignas(DebugSink) static unsigned char storage[sizeof(DebugSink)];
  static DebugSink* sink = new (storage) DebugSink();
  return *sink;
}

}  // namespace

void outputDebugString(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> g(sinkLock());
  if (sinkSlot()) sinkSlot()(text);
}

DebugSink setDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> g(sinkLock());
  DebugSink old = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return old;
}

}  // namespace zplat
