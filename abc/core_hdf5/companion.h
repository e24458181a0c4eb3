#pragma once
// The HDF5 readers are a library of their own (the companion), which the
// archive factory loads the first time an archive is not Ogawa's: a process
// that reads only Ogawa archives never maps libhdf5 and what it brings in.
// The companion carries its own copy of the shared layer and exports one C
// function, which returns this table. Every call of a reader that reads
// goes through the table, which catches what the reader throws and hands
// back its text, so no exception leaves the companion; the loading side
// wraps the readers (factory/hdf5_readers.h) to throw it again as our
// ReadError. What cannot fail is called on the readers directly; their code
// stays in the companion, which is never unloaded.
#include "abc/abca/abstract_readers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zabc {
namespace AbcCoreHDF5 {

// The companion's file name, looked for beside the binary that reads.
constexpr char kCompanionFile[] = "libzabc_hdf5.so";
// The name of its one exported function.
constexpr char kCompanionEntry[] = "zabc_hdf5_companion";
// Raised whenever the table changes, so that a stale companion is refused.
constexpr uint32_t kCompanionVersion = 1;

// None of these throws: each answers false, with the text of what the
// reader threw in error, where the reader's own call would have thrown. The
// readers passed in are the companion's own.
struct Companion {
    uint32_t version;
    // Opens an archive in the HDF5 container; false when the file does not
    // hold a readable one.
    bool (*open)(const std::string& fileName, AbcA::ArchiveReaderPtr& out, std::string& error);
    bool (*getChild)(const AbcA::ObjectReader& r, size_t i, AbcA::ObjectReaderPtr& out, std::string& error);
    bool (*getProperties)(
        const AbcA::ObjectReader& r, AbcA::CompoundPropertyReaderPtr& out, std::string& error);
    bool (*getScalarProperty)(const AbcA::CompoundPropertyReader& r, size_t i,
        AbcA::ScalarPropertyReaderPtr& out, std::string& error);
    bool (*getArrayProperty)(const AbcA::CompoundPropertyReader& r, size_t i,
        AbcA::ArrayPropertyReaderPtr& out, std::string& error);
    bool (*getCompoundProperty)(const AbcA::CompoundPropertyReader& r, size_t i,
        AbcA::CompoundPropertyReaderPtr& out, std::string& error);
    bool (*getScalarSample)(
        const AbcA::ScalarPropertyReader& r, AbcA::index_t i, void* dst, std::string& error);
    bool (*getStringSample)(const AbcA::ScalarPropertyReader& r, AbcA::index_t i,
        std::vector<std::string>& out, std::string& error);
    bool (*getWstringSample)(const AbcA::ScalarPropertyReader& r, AbcA::index_t i,
        std::vector<std::wstring>& out, std::string& error);
    bool (*getArraySample)(
        const AbcA::ArrayPropertyReader& r, AbcA::index_t i, AbcA::ArraySamplePtr& out, std::string& error);
    bool (*getKey)(
        const AbcA::ArrayPropertyReader& r, AbcA::index_t i, AbcA::ArraySampleKey& key, std::string& error);
    bool (*getDimensions)(
        const AbcA::ArrayPropertyReader& r, AbcA::index_t i, AbcA::Dimensions& out, std::string& error);
};

} // namespace AbcCoreHDF5
} // namespace zabc

extern "C" {
using ZabcHdf5CompanionEntry = const zabc::AbcCoreHDF5::Companion* (*)();
}
