// Fuzz target: opens arbitrary bytes as an archive and reads every object,
// property, sample and schema view, plus time lookups on every sampling.
#include "abc/dump/archive_dump.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zabc::Abc::IArchive archive = zabc::Abc::IArchive::fromBuffer(data, size);
    if (!archive.valid())
        return 0;
    for (uint32_t i = 0; i < archive.getNumTimeSamplings(); ++i) {
        const auto ts = archive.getTimeSampling(i);
        if (!ts)
            continue;
        for (double t : {-1.0, 0.0, 0.5, 1.0, 1e9, std::nan("")})
            (void)ts->getFloorIndex(t, 10), (void)ts->getCeilIndex(t, 10), (void)ts->getNearIndex(t, 10);
    }
    zabc::dump::DumpOptions options;
    options.maxSamples = 16;
    (void)zabc::dump::dumpArchive(archive, "fuzz", options).toString();
    return 0;
}
