#pragma once
// What the module gives back when it unloads (or, linked into a program,
// when the program ends).

namespace ZarnPipe {

// Releases the module's process-wide state in the one safe order: the scene
// cache first, so every parsed tree is back in its pool; then the asset
// search's folder list; then the parser's pools, each only when none of its
// elements is still in use. Anything used again afterwards is created anew.
// Returns the number of pools kept because elements are still in use.
int releaseModuleState();

}  // namespace ZarnPipe
