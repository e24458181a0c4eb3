// The companion library's entry point (built only into libzabc_hdf5.so).
#include "abc/core_hdf5/companion.h"

#include "abc/core_hdf5/archive_reader.h"

#include <exception>

namespace zabc {
namespace AbcCoreHDF5 {

namespace {

bool openArchive(const std::string& fileName, AbcA::ArchiveReaderPtr& out, std::string& error)
{
    try {
        out = ArchiveReader::open(fileName);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Could not open file: " + fileName;
    }
    out.reset();
    return false;
}

const Companion kCompanion = {kCompanionVersion, &openArchive};

} // namespace

} // namespace AbcCoreHDF5
} // namespace zabc

extern "C" __attribute__((visibility("default"))) const zabc::AbcCoreHDF5::Companion* zabc_hdf5_companion()
{
    return &zabc::AbcCoreHDF5::kCompanion;
}
