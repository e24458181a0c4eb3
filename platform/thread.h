#pragma once
// Threads of the target platform on POSIX threads: a start function with a
// stack size, best-effort priorities, names, and a join/detach lifecycle.

#include <cstddef>
#include <cstdint>

namespace zplat {

struct Thread;  // opaque handle; freed by joinThread or detachThread

using ThreadFunction = void (*)(void* argument);

enum class ThreadPriority { Normal, BelowNormal };

// Stack size a thread gets for a request: 0 keeps the platform default (0),
// anything else is raised to the platform minimum and rounded up to whole pages.
size_t effectiveStackSize(size_t requestedBytes);

// Starts fn(argument) on a new thread. Returns null when the thread cannot be made.
Thread* createThread(ThreadFunction fn, void* argument, size_t stackSizeBytes);

// Waits for the thread to end and frees the handle. False when the wait failed
// (the handle is freed anyway).
bool joinThread(Thread* thread);

// Frees the handle; the thread runs on and releases its resources when it ends.
void detachThread(Thread* thread);

// Best effort: Normal is the priority the process started with, BelowNormal a
// little lower. Raising a thread back may need privileges; false when refused.
// Safe to call before the thread's body has started: it is applied at its start.
bool setThreadPriority(Thread* thread, ThreadPriority priority);

// Forced termination is not offered: a killed thread may hold a lock for ever.
// Always returns false; the thread is left running.
bool terminateThread(Thread* thread, uint32_t exitCode);

// Names the calling thread for debuggers and tools (cut to 15 characters).
void setThreadName(const char* name);

// Name of the calling thread ("" when it cannot be read).
void getThreadName(char* buffer, size_t bufferSize);

}  // namespace zplat
