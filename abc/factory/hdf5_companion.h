#pragma once
// Loads the HDF5 readers' companion library on first use (see
// core_hdf5/companion.h).
#include "abc/core_hdf5/companion.h"

#include <string>

namespace zabc {
namespace AbcCoreFactory {

// The companion's table, loading the companion from beside this binary the
// first time; null when it cannot be loaded, with the text an archive gives
// for it in error ("HDF5 archives need ..."). A later call tries again.
const AbcCoreHDF5::Companion* hdf5Companion(std::string& error);

} // namespace AbcCoreFactory
} // namespace zabc
