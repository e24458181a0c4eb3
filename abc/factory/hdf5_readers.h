#pragma once
// The HDF5 companion's readers as the interface layer sees them: what can
// fail is called through the companion's table, which keeps the exception
// on its side, and thrown again here as our ReadError with the same text;
// the rest is called on the companion's reader directly. Each reader a call
// hands out is wrapped in turn.
#include "abc/core_hdf5/companion.h"

namespace zabc {
namespace AbcCoreFactory {

// The archive reader the companion opened, wrapped.
AbcA::ArchiveReaderPtr wrapHdf5Archive(
    const AbcCoreHDF5::Companion& companion, AbcA::ArchiveReaderPtr reader);

} // namespace AbcCoreFactory
} // namespace zabc
