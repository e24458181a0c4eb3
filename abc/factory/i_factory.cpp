#include "abc/factory/i_factory.h"

#include "abc/factory/hdf5_readers.h"

#include <cstring>
#include <fstream>

namespace zabc {
namespace AbcCoreFactory {

namespace {

// The first bytes of every file in the HDF5 container: only such a file
// loads the HDF5 readers.
bool hasHdf5Signature(const char* head, size_t size)
{
    static const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    return size >= sizeof kSignature && std::memcmp(head, kSignature, sizeof kSignature) == 0;
}

} // namespace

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
    if (f && f.read(head, sizeof head) && hasHdf5Signature(head, sizeof head)) {
        f.close();
        std::string error;
        // libhdf5 may crash inside itself on a damaged file: it runs in a
        // process of its own, which these readers are clients of.
        if (AbcA::ArchiveReaderPtr reader = openHdf5Archive(fileName, error)) {
            out = kHDF5;
            return Abc::IArchive(std::move(reader));
        }
        // A damaged HDF5 archive is not read either: kUnknown, with the
        // reason the HDF5 reader gave (or why there is no HDF5 reader).
        return Abc::IArchive::invalid(fileName, error);
    }
    // A damaged Ogawa archive is not an Ogawa archive either: kUnknown, with
    // the reason the Ogawa reader gave.
    return Abc::IArchive::invalid(fileName,
        ogawa.getErrorText().empty() ? "Unknown archive format: " + fileName : ogawa.getErrorText());
}

} // namespace AbcCoreFactory
} // namespace zabc
