// The tables of names the HDF5 readers list: a name met twice in one of
// them is damage, refused with the name.
#include "abc/alembic.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zabc::Abc::IArchive;
using zabc::AbcCoreFactory::IFactory;

// The cube's geometry compound lists its attributes, among them N.info and
// P.info, stored with their names as they are (no checksum guards these
// headers): renamed in place, P.info is there twice.
TEST(H5FileTest, ANameListedTwiceIsRefusedWithTheName)
{
    const std::string source = abctest::fixture("cube_static.hdf5.abc");
    if (!abctest::exists(source))
        GTEST_SKIP() << "fixture missing: " << source;
    std::string bytes;
    ASSERT_TRUE(ztest::readFile(source, bytes));
    const std::string from("N.info", 7);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(from, at + 1), std::string::npos);
    bytes[at] = 'P';
    ztest::TempDir dir("hdf5_names");
    const std::string path = dir.file("twice.abc");
    ASSERT_TRUE(ztest::writeFile(path, bytes));
    const IArchive a = IFactory().getArchive(path);
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    const std::string dump = zabc::dump::dumpArchive(a, "twice").toString();
    EXPECT_NE(dump.find("\"fullName\": \"/root_xf\""), std::string::npos);
    bool found = false;
    for (const std::string& e : a.getErrorTexts())
        found = found || e.find("Two attributes or links named P.info") != std::string::npos;
    EXPECT_TRUE(found) << a.getErrorText();
}

} // namespace
