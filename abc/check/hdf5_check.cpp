// zabc_hdf5_check ARCHIVE: opens an HDF5 archive and walks all of it with
// the calls the HDF5 readers make in the reading process (every object,
// property header, attribute, link, sample entry and sample), so that a file
// on which libhdf5 crashes or hangs inside itself does that here and not in
// the host. The factory runs it before it opens an HDF5 archive and opens
// the archive only when it exits with 0 in time (factory/hdf5_check.h).
//
// Exit status 0 once the walk has ended, whatever the readers refused on the
// way (they refuse in the reading process too, without harm); 2 for a wrong
// command line. A crash or an abort is the verdict the factory looks for.
#include "abc/core_hdf5/archive_reader.h"
#include "abc/core_hdf5/property_readers.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zabc;

// Runs one reader call; what it throws ends only that part of the walk.
template <class Call> void guarded(Call&& call)
{
    try {
        call();
    } catch (const std::exception&) { }
}

// The stored samples of a property: sample 0 and the changed range; every
// other index reads one of them through the same entries.
std::vector<AbcA::index_t> storedSamples(const AbcA::SimplePropertyReader& r)
{
    std::vector<AbcA::index_t> out;
    if (r.getNumSamples() == 0)
        return out;
    out.push_back(0);
    const auto* hdf5 = dynamic_cast<const AbcCoreHDF5::SimplePropertyReader*>(&r);
    if (!hdf5)
        return out;
    const AbcCoreHDF5::SampleInfo& info = hdf5->sampleInfo();
    for (uint64_t i = info.firstChanged == 0 ? 1 : info.firstChanged; i <= info.lastChanged; ++i)
        out.push_back(static_cast<AbcA::index_t>(i));
    return out;
}

void walkScalar(const AbcA::ScalarPropertyReader& r)
{
    const AbcA::DataType& dt = r.getHeader().getDataType();
    std::vector<unsigned char> value(dt.getNumBytes() + 1);
    for (AbcA::index_t i : storedSamples(r))
        guarded([&] {
            if (dt.getPod() == AbcA::kStringPOD) {
                std::vector<std::string> s;
                r.getStringSample(i, s);
            } else if (dt.getPod() == AbcA::kWstringPOD) {
                std::vector<std::wstring> s;
                r.getWstringSample(i, s);
            } else {
                r.getSample(i, value.data());
            }
        });
}

void walkArray(const AbcA::ArrayPropertyReader& r)
{
    for (AbcA::index_t i : storedSamples(r)) {
        guarded([&] {
            AbcA::ArraySampleKey key;
            r.getKey(i, key);
        });
        guarded([&] { (void)r.getDimensions(i); });
        guarded([&] { (void)r.getSample(i); });
    }
}

void walkCompound(const AbcA::CompoundPropertyReader& r)
{
    for (size_t i = 0; i < r.getNumProperties(); ++i) {
        const AbcA::PropertyHeader& h = r.getPropertyHeader(i);
        guarded([&] {
            if (h.isScalar())
                walkScalar(*r.getScalarProperty(i));
            else if (h.isArray())
                walkArray(*r.getArrayProperty(i));
            else
                walkCompound(*r.getCompoundProperty(i));
        });
    }
}

// Nesting is bounded by the readers (they refuse groups nested deeper than
// the group depth limit), so the recursion is too.
void walkObject(const AbcA::ObjectReader& r)
{
    guarded([&] { walkCompound(*r.getProperties()); });
    for (size_t i = 0; i < r.getNumChildren(); ++i)
        guarded([&] { walkObject(*r.getChild(i)); });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zabc_hdf5_check ARCHIVE\n");
        return 2;
    }
    // Some of libhdf5's faults on damaged files use memory it never set
    // (a pointer freed from a table it did not fill): whether they crash
    // depends on what that memory held before, so a fresh process may pass
    // a file that the host's used heap crashes on. Memory handed out or
    // freed here is filled with a pattern no pointer has, so they crash
    // here every time.
    mallopt(M_PERTURB, 0xa5);
    guarded([&] {
        const AbcA::ArchiveReaderPtr archive = AbcCoreHDF5::ArchiveReader::open(argv[1]);
        for (size_t i = 0; i < archive->getNumTimeSamplings(); ++i)
            (void)archive->getTimeSampling(i);
        walkObject(*archive->getTop());
    });
    // libhdf5 keeps what a failed open allocated; that is no verdict on the
    // file, so the process ends without a leak check or exit handlers.
    std::fflush(nullptr);
    _exit(0);
}
