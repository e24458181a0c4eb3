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

#include <string>

namespace zabc {
namespace AbcCoreHDF5 {

// Makes fapl read through the driver, from a duplicate of fd taken when
// the file is opened (fd itself may be closed as soon as H5Fopen returns);
// false when the driver could not be set.
bool useDescriptorDriver(hid_t fapl, int fd);

// Which layout of libhdf5's file driver class a library of that version
// takes: 0 for 1.10 and 1.12 (unnumbered), 1 for 1.14 (its class version
// 1), -1 for any other, which the driver was not written for (the build
// refuses to compile against one).
int driverClassLayout(unsigned major, unsigned minor, unsigned release);

// Empty when the libhdf5 running takes the driver class as it was built;
// else why it cannot, in words (useDescriptorDriver then fails).
std::string descriptorDriverProblem();

} // namespace AbcCoreHDF5
} // namespace zabc
