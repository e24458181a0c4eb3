#pragma once
// What the archive fuzz targets do with an archive that opened: time lookups
// on every sampling, every object, property, sample and schema view through
// the dump, and the walk through its instances a loader makes. An object
// reached deeper than the reader's nesting bound (instances that lead back
// to themselves make the tree endless) aborts.
#include "abc/abc/archive.h"

namespace abcfuzz {

void readWholeArchive(const zabc::Abc::IArchive& archive);

} // namespace abcfuzz
