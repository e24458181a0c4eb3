#include "platform/debug_output.h"

#include <dlfcn.h>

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

// The program's debugger, looked up once: the program does not change, and
// its function outlives every module that calls it.
using DebuggerOutput = void (*)(const char* text);
DebuggerOutput debugger() {
  static const DebuggerOutput found = reinterpret_cast<DebuggerOutput>(::dlsym(RTLD_DEFAULT, "zplatDebuggerOutput"));
  return found;
}

}  // namespace

void outputDebugString(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> g(sinkLock());
  if (sinkSlot())
    sinkSlot()(text);
  else if (DebuggerOutput d = debugger())
    d(text);
}

DebugSink setDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> g(sinkLock());
  DebugSink old = std::move(sinkSlot());
  sinkSlot() = std::move(sink);
  return old;
}

}  // namespace zplat
