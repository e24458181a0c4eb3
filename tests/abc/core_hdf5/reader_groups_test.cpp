// The HDF5 readers (run by the server) hold a group open only while its
// reader lives: the library slows down with every identifier it holds, and
// groups held open keep their headers in memory.
#include "abc/alembic.h"
#include "abc/core_hdf5/archive_reader.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <hdf5.h>

#include <cstdio>
#include <cstring>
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

// A count of this process's reads so far from /proc/self/io: "rchar:"
// (bytes read) or "syscr:" (read calls).
uint64_t ioCount(const char* label)
{
    FILE* f = std::fopen("/proc/self/io", "r");
    char line[128];
    uint64_t n = 0;
    const size_t length = std::strlen(label);
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, label, length) == 0)
            n = std::strtoull(line + length, nullptr, 10);
    if (f)
        std::fclose(f);
    return n;
}

uint64_t bytesRead()
{
    return ioCount("rchar:");
}

uint64_t readCalls()
{
    return ioCount("syscr:");
}

// Writes an archive whose top object is a group made with gcpl and
// holding count links, named by nameOf in the order made, all to one
// child group: what a reader lists of it is the links alone.
template <class NameOf>
void writeLinkedTop(const std::string& path, hid_t gcpl, int count, const NameOf& nameOf)
{
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t version = H5Acreate2(file, "abc_version", H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT);
    const int32_t v = -8;
    H5Awrite(version, H5T_NATIVE_INT32, &v);
    H5Aclose(version);
    H5Sclose(space);
    const hid_t top = H5Gcreate2(file, "ABC", H5P_DEFAULT, gcpl, H5P_DEFAULT);
    const hid_t child = H5Gcreate2(file, "child", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    for (int i = 0; i < count; ++i)
        H5Lcreate_hard(child, ".", top, nameOf(i).c_str(), H5P_DEFAULT, H5P_DEFAULT);
    H5Gclose(child);
    H5Gclose(top);
    H5Fclose(file);
}

// A top object of many children keeps their links in the group's dense
// storage, a heap of some megabytes. Listed in creation order through the
// name index (the library's way for an increasing order), the heap was
// visited in the order of the names' hashes, and each block read again
// hundreds of times through the small header cache: a walk of 100,000
// objects read 1.3 GB of a 200 MB archive to list them.
TEST(ReaderGroupsTest, AWideObjectListsItsChildrenReadingTheirLinksOnce)
{
    const ztest::TempDir dir;
    const std::string path = dir.path() + "/wide.abc";
    // Long names make the heap of links larger than the cache with few
    // of them; they are created in the reverse of their names' order.
    const int children = 8000;
    const std::string pad(200, 'x');
    const auto nameOf = [&](int i) {
        char n[16];
        std::snprintf(n, sizeof n, "c%05d", children - 1 - i);
        return n + pad;
    };
    {
        const hid_t gcpl = H5Pcreate(H5P_GROUP_CREATE);
        H5Pset_link_creation_order(gcpl, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
        writeLinkedTop(path, gcpl, children, nameOf);
        H5Pclose(gcpl);
    }
    const auto fileBytes = static_cast<uint64_t>(ztest::fileSize(path));
    const uint64_t before = bytesRead();
    const IArchive a(zabc::AbcCoreHDF5::ArchiveReader::open(path));
    const uint64_t read = bytesRead() - before;
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    ASSERT_EQ(a.getTop().getNumChildren(), size_t(children));
    for (int i : {0, 1, children / 2, children - 1})
        EXPECT_EQ(a.getTop().getChildHeader(i).getName(), nameOf(i)) << "in the order they were made";
    EXPECT_LT(read, 2 * fileBytes) << "the open read " << read << " bytes of a file of " << fileBytes;
}

// Without an index of creation order, the library's own order of dense
// links is that of their names' hashes: they are still listed as made.
TEST(ReaderGroupsTest, DenseLinksWithoutAnOrderIndexAreListedAsMade)
{
    const ztest::TempDir dir;
    const std::string path = dir.path() + "/tracked.abc";
    const int children = 40;
    const auto nameOf = [&](int i) { return "c" + std::to_string(1000 - i); };
    {
        const hid_t gcpl = H5Pcreate(H5P_GROUP_CREATE);
        H5Pset_link_creation_order(gcpl, H5P_CRT_ORDER_TRACKED);
        // Dense from the first link on.
        H5Pset_link_phase_change(gcpl, 0, 0);
        writeLinkedTop(path, gcpl, children, nameOf);
        H5Pclose(gcpl);
    }
    const IArchive a(zabc::AbcCoreHDF5::ArchiveReader::open(path));
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    ASSERT_EQ(a.getTop().getNumChildren(), size_t(children));
    for (int i = 0; i < children; ++i)
        EXPECT_EQ(a.getTop().getChildHeader(i).getName(), nameOf(i)) << i;
}

// A group of a few dense links (dozens of children) is listed through its
// name index, whose header counting them read already: through the index
// of their creation order, its own header was one more read of the file.
TEST(ReaderGroupsTest, AFewDenseLinksAreListedWithoutReadingTheirOrderIndex)
{
    const ztest::TempDir dir;
    const int children = 50;
    const auto nameOf = [&](int i) { return "c" + std::to_string(1000 - i); };
    uint64_t reads[2] = {};
    for (int indexed : {0, 1}) {
        const std::string path = dir.path() + "/few" + std::to_string(indexed) + ".abc";
        const hid_t gcpl = H5Pcreate(H5P_GROUP_CREATE);
        H5Pset_link_creation_order(gcpl, H5P_CRT_ORDER_TRACKED | (indexed ? H5P_CRT_ORDER_INDEXED : 0));
        H5Pset_link_phase_change(gcpl, 0, 0);
        writeLinkedTop(path, gcpl, children, nameOf);
        H5Pclose(gcpl);
        const uint64_t before = readCalls();
        const IArchive a(zabc::AbcCoreHDF5::ArchiveReader::open(path));
        reads[indexed] = readCalls() - before;
        ASSERT_TRUE(a.valid()) << a.getErrorText();
        ASSERT_EQ(a.getTop().getNumChildren(), size_t(children));
        for (int i = 0; i < children; ++i)
            EXPECT_EQ(a.getTop().getChildHeader(i).getName(), nameOf(i)) << i;
    }
    EXPECT_LE(reads[1], reads[0]) << "with an index of their creation order, without";
}

// An object's children are opened for their headers when it is read, and
// walked into long after: where the headers of all of them are more than
// the library's small cache holds, each had left it by then and was read
// again from the file, one header in two of a walk of a wide archive.
TEST(ReaderGroupsTest, AWalkReadsEachObjectsHeaderOnce)
{
    const ztest::TempDir dir;
    const std::string path = dir.path() + "/wide.abc";
    // Headers of some 600 bytes each, several megabytes in all.
    const int children = 6000;
    const std::string meta = "schema=AbcGeom_PolyMesh_v1;" + std::string(560, 'm');
    {
        const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        const hid_t gcpl = H5Pcreate(H5P_GROUP_CREATE);
        H5Pset_link_creation_order(gcpl, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
        const hid_t scalar = H5Screate(H5S_SCALAR);
        const hid_t version =
            H5Acreate2(file, "abc_version", H5T_STD_I32LE, scalar, H5P_DEFAULT, H5P_DEFAULT);
        const int32_t v = -8;
        H5Awrite(version, H5T_NATIVE_INT32, &v);
        H5Aclose(version);
        const hid_t text = H5Tcopy(H5T_C_S1);
        H5Tset_size(text, meta.size());
        const hid_t top = H5Gcreate2(file, "ABC", H5P_DEFAULT, gcpl, H5P_DEFAULT);
        for (int i = 0; i < children; ++i) {
            const hid_t child =
                H5Gcreate2(top, ("c" + std::to_string(i)).c_str(), H5P_DEFAULT, gcpl, H5P_DEFAULT);
            const hid_t attr = H5Acreate2(child, ".prop.meta", text, scalar, H5P_DEFAULT, H5P_DEFAULT);
            H5Awrite(attr, text, meta.data());
            H5Aclose(attr);
            H5Gclose(H5Gcreate2(child, ".prop", H5P_DEFAULT, gcpl, H5P_DEFAULT));
            H5Gclose(child);
        }
        H5Gclose(top);
        H5Tclose(text);
        H5Sclose(scalar);
        H5Pclose(gcpl);
        H5Fclose(file);
    }
    const IArchive a(zabc::AbcCoreHDF5::ArchiveReader::open(path));
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    const IObject top = a.getTop();
    ASSERT_EQ(top.getNumChildren(), size_t(children));
    // The open read every child's header; walked into, each needs only its
    // properties' group, one header that fits in one read.
    const uint64_t before = readCalls();
    size_t walked = 0;
    for (size_t i = 0; i < top.getNumChildren(); ++i) {
        const IObject child = top.getChild(i);
        walked += child.valid() && child.getProperties().valid() && child.getMetaData().size() == 1;
    }
    const uint64_t reads = readCalls() - before;
    EXPECT_EQ(walked, size_t(children));
    EXPECT_LE(reads, uint64_t(children) + children / 10) << "a walk of " << children << " objects";
}

} // namespace

// A child is found by name through its group's table of links, of which
// the object's properties (".prop") are one, wherever that link lies.
TEST(ReaderGroupsTest, AChildIsFoundByNameWhereverThePropertiesLinkLies)
{
    const int links = 5;
    for (int props : {-1, 0, 2, links - 1}) {
        SCOPED_TRACE(props);
        const ztest::TempDir dir;
        const std::string path = dir.path() + "/props.abc";
        const auto nameOf = [&](int i) {
            return i == props ? std::string(".prop") : "c" + std::to_string(i);
        };
        {
            const hid_t gcpl = H5Pcreate(H5P_GROUP_CREATE);
            H5Pset_link_creation_order(gcpl, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
            writeLinkedTop(path, gcpl, links, nameOf);
            H5Pclose(gcpl);
        }
        const IArchive a(zabc::AbcCoreHDF5::ArchiveReader::open(path));
        ASSERT_TRUE(a.valid()) << a.getErrorText();
        const IObject top = a.getTop();
        EXPECT_EQ(top.getNumChildren(), size_t(props < 0 ? links : links - 1));
        for (int i = 0; i < links; ++i) {
            if (i == props)
                continue;
            const IObject child(top, nameOf(i));
            ASSERT_TRUE(child.valid()) << nameOf(i);
            EXPECT_EQ(child.getName(), nameOf(i));
        }
        EXPECT_FALSE(IObject(top, ".prop").valid());
        EXPECT_FALSE(IObject(top, "none").valid());
    }
}
