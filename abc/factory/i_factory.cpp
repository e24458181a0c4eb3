#include "abc/factory/i_factory.h"

#include "abc/core_hdf5/archive_reader.h"

#include <fstream>

namespace zabc {
namespace AbcCoreFactory {

Abc::IArchive IFactory::getArchive(const std::string& fileName, CoreType& out) const
{
    out = kUnknown;
    Abc::IArchive ogawa(fileName);
    if (ogawa.valid()) {
        out = kOgawa;
        return ogawa;
    }
    char head[8] = {};
    std::ifstream f(fileName, std::ios::binary);
    if (f && f.read(head, sizeof head) && AbcCoreHDF5::ArchiveReader::hasSignature(head, sizeof head)) {
        f.close();
        try {
            Abc::IArchive hdf5(AbcCoreHDF5::ArchiveReader::open(fileName));
            out = kHDF5;
            return hdf5;
        } catch (const std::exception& e) {
            // A damaged HDF5 archive is not read either: kUnknown, with the
            // reason the HDF5 reader gave.
            return Abc::IArchive::invalid(fileName, e.what());
        }
    }
    // A damaged Ogawa archive is not an Ogawa archive either: kUnknown, with
    // the reason the Ogawa reader gave.
    return Abc::IArchive::invalid(fileName,
        ogawa.getErrorText().empty() ? "Unknown archive format: " + fileName : ogawa.getErrorText());
}

} // namespace AbcCoreFactory
} // namespace zabc
