#pragma once
// Thread creation for tests that need it to fail. A program that links this
// library (zplatform_testing, tests only) gets createThread of
// platform/thread.h from here, in place of platform/thread_create.cpp: as
// the machine makes threads, unless a test has said it can make none.

namespace zplat {

// While set, createThread fails as if the system could make no more threads.
// Process-wide.
void setThreadCreationFails(bool fails);

}  // namespace zplat
