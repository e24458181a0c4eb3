// What the HDF5 readers of the reading process allocate. This test program
// links allocation functions of ours that count (tests/common/failing_alloc.h).
#include "abc/alembic.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/failing_alloc.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using zabc::Abc::ICompoundProperty;
using zabc::Abc::IObject;

// The headers (objects and properties) below o, each made by a reader of
// its parent's record.
long walkCompound(const ICompoundProperty& c)
{
    long headers = 0;
    for (size_t i = 0; i < c.getNumProperties(); ++i) {
        const zabc::AbcA::PropertyHeader& h = c.getPropertyHeader(i);
        ++headers;
        if (h.isCompound())
            headers += walkCompound(ICompoundProperty(c, h.getName()));
    }
    return headers;
}
long walk(const IObject& o)
{
    long headers = 1 + walkCompound(o.getProperties());
    for (size_t i = 0; i < o.getNumChildren(); ++i)
        headers += walk(IObject(o, o.getChildHeader(i).getName()));
    return headers;
}

// A walk that comes back to an archive whose records the server wrote
// already makes its readers again from those records: a few allocations
// for each header (the header itself, its name), not one for each part of
// its record and each pair of its metadata (a record copied out of the
// file's window into a part of its own, a metadata list copied as each
// pair was added, a map entry and a copy of each name made 7 to 9 a
// header, with the interface's own objects; the readers now make about 3).
TEST(Hdf5ReaderAllocTest, AWalkThatComesBackMakesFewAllocationsAHeader)
{
    for (const char* name : {"anim_mesh.hdf5.abc", "props_mesh.hdf5.abc"}) {
        const std::string path = abctest::fixture(name);
        if (!abctest::exists(path))
            GTEST_SKIP() << "fixture missing: " << path;
        const zabc::Abc::IArchive archive = zabc::AbcCoreFactory::IFactory().getArchive(path);
        ASSERT_TRUE(archive.valid()) << archive.getErrorText();
        const long headers = walk(archive.getTop());
        ztest::gAllocCount = 0;
        ztest::gFailAnyAt = LONG_MAX;
        const long again = walk(archive.getTop());
        ztest::gFailAnyAt = 0;
        EXPECT_EQ(again, headers);
        EXPECT_LE(ztest::gAllocCount.load(), 4 * headers) << name << ": " << headers << " headers";
        EXPECT_TRUE(archive.getErrorText().empty()) << archive.getErrorText();
    }
}

} // namespace
