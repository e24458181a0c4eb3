#pragma once
// A file driver of libhdf5 that reads an archive through a descriptor
// already open, with pread, and never looks at a name. The library's own
// driver opens a name, and follows a name that is a link (/proc/self/fd/N
// is one) to the file's current path, refusing when that leads elsewhere:
// an archive replaced by write-then-rename, or deleted, while a reader
// held it could no longer be opened again. Through this driver the bytes
// read are always those of the very file that was opened, whatever has
// become of its name since.
//
// Read-only: a file opened through it cannot be written. Callers hold
// H5Lock.
#include <hdf5.h>

namespace zabc {
namespace AbcCoreHDF5 {

// Makes fapl read through the driver, from a duplicate of fd taken when
// the file is opened (fd itself may be closed as soon as H5Fopen returns);
// false when the driver could not be set.
bool useDescriptorDriver(hid_t fapl, int fd);

} // namespace AbcCoreHDF5
} // namespace zabc
