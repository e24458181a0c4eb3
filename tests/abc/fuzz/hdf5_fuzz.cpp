// Fuzz target: reads arbitrary bytes as an HDF5 archive the way the
// factory does: written to a file and read whole through the HDF5 server
// (abc/factory/hdf5_server.h). libhdf5 crashes and hangs inside itself on
// some damaged files; that ends the server, never this process, which must
// never crash and sees at most an archive it cannot read.
#include "tests/abc/fuzz/read_archive.h"

#include "abc/alembic.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A file of its own for each input: archives are kept per file identity,
// and two inputs of one size may be written within one tick of the file
// system's clock.
std::string inputPath()
{
    static std::atomic<unsigned long> counter {0};
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/zarn_hdf5_fuzz_" + std::to_string(::getpid()) + "_" +
        std::to_string(counter++) + ".abc";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = inputPath();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const zabc::Abc::IArchive archive = zabc::AbcCoreFactory::IFactory().getArchive(path);
    if (archive.valid())
        abcfuzz::readWholeArchive(archive);
    ::unlink(path.c_str());
    return 0;
}
