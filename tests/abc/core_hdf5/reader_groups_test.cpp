// The HDF5 readers (run by the server) hold a group open only while its
// reader lives: the library slows down with every identifier it holds, and
// groups held open keep their headers in memory.
#include "abc/alembic.h"
#include "abc/core_hdf5/archive_reader.h"
#include "tests/abc/abc_fixture.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <hdf5.h>

#include <string>

using namespace zabc::AbcGeom;

namespace {

using abctest::exists;
using abctest::fixture;

ssize_t openHdf5Groups()
{
    return H5Fget_obj_count(static_cast<hid_t>(H5F_OBJ_ALL), H5F_OBJ_GROUP);
}

// A reader kept after the walk left it kept every group of the archive
// open; an object's children, opened to read their headers, were held
// until the walk reached them (a wide object held them all).
TEST(ReaderGroupsTest, Hdf5ReadersGiveTheirGroupsBackWhenNoLongerHeld)
{
    const std::string path = fixture("cube_static.hdf5.abc");
    if (!exists(path))
        GTEST_SKIP() << "fixture missing: " << path;
    const ssize_t before = openHdf5Groups();
    const IArchive a(zabc::AbcCoreHDF5::ArchiveReader::open(path));
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    // The archive holds its top object, whose group is /ABC, and no group
    // of the children whose headers it read.
    EXPECT_EQ(openHdf5Groups() - before, 1);
    const std::string first = zabc::dump::dumpArchive(a, "cube").toString();
    const ssize_t walked = openHdf5Groups();
    EXPECT_EQ(walked - before, 1);
    {
        const IPolyMesh mesh(
            IObject(IObject(IObject(a.getTop(), "root_xf"), "child_xf"), "cubeShape"), kWrapExisting);
        ASSERT_TRUE(mesh.valid());
        IPolyMeshSchema::Sample s;
        mesh.getSchema().get(s);
        ASSERT_TRUE(s.valid());
        EXPECT_GT(openHdf5Groups(), walked);
    }
    EXPECT_EQ(openHdf5Groups(), walked);
    EXPECT_EQ(zabc::dump::dumpArchive(a, "cube").toString(), first);
    EXPECT_EQ(openHdf5Groups(), walked);
}

// The library's cache of object headers holds them decoded, many times
// their size in the file by which it is bounded: an archive is opened with
// a small bound, so that a walk of many objects does not keep them all.
TEST(ReaderGroupsTest, TheHeaderCacheOfAnOpenArchiveIsBoundedSmall)
{
    const std::string path = fixture("cube_static.hdf5.abc");
    if (!exists(path))
        GTEST_SKIP() << "fixture missing: " << path;
    const IArchive a(zabc::AbcCoreHDF5::ArchiveReader::open(path));
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    hid_t files[4];
    ASSERT_EQ(H5Fget_obj_ids(static_cast<hid_t>(H5F_OBJ_ALL), H5F_OBJ_FILE, 4, files), 1);
    H5AC_cache_config_t config;
    config.version = H5AC__CURR_CACHE_CONFIG_VERSION;
    ASSERT_GE(H5Fget_mdc_config(files[0], &config), 0);
    EXPECT_LE(config.max_size, size_t(1) << 20);
}

} // namespace
