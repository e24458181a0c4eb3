// What the HDF5 readers of the reading process allocate. This test program
// links allocation functions of ours that count (tests/common/failing_alloc.h).
#include "abc/alembic.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/failing_alloc.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

namespace {

using zabc::Abc::IArrayProperty;
using zabc::Abc::ICompoundProperty;
using zabc::Abc::IObject;
using zabc::Abc::ISampleSelector;
using zabc::Abc::IScalarProperty;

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

// Every sample of every property below c, read in order; the samples read.
long readSamples(const ICompoundProperty& c)
{
    long samples = 0;
    for (size_t i = 0; i < c.getNumProperties(); ++i) {
        const zabc::AbcA::PropertyHeader& h = c.getPropertyHeader(i);
        if (h.isCompound()) {
            samples += readSamples(ICompoundProperty(c, h.getName()));
        } else if (h.isArray()) {
            IArrayProperty p(c, h.getName());
            for (size_t s = 0; s < p.getNumSamples(); ++s, ++samples) {
                zabc::AbcA::ArraySamplePtr a;
                p.get(a, ISampleSelector(static_cast<zabc::index_t>(s)));
            }
        } else if (h.getDataType().getPod() != zabc::AbcA::kStringPOD &&
            h.getDataType().getPod() != zabc::AbcA::kWstringPOD && h.getDataType().getNumBytes() <= 256) {
            IScalarProperty p(c, h.getName());
            unsigned char value[256];
            for (size_t s = 0; s < p.getNumSamples(); ++s, ++samples)
                p.get(value, ISampleSelector(static_cast<zabc::index_t>(s)));
        }
    }
    return samples;
}
long readSamples(const IObject& o)
{
    long samples = readSamples(o.getProperties());
    for (size_t i = 0; i < o.getNumChildren(); ++i)
        samples += readSamples(IObject(o, o.getChildHeader(i).getName()));
    return samples;
}

// The answers a first read of samples gets before it asks (the same sample
// of a compound's other properties, sent with the one asked for; the
// samples of the next object, read ahead) wait in storage kept from one to
// the next, not in a list node, a copy of their key and a map entry each
// (with the key made for each, 4 allocations an answer that waited: a read
// of every sample of an animated mesh made 4.0 allocations a sample, now
// 2.6). The archive is a copy, so that no earlier read of it here has its
// answers kept already.
TEST(Hdf5ReaderAllocTest, AnswersSentBeforeTheyAreAskedForWaitInKeptStorage)
{
    for (const char* name : {"anim_mesh.hdf5.abc"}) {
        const std::string fixture = abctest::fixture(name);
        if (!abctest::exists(fixture))
            GTEST_SKIP() << "fixture missing: " << fixture;
        ztest::TempDir dir;
        const std::string path = dir.file(name);
        {
            std::ifstream in(fixture, std::ios::binary);
            std::ofstream out(path, std::ios::binary);
            out << in.rdbuf();
        }
        const zabc::Abc::IArchive archive = zabc::AbcCoreFactory::IFactory().getArchive(path);
        ASSERT_TRUE(archive.valid()) << archive.getErrorText();
        walk(archive.getTop());
        ztest::gAllocCount = 0;
        ztest::gFailAnyAt = LONG_MAX;
        const long samples = readSamples(archive.getTop());
        ztest::gFailAnyAt = 0;
        ASSERT_GT(samples, 0) << name;
        EXPECT_LE(ztest::gAllocCount.load(), 3 * samples) << name << ": " << samples << " samples";
        EXPECT_TRUE(archive.getErrorText().empty()) << archive.getErrorText();
    }
}

} // namespace
