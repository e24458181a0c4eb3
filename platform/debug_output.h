#pragma once
// Stand-in for the debugger output channel of the target platform.
// Text goes to the sink a caller installed in this copy of the library
// (tests, or a developer); without one, to the debugger of the process, when
// the program is one that shows debugger output; else nowhere.

#include <functional>

namespace zplat {

using DebugSink = std::function<void(const char* text)>;

// Writes text to the installed sink, else to the process's debugger; does
// nothing when there is neither. Safe to call from any thread.
void outputDebugString(const char* text);

// Installs a sink (an empty function removes it) and returns the previous one.
DebugSink setDebugSink(DebugSink sink);

}  // namespace zplat

// The debugger of the process: a program that shows debugger output (as
// zarnhost does, on its standard error) defines this function and exports it
// under this name. On the target the debugger output is the system's, so
// the text of every module of a process reaches the one debugger; here each
// module carries its own copy of this library, and every copy finds the
// program's function by its name. Called with one text at a time.
extern "C" void zplatDebuggerOutput(const char* text);
