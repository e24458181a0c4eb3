// How long the readers of an archive live: as long as someone holds them,
// and made again when a walk comes back; however often an archive is walked,
// its group budget never runs out.
#include "abc/alembic.h"
#include "tests/abc/abc_fixture.h"
#include "tests/abc/ogawa_writer.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zabc::AbcGeom;

namespace {

using abctest::exists;
using abctest::fixture;
using abctest::InstanceTree;

TEST(ReaderLifetimeTest, ReadersLiveAsLongAsSomeoneHoldsThem)
{
    InstanceTree tree;
    tree.add("/A");
    tree.addTriangle("/A/tri");
    const std::vector<unsigned char> bytes = tree.bytes();
    const IArchive a = IArchive::fromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    const IObject top = a.getTop();

    std::weak_ptr<zabc::AbcA::ObjectReader> object, mesh;
    std::weak_ptr<zabc::AbcA::CompoundPropertyReader> geom;
    {
        const IObject held(top, "A");
        ASSERT_TRUE(held.valid());
        object = held.reader();
        EXPECT_EQ(IObject(top, "A").reader(), held.reader()) << "one reader while it is held";
        const IPolyMesh tri(IObject(held, "tri"), kWrapExisting);
        ASSERT_TRUE(tri.valid());
        mesh = tri.reader();
        geom = tri.getSchema().reader();
        IPolyMeshSchema::Sample s;
        tri.getSchema().get(s);
        ASSERT_TRUE(s.valid());
        EXPECT_EQ(s.getPositions()->size(), 3u);
    }
    EXPECT_TRUE(object.expired());
    EXPECT_TRUE(mesh.expired());
    EXPECT_TRUE(geom.expired());

    // Made again on the way back, with the same content.
    const IPolyMesh again(IObject(IObject(top, "A"), "tri"), kWrapExisting);
    ASSERT_TRUE(again.valid()) << a.getErrorText();
    IPolyMeshSchema::Sample s;
    again.getSchema().get(s);
    ASSERT_TRUE(s.valid());
    EXPECT_EQ(s.getFaceCounts()->get()[0], 3);
    EXPECT_EQ(a.getNumErrors(), 0u) << a.getErrorText();
}

// Each walk makes every reader again: a budget that charged every reader
// made ran out on the third or fourth walk of a sound archive.
TEST(ReaderLifetimeTest, WalkingOneArchiveManyTimesNeverRunsOutOfGroups)
{
    // An archive that is nearly all tables and headers, so a budget that
    // charged every walk would run out soonest.
    InstanceTree tree;
    for (int i = 0; i < 40; ++i) {
        const std::string p = "/g" + std::to_string(i);
        tree.add(p);
        tree.addTriangle(p + "/tri");
        tree.add(p + "/inst", p + "/tri");
    }
    const std::vector<unsigned char> built = tree.bytes();
    struct Case {
        const char* what;
        IArchive archive;
    };
    std::vector<Case> cases;
    cases.push_back({"built", IArchive::fromBuffer(built.data(), built.size())});
    // HDF5 archives spend most of their bytes on the library's own headers,
    // so their tables take more walks to add up to the file.
    for (const char* rel : {"props_mesh.ogawa.abc", "anim_mesh.ogawa.abc", "parts/instances.abc",
             "props_mesh.hdf5.abc", "instancing.hdf5.abc"})
        if (exists(fixture(rel)))
            cases.push_back({rel, zabc::AbcCoreFactory::IFactory().getArchive(fixture(rel))});
    for (const Case& c : cases) {
        ASSERT_TRUE(c.archive.valid()) << c.what << ": " << c.archive.getErrorText();
        const std::string first = zabc::dump::dumpArchive(c.archive, c.what).toString();
        for (int walk = 1; walk < 200; ++walk)
            ASSERT_EQ(zabc::dump::dumpArchive(c.archive, c.what).toString(), first)
                << c.what << ": walk " << walk;
        EXPECT_EQ(c.archive.getNumErrors(), 0u) << c.what << ": " << c.archive.getErrorText();
    }
}

} // namespace
