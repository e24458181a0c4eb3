#pragma once
// The HDF5 readers are a library of their own (the companion), which the
// archive factory loads the first time an archive is not Ogawa's: a process
// that reads only Ogawa archives never maps libhdf5 and what it brings in.
// The companion carries its own copy of the shared layer and exports one C
// function, which returns this table; every call through the table catches
// what the readers throw and hands back its text, so no exception leaves
// the companion through its entry point. The readers it makes are used
// through their virtual calls; their code stays in the companion, which is
// never unloaded.
#include "abc/abca/abstract_readers.h"

#include <cstdint>
#include <string>

namespace zabc {
namespace AbcCoreHDF5 {

// The companion's file name, looked for beside the binary that reads.
constexpr char kCompanionFile[] = "libzabc_hdf5.so";
// The name of its one exported function.
constexpr char kCompanionEntry[] = "zabc_hdf5_companion";
// Raised whenever the table changes, so that a stale companion is refused.
constexpr uint32_t kCompanionVersion = 1;

struct Companion {
    uint32_t version;
    // Opens an archive in the HDF5 container; false with the reason in
    // error when the file does not hold a readable one. Never throws.
    bool (*open)(const std::string& fileName, AbcA::ArchiveReaderPtr& out, std::string& error);
};

} // namespace AbcCoreHDF5
} // namespace zabc

extern "C" {
using ZabcHdf5CompanionEntry = const zabc::AbcCoreHDF5::Companion* (*)();
}
