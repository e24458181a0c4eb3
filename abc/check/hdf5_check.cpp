// zabc_hdf5_check ARCHIVE: opens an HDF5 archive and walks all of it with
// the calls the HDF5 readers make in the reading process (every object,
// property header, attribute, link, sample entry and sample), so that a file
// on which libhdf5 crashes or hangs inside itself does that here and not in
// the host. The factory runs it before it opens an HDF5 archive and opens
// the archive only when it exits with 0 in time (factory/hdf5_check.h).
//
// The archive is walked twice, each from a fresh open: first with the
// samples of each compound read side by side as a schema reads them, then
// property by property with keys and dimensions (see walkArchive). A call
// the readers refused is made once more, as the reading process makes it
// again whenever it asks again (see guarded).
//
// Exit status 0 once the walk has ended, whatever the readers refused on the
// way (they refuse in the reading process too, without harm); 2 for a wrong
// command line. A crash or an abort is the verdict the factory looks for.
#include "abc/core_hdf5/archive_reader.h"
#include "abc/core_hdf5/property_readers.h"

#include <algorithm>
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
// A reader that refused keeps nothing of the attempt, so the reading process
// makes the same library calls again each time it is asked again (a schema
// view and then the listing of its object's properties, every sample index
// that maps to one stored entry); libhdf5 has crashed on the second attempt
// where the first only failed, so a refused call is made once more here.
template <class Call> void guarded(Call&& call)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            call();
            return;
        } catch (const std::exception&) { }
    }
}

// The reader a call opens, asked for twice when it refuses (see guarded);
// null when both attempts refused.
template <class Open> auto opened(Open&& open) -> decltype(open())
{
    decltype(open()) out;
    guarded([&] { out = open(); });
    return out;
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

void readScalar(const AbcA::ScalarPropertyReader& r, AbcA::index_t i, std::vector<unsigned char>& value)
{
    const AbcA::DataType& dt = r.getHeader().getDataType();
    value.resize(dt.getNumBytes() + 1);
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

// The sample readers of one compound, read side by side.
struct Simple {
    AbcA::ScalarPropertyReaderPtr scalar;
    AbcA::ArrayPropertyReaderPtr array;
    std::vector<AbcA::index_t> stored;
};

// A schema reads its sample i as sample i of each of its properties in
// turn, so the reading process opens entries of the compound's group
// between the entries of one property's sample group; libhdf5 has crashed
// on that order where one property after the other read cleanly. Each step
// reads a property's stored sample of that index, or its last one.
void readSideBySide(const std::vector<Simple>& props)
{
    size_t steps = 0;
    for (const Simple& p : props)
        steps = std::max(steps, p.stored.size());
    std::vector<unsigned char> value;
    for (size_t k = 0; k < steps; ++k)
        for (const Simple& p : props) {
            if (p.stored.empty())
                continue;
            const AbcA::index_t i = p.stored[std::min(k, p.stored.size() - 1)];
            if (p.scalar)
                readScalar(*p.scalar, i, value);
            else
                guarded([&] { (void)p.array->getSample(i); });
        }
}

// Nesting is bounded by the readers (they refuse groups nested deeper than
// the group depth limit), so the recursion is too; only the opening of a
// reader is asked twice, never a walk below it, so the walk stays linear.
// How one walk reads the samples: every property's in turn (and its keys
// and dimensions), or side by side as a schema reads them.
enum class Order { kPropertyByProperty, kSideBySide };

void walkCompound(const AbcA::CompoundPropertyReader& r, Order order)
{
    std::vector<Simple> props;
    std::vector<unsigned char> value;
    for (size_t i = 0; i < r.getNumProperties(); ++i) {
        const AbcA::PropertyHeader& h = r.getPropertyHeader(i);
        if (h.isScalar()) {
            if (auto p = opened([&] { return r.getScalarProperty(i); }))
                props.push_back(Simple {p, nullptr, storedSamples(*p)});
        } else if (h.isArray()) {
            if (auto p = opened([&] { return r.getArrayProperty(i); }))
                props.push_back(Simple {nullptr, p, storedSamples(*p)});
        } else if (const auto p = opened([&] { return r.getCompoundProperty(i); })) {
            walkCompound(*p, order);
        }
    }
    if (order == Order::kSideBySide) {
        readSideBySide(props);
        return;
    }
    for (const Simple& p : props)
        if (p.scalar)
            for (AbcA::index_t k : p.stored)
                readScalar(*p.scalar, k, value);
        else
            walkArray(*p.array);
}

void walkObject(const AbcA::ObjectReader& r, Order order)
{
    if (const auto p = opened([&] { return r.getProperties(); }))
        walkCompound(*p, order);
    for (size_t i = 0; i < r.getNumChildren(); ++i)
        if (const auto c = opened([&] { return r.getChild(i); }))
            walkObject(*c, order);
}

// One walk of the whole archive from a fresh open: libhdf5 keeps what it
// read of the file's headers until the file closes, and whether a damaged
// header crashes it depends on the order it first read them in.
void walkArchive(const std::string& path, Order order)
{
    const AbcA::ArchiveReaderPtr archive = opened([&] { return AbcCoreHDF5::ArchiveReader::open(path); });
    if (!archive)
        return;
    for (size_t i = 0; i < archive->getNumTimeSamplings(); ++i)
        guarded([&] { (void)archive->getTimeSampling(i); });
    walkObject(*archive->getTop(), order);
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
    walkArchive(argv[1], Order::kSideBySide);
    walkArchive(argv[1], Order::kPropertyByProperty);
    // libhdf5 keeps what a failed open allocated; that is no verdict on the
    // file, so the process ends without a leak check or exit handlers.
    std::fflush(nullptr);
    _exit(0);
}
