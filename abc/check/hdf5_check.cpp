// zabc_hdf5_check ARCHIVE: opens an HDF5 archive and walks all of it with
// the calls the HDF5 readers make in the reading process (every object,
// property header, attribute, link, sample entry and sample), so that a file
// on which libhdf5 crashes or hangs inside itself does that here and not in
// the host. The factory runs it before it opens an HDF5 archive and opens
// the archive only when it exits with 0 in time (factory/hdf5_check.h).
//
// The archive is walked twice, each from a fresh open: first with the
// samples of each compound read side by side as a schema reads them, then
// property by property, array samples by their keys (see walkArchive). A call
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
#include <sys/resource.h>
#include <sys/stat.h>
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

// The second walk's array samples: their keys, which open each sample's
// dataset and key first, in that walk's order. Their values and dimensions
// were read in the first walk (a dimensions query makes the first calls of a
// sample read, in the same order); reading both again here stopped on no
// further file among 11,000 mutants of the fixtures and took a third of the
// check.
void walkArrayKeys(const AbcA::ArrayPropertyReader& r)
{
    for (AbcA::index_t i : storedSamples(r))
        guarded([&] {
            AbcA::ArraySampleKey key;
            r.getKey(i, key);
        });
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
// How one walk reads the samples: every property's in turn (array samples
// by their keys), or side by side as a schema reads them.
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
            walkArrayKeys(*p.array);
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

// libhdf5 allocates the size a damaged header claims before it reads the
// header (an object header of 24 GB in an 18 KB file): the reading process
// never touches such a block and fails a moment later at the file's end,
// but here M_PERTURB fills it, which took tens of seconds and more memory
// than the machine had. Nothing a sound archive needs comes near twice the
// file (no sample is larger than the file) plus room for the library's
// caches, so the data segment is bounded there and such a claim fails in
// malloc instead. Not in sanitizer builds: their shadow memory, reserved
// before main, counts as data.
void boundDataSegment(const char* path)
{
#ifndef __SANITIZE_ADDRESS__
    struct stat st;
    if (::stat(path, &st) != 0)
        return;
    constexpr rlim_t kRoom = rlim_t(1) << 30;
    const rlim_t bound = kRoom + 2 * static_cast<rlim_t>(st.st_size);
    struct rlimit limit;
    if (::getrlimit(RLIMIT_DATA, &limit) != 0 || (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bound))
        return;
    limit.rlim_cur = bound;
    ::setrlimit(RLIMIT_DATA, &limit);
#else
    (void)path;
#endif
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
    boundDataSegment(argv[1]);
    walkArchive(argv[1], Order::kSideBySide);
    walkArchive(argv[1], Order::kPropertyByProperty);
    // libhdf5 keeps what a failed open allocated; that is no verdict on the
    // file, so the process ends without a leak check or exit handlers.
    std::fflush(nullptr);
    _exit(0);
}
