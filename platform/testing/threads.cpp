/*
 * Fails thread creation on demand through one atomic flag; otherwise it hands creation to the
 * machine.
 */
#include "platform/testing/threads.h"

#include <atomic>

#include "platform/machine.h"
#include "platform/thread.h"

namespace zplat {
namespace {
std::atomic<bool> gCreationFails{false};
}  // namespace

void setThreadCreationFails(bool fails) { gCreationFails.store(fails); }

// In place of platform/thread_create.cpp's.
Thread* createThread(ThreadFunction fn, void* argument, size_t stackSizeBytes) {
  // A null function fails whether or not the flag is set.
  if (!fn || gCreationFails.load()) return nullptr;
  return machine::createThread(fn, argument, stackSizeBytes);
}

}  // namespace zplat
