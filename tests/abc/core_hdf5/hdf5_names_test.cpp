// Names libhdf5 writes as they are given, read through the HDF5 server: an
// object named with an escape sequence and a right-to-left override dumps
// as UTF-8 JSON that reads back as the name, and a damaged property named
// so fails with the server's text shown, its name's control and format
// characters as '?'.
#include "abc/alembic.h"
#include "tests/abc/abc_fixture.h"
#include "tests/abc/text_checks.h"
#include "tests/common/files.h"
#include "tests/common/json_reader.h"
#include "tests/common/temp_dir.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <hdf5.h>

#include <string>

using zabc::Abc::IArchive;
using zabc::AbcCoreFactory::IFactory;

namespace {

TEST(Hdf5NamesTest, HostileNamesFromLibhdf5AreShownThroughTheServer)
{
    const std::string source = abctest::fixture("cube_static.hdf5.abc");
    if (!abctest::exists(source))
        GTEST_SKIP() << "fixture missing: " << source;
    std::string bytes;
    ASSERT_TRUE(ztest::readFile(source, bytes));
    ztest::TempDir dir("hdf5_names");
    const std::string path = dir.file("names.abc");
    ASSERT_TRUE(ztest::writeFile(path, bytes));

    const std::string shape = "/ABC/root_xf/child_xf/cubeShape";
    const std::string geom = shape + "/.prop/.geom";
    const std::string objectName = "top\x1b]0;owned\x07\xe2\x80\xae"
                                   "pot";
    const std::string propertyName = "flat\x1b[2J\xe2\x80\x8b\xe2\x80\xa8\xef\xbb\xbf";
    {
        const hid_t f = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        ASSERT_GE(f, 0);
        // The face set "top" renamed; a property that names a dataset
        // where its compound's group should be.
        ASSERT_GE(H5Lmove(f, (shape + "/top").c_str(), f, (shape + "/" + objectName).c_str(), H5P_DEFAULT,
                      H5P_DEFAULT),
            0);
        ASSERT_GE(H5Lcreate_hard(f, (geom + "/P.smp0").c_str(), f, (geom + "/" + propertyName).c_str(),
                      H5P_DEFAULT, H5P_DEFAULT),
            0);
        const hid_t obj = H5Oopen(f, geom.c_str(), H5P_DEFAULT);
        const hsize_t n = 1;
        const uint32_t info = 0;
        const hid_t space = H5Screate_simple(1, &n, nullptr);
        const hid_t attr =
            H5Acreate2(obj, (propertyName + ".info").c_str(), H5T_STD_U32LE, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(attr, H5T_NATIVE_UINT32, &info);
        H5Aclose(attr);
        H5Sclose(space);
        H5Oclose(obj);
        ASSERT_GE(H5Fclose(f), 0);
    }

    IFactory::CoreType core;
    const IArchive a = IFactory().getArchive(path, core);
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    const std::string dump = zabc::dump::dumpArchive(a, "names").toString();
    EXPECT_TRUE(abctest::isUtf8(dump));
    EXPECT_EQ(abctest::firstControl(dump), "");
    bool found = false;
    const ztest::Json parsed = ztest::parseJson(dump);
    for (const ztest::Json& o : parsed["objects"].items()) {
        const ztest::Json* name = o.find("fullName");
        found = found || (name && name->str() == "/root_xf/child_xf/cubeShape/" + objectName);
    }
    EXPECT_TRUE(found) << dump;

    // The server's text, with the property's name, shown.
    ASSERT_GT(a.getNumErrors(), 0u);
    std::string said;
    for (const std::string& e : a.getErrorTexts()) {
        EXPECT_TRUE(abctest::isUtf8(e)) << e;
        EXPECT_EQ(abctest::firstControl(e), "") << e;
        said += e + "\n";
    }
    EXPECT_NE(said.find("flat?[2J??? is not a group"), std::string::npos) << said;
}

} // namespace
