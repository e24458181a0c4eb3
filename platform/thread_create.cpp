// createThread, made by the machine. Alone in its file so that the tests'
// thread seam (platform/testing/threads.cpp) takes its place at link time.
#include "platform/machine.h"
#include "platform/thread.h"

namespace zplat {

Thread* createThread(ThreadFunction fn, void* argument, size_t stackSizeBytes) {
  return machine::createThread(fn, argument, stackSizeBytes);
}

}  // namespace zplat
