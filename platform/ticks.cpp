#include "platform/ticks.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace zplat {
namespace {

std::mutex& sourceLock() {
  static std::mutex m;
  return m;
}

// Made only when a source is set, so that reading the clock allocates
// nothing: a module that only reads it leaves nothing behind when it unloads.
// Never destroyed: usable during exit.
TickSource*& sourceSlot() {
  static TickSource* s = nullptr;
  return s;
}

uint32_t clockTicks() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

}  // namespace

uint32_t getTickCount() {
  std::lock_guard<std::mutex> g(sourceLock());
  TickSource* s = sourceSlot();
  if (s && *s) return (*s)();
  return clockTicks();
}

TickSource setTickSource(TickSource source) {
  std::lock_guard<std::mutex> g(sourceLock());
  TickSource*& slot = sourceSlot();
  if (!slot) slot = new TickSource();
  TickSource old = std::move(*slot);
  *slot = std::move(source);
  return old;
}

void yieldThread() { std::this_thread::yield(); }

void sleepMs(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace zplat
