// What the HDF5 readers (run by the server) allocate of their own as they
// read an archive's headers; libhdf5's allocations are not counted. This
// test program links allocation functions of ours that count
// (tests/common/failing_alloc.h).
#include "abc/core_hdf5/archive_reader.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/failing_alloc.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using namespace zabc::AbcA;

// The headers below c, each read by the reader of c as it was made.
long walkCompound(const CompoundPropertyReader& c)
{
    long headers = 0;
    for (size_t i = 0; i < c.getNumProperties(); ++i) {
        ++headers;
        if (c.getPropertyHeader(i).isCompound())
            headers += walkCompound(*c.getCompoundProperty(i));
    }
    return headers;
}
long walk(const ObjectReader& o)
{
    long headers = 1 + walkCompound(*o.getProperties());
    for (size_t i = 0; i < o.getNumChildren(); ++i)
        headers += walk(*o.getChild(i));
    return headers;
}

// Readers are held only while walked, so a second walk makes each again,
// reading its headers from the file: what that allocates is the readers'
// cost of a header, which the server pays for every object it answers. A
// compound's reader made a map entry and a copy of each name of its group
// and of each property, a list of its info words, a copy of its metadata
// text and a parse of it into a list, a set and strings of its own: about
// 16 allocations a header, now 7.
TEST(Hdf5CoreAllocTest, ReadersMakeFewAllocationsAHeader)
{
    for (const char* name : {"anim_mesh.hdf5.abc", "props_mesh.hdf5.abc", "curves.hdf5.abc"}) {
        const std::string path = abctest::fixture(name);
        if (!abctest::exists(path))
            GTEST_SKIP() << "fixture missing: " << path;
        const ArchiveReaderPtr archive = zabc::AbcCoreHDF5::ArchiveReader::open(path);
        const ObjectReaderPtr top = archive->getTop();
        const long headers = walk(*top);
        ztest::gAllocCount = 0;
        ztest::gFailAnyAt = LONG_MAX;
        const long again = walk(*top);
        ztest::gFailAnyAt = 0;
        EXPECT_EQ(again, headers);
        const long made = ztest::gAllocCount.load();
        EXPECT_LE(made, 8 * headers) << name << ": " << made << " allocations, " << headers << " headers";
    }
}

} // namespace
