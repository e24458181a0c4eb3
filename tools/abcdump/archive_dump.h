#pragma once
// The JSON view of a whole archive (object tree, every property and sample,
// schema-level views, time samplings), in the layout of the reference dumps
// of the fixtures, so any archive can be compared with them. It is written
// as the archive is read, so that a writer of text holds no more than one
// sample's view at a time, however many samples the archive has.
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
void dumpArchive(const Abc::IArchive& archive, const std::string& fileLabel, JsonSink& out,
    const DumpOptions& options = DumpOptions());
// The same view as a tree.
JsonValue dumpArchive(
    const Abc::IArchive& archive, const std::string& fileLabel, const DumpOptions& options = DumpOptions());

} // namespace dump
} // namespace zabc
