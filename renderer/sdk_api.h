#pragma once
// The renderer-SDK interface classes are shared between the renderer core and
// the plug-in library: the core defines some of their members, the library
// defines the others and exports them. Their symbols keep default visibility
// in every build, also where the rest of the code is compiled hidden.
#define ZARN_SDK_CLASS __attribute__((visibility("default")))
