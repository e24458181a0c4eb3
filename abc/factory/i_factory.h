#pragma once
// Opens an archive whatever its container: the file is opened once, and its
// first bytes choose the reader (the HDF5 signature the HDF5 readers, any
// other the Ogawa reader, which says what is wrong with a file that is
// neither). Never throws.
#include "abc/abc/archive.h"

#include <string>

namespace zabc {
namespace AbcCoreFactory {

class IFactory {
public:
    enum CoreType { kOgawa, kHDF5, kUnknown };

    // An invalid archive (with an error text) when the file cannot be read;
    // out tells which container was read (kUnknown unless the archive is
    // valid).
    Abc::IArchive getArchive(const std::string& fileName, CoreType& out) const;
    Abc::IArchive getArchive(const std::string& fileName) const
    {
        CoreType t;
        return getArchive(fileName, t);
    }
};

} // namespace AbcCoreFactory
} // namespace zabc
