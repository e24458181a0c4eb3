#pragma once
// The JSON view of a whole archive (object tree, every property and sample,
// schema-level views, time samplings), in the layout of the reference dumps
// of the fixtures, so any archive can be compared with them.
#include "abc/abc/archive.h"
#include "tools/abcdump/json_value.h"

#include <string>

namespace zabc {
namespace dump {

struct DumpOptions {
    // Adds "propertiesHash" and "childrenHash" to every object.
    bool hashes = true;
    // Samples listed per property and per schema; the rest are left out
    // (bounds the work on archives that claim huge sample counts).
    size_t maxSamples = static_cast<size_t>(-1);
};

// fileLabel is written as "file" (the reference dumps hold the base name).
JsonValue dumpArchive(
    const Abc::IArchive& archive, const std::string& fileLabel, const DumpOptions& options = DumpOptions());

} // namespace dump
} // namespace zabc
