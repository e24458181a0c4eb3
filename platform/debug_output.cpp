#include "platform/debug_output.h"

#include <mutex>

namespace zplat {
namespace {

std::mutex& sinkLock() {
  static std::mutex m;
  return m;
}

DebugSink& sinkSlot() {
  static DebugSink* sink = new DebugSink();  // never destroyed: usable during exit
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
