// The companion library's entry point (built only into libzabc_hdf5.so).
#include "abc/core_hdf5/companion.h"

#include "abc/core_hdf5/archive_reader.h"

#include <exception>

namespace zabc {
namespace AbcCoreHDF5 {

namespace {

// Runs call(); what it throws stays here, as its text in error.
template <class Call> bool caught(std::string& error, Call&& call)
{
    // Two catch clauses cover every thrown type: a std::exception keeps its what() text, anything
    // else gets a fixed text, so nothing crosses the C boundary.
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown error";
    }
    // Reached only after a catch; an output assigned in the lambda keeps its earlier value,
    // because the assignment never runs when the reader's call throws.
    return false;
}

bool openArchive(const std::string& fileName, AbcA::ArchiveReaderPtr& out, std::string& error)
{
    return caught(error, [&] { out = ArchiveReader::open(fileName); });
}

bool getChild(const AbcA::ObjectReader& r, size_t i, AbcA::ObjectReaderPtr& out, std::string& error)
{
    // The lambda captures by reference, so it writes the caller's own out, and it runs before
    // caught returns.
    return caught(error, [&] { out = r.getChild(i); });
}

bool getProperties(const AbcA::ObjectReader& r, AbcA::CompoundPropertyReaderPtr& out, std::string& error)
{
    return caught(error, [&] { out = r.getProperties(); });
}

bool getScalarProperty(
    const AbcA::CompoundPropertyReader& r, size_t i, AbcA::ScalarPropertyReaderPtr& out, std::string& error)
{
    return caught(error, [&] { out = r.getScalarProperty(i); });
}

bool getArrayProperty(
    const AbcA::CompoundPropertyReader& r, size_t i, AbcA::ArrayPropertyReaderPtr& out, std::string& error)
{
    return caught(error, [&] { out = r.getArrayProperty(i); });
}

bool getCompoundProperty(
    const AbcA::CompoundPropertyReader& r, size_t i, AbcA::CompoundPropertyReaderPtr& out, std::string& error)
{
    return caught(error, [&] { out = r.getCompoundProperty(i); });
}

bool getScalarSample(const AbcA::ScalarPropertyReader& r, AbcA::index_t i, void* dst, std::string& error)
{
    // dst must already have room for one sample of the property's type; nothing here knows or
    // checks its size.
    return caught(error, [&] { r.getSample(i, dst); });
}

bool getStringSample(
    const AbcA::ScalarPropertyReader& r, AbcA::index_t i, std::vector<std::string>& out, std::string& error)
{
    // The reader fills the caller's vector directly; after a failure its contents are whatever the
    // reader left there.
    return caught(error, [&] { r.getStringSample(i, out); });
}

bool getWstringSample(
    const AbcA::ScalarPropertyReader& r, AbcA::index_t i, std::vector<std::wstring>& out, std::string& error)
{
    return caught(error, [&] { r.getWstringSample(i, out); });
}

bool getArraySample(
    const AbcA::ArrayPropertyReader& r, AbcA::index_t i, AbcA::ArraySamplePtr& out, std::string& error)
{
    return caught(error, [&] { out = r.getSample(i); });
}

bool getKey(
    const AbcA::ArrayPropertyReader& r, AbcA::index_t i, AbcA::ArraySampleKey& key, std::string& error)
{
    return caught(error, [&] { r.getKey(i, key); });
}

bool getDimensions(
    const AbcA::ArrayPropertyReader& r, AbcA::index_t i, AbcA::Dimensions& out, std::string& error)
{
    return caught(error, [&] { out = r.getDimensions(i); });
}

// Aggregate initialisation fills Companion by position, so these pointers must follow the field
// order of the struct, with the version first.
const Companion kCompanion = {kCompanionVersion, &openArchive, &getChild, &getProperties, &getScalarProperty,
    &getArrayProperty, &getCompoundProperty, &getScalarSample, &getStringSample, &getWstringSample,
    &getArraySample, &getKey, &getDimensions};

} // namespace

} // namespace AbcCoreHDF5
} // namespace zabc

// C linkage and default visibility let the loading side find this by the unmangled name
// kCompanionEntry; the returned table is static and outlives every call.
extern "C" __attribute__((visibility("default"))) const zabc::AbcCoreHDF5::Companion* zabc_hdf5_companion()
{
    return &zabc::AbcCoreHDF5::kCompanion;
}
