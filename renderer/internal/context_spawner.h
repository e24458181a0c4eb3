#pragma once
// Where the core's spawned shading contexts come from. A context's
// constructors belong to the plug-in library, so the core cannot build one
// without binding to the library; the code that runs a render in this
// process (the stand-in ray server of the testing library) installs a
// spawner that builds them instead.
#include "renderer/shading_context.h"

namespace zrender {

class ContextSpawner {
 public:
  // A new context copied from the parent, or null.
  virtual ZUtils::ZarnContext* spawn(const ZUtils::ZarnContext& parent) = 0;
  // Frees the context and answers true when this spawner made it and has
  // not freed it yet; otherwise leaves it alone and answers false.
  virtual bool release(ZUtils::ZarnContext* context) = 0;

 protected:
  ~ContextSpawner() = default;
};

// Installs the spawner (null: none, newSameContext and newSpawnContext then
// answer null) and answers the one it replaces.
ContextSpawner* setContextSpawner(ContextSpawner* spawner);

}  // namespace zrender
