// Fuzz target: opens arbitrary bytes as an Ogawa archive and reads all of it
// (tests/abc/fuzz/read_archive.h).
#include "tests/abc/fuzz/read_archive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zabc::Abc::IArchive archive = zabc::Abc::IArchive::fromBuffer(data, size);
    if (archive.valid())
        abcfuzz::readWholeArchive(archive);
    return 0;
}
