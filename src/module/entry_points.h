#pragma once
// The symbols the application looks up in the module. Nothing else is exported
// but the renderer-SDK classes (see exports.map).
#include <maya/MObject.h>
#include <maya/MStatus.h>

#define ZARN_PLUGIN_EXPORT __attribute__((visibility("default")))

// The host finds the entry points by their unmangled names and calls them
// with these C++ signatures, MStatus and all: clang's warning that MStatus is
// not a C type does not apply.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
extern "C" {
// The API version the plug-in is built against.
ZARN_PLUGIN_EXPORT extern const char MApiVersion[];
ZARN_PLUGIN_EXPORT MStatus initializePlugin(MObject obj);
ZARN_PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
