#pragma once
// Stand-in for the debugger output channel of the target platform.
// Silent by default; tests (or a developer) install a sink to see the text.

#include <functional>

namespace zplat {

using DebugSink = std::function<void(const char* text)>;

// Writes text to the installed sink; does nothing when no sink is installed.
// Safe to call from any thread.
void outputDebugString(const char* text);

// Installs a sink (an empty function removes it) and returns the previous one.
DebugSink setDebugSink(DebugSink sink);

}  // namespace zplat
