#pragma once
// The readers of HDF5 archives in the reading process: thin clients of the
// HDF5 server (hdf5_server.h), which runs libhdf5 in a process of its own.
//
// Each archive file is kept for the process by its identity (device,
// inode, size, modification and change time): opened again unchanged (the
// next frame's load), it reuses what was read; changed in any of them, it
// is another archive. What the server read lies in the archive's cache file
// (unnamed: gone with the process whatever its end); here each archive
// keeps only where each record lies, and a reader reads its record when it
// is made. A request that the server died or stopped on makes its archive
// unreadable from then on ("HDF5 archive \"PATH\" could not be read (its
// reader stopped with signal N)"); the others are opened again in a new
// server when next read.
#include "abc/abca/abstract_readers.h"

#include <string>

namespace zabc {
namespace AbcCoreFactory {

// The archive in the HDF5 container that fileName names, already open as
// fd (-1: it could not be opened), which this takes and closes when no
// reader needs it: the server reads that very file. Null with the reason in
// error when it cannot be read.
AbcA::ArchiveReaderPtr openHdf5Archive(int fd, const std::string& fileName, std::string& error);

} // namespace AbcCoreFactory
} // namespace zabc
