#pragma once
// Opens an archive whatever its container: Ogawa first, then HDF5 (which is
// recognised but not readable yet). Never throws.
#include "abc/abc/archive.h"

#include <string>

namespace zabc {
namespace AbcCoreFactory {

class IFactory {
public:
    enum CoreType { kOgawa, kHDF5, kUnknown };

    // An invalid archive (with an error text) when the file cannot be read;
    // out tells which container was recognised.
    Abc::IArchive getArchive(const std::string& fileName, CoreType& out) const;
    Abc::IArchive getArchive(const std::string& fileName) const
    {
        CoreType t;
        return getArchive(fileName, t);
    }
};

} // namespace AbcCoreFactory
} // namespace zabc
