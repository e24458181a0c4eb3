#include "abc/factory/i_factory.h"

#include <cstring>
#include <fstream>

namespace zabc {
namespace AbcCoreFactory {

namespace {
const unsigned char kHdf5Signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
} // namespace

Abc::IArchive IFactory::getArchive(const std::string& fileName, CoreType& out) const
{
    out = kUnknown;
    Abc::IArchive ogawa(fileName);
    if (ogawa.valid()) {
        out = kOgawa;
        return ogawa;
    }
    unsigned char head[8] = {};
    std::ifstream f(fileName, std::ios::binary);
    if (f && f.read(reinterpret_cast<char*>(head), 8) && std::memcmp(head, kHdf5Signature, 8) == 0) {
        out = kHDF5;
        return Abc::IArchive::invalid(fileName, "HDF5 archives are not readable yet: " + fileName);
    }
    // A damaged Ogawa archive is not an Ogawa archive either: kUnknown, with
    // the reason the Ogawa reader gave.
    return Abc::IArchive::invalid(fileName,
        ogawa.getErrorText().empty() ? "Unknown archive format: " + fileName : ogawa.getErrorText());
}

} // namespace AbcCoreFactory
} // namespace zabc
