// Every valid fixture, Ogawa or HDF5, read with our reader and dumped, must
// equal the dump the reference library made of it: container, object tree,
// properties in the library's order, every sample, schema views, instancing
// and time samplings.
#include "abc/factory/i_factory.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/json_reader.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

namespace {

struct OracleCase {
    const char* archive; // relative to the fixtures' alembic folder
    const char* dump;
};

const OracleCase kCases[] = {
    {"anim_mesh.ogawa.abc", "anim_mesh.ogawa.json"},
    {"cube_static.ogawa.abc", "cube_static.ogawa.json"},
    {"curves.ogawa.abc", "curves.ogawa.json"},
    {"empty_mesh.ogawa.abc", "empty_mesh.ogawa.json"},
    {"instancing.ogawa.abc", "instancing.ogawa.json"},
    {"large_grid.ogawa.abc", "large_grid.ogawa.json"},
    {"points.ogawa.abc", "points.ogawa.json"},
    {"props_mesh.ogawa.abc", "props_mesh.ogawa.json"},
    {"subd.ogawa.abc", "subd.ogawa.json"},
    {"time_sampling.ogawa.abc", "time_sampling.ogawa.json"},
    {"anim_mesh.hdf5.abc", "anim_mesh.hdf5.json"},
    {"cube_static.hdf5.abc", "cube_static.hdf5.json"},
    {"curves.hdf5.abc", "curves.hdf5.json"},
    {"empty_mesh.hdf5.abc", "empty_mesh.hdf5.json"},
    {"instancing.hdf5.abc", "instancing.hdf5.json"},
    {"points.hdf5.abc", "points.hdf5.json"},
    {"props_mesh.hdf5.abc", "props_mesh.hdf5.json"},
    {"subd.hdf5.abc", "subd.hdf5.json"},
    {"time_sampling.hdf5.abc", "time_sampling.hdf5.json"},
    {"parts/hdf5/instances.abc", "parts/hdf5/instances.json"},
    {"parts/hdf5/poly_basic.abc", "parts/hdf5/poly_basic.json"},
    {"parts/bad_counts.abc", "parts/bad_counts.json"},
    {"parts/bad_crease.abc", "parts/bad_crease.json"},
    {"parts/bad_index.abc", "parts/bad_index.json"},
    {"parts/bad_nidx.abc", "parts/bad_nidx.json"},
    {"parts/bad_strands.abc", "parts/bad_strands.json"},
    {"parts/bench_bigmesh.abc", "parts/bench_bigmesh.json"},
    {"parts/bench_many.abc", "parts/bench_many.json.gz"},
    {"parts/curves.abc", "parts/curves.json"},
    {"parts/instances.abc", "parts/instances.json"},
    {"parts/neg_counts.abc", "parts/neg_counts.json"},
    {"parts/params.abc", "parts/params.json"},
    {"parts/paths_sets.abc", "parts/paths_sets.json"},
    {"parts/points.abc", "parts/points.json"},
    {"parts/poly_anim.abc", "parts/poly_anim.json"},
    {"parts/poly_basic.abc", "parts/poly_basic.json"},
    {"parts/poly_hetero.abc", "parts/poly_hetero.json"},
    {"parts/small_faces.abc", "parts/small_faces.json"},
    {"parts/start10.abc", "parts/start10.json"},
    {"parts/subd.abc", "parts/subd.json"},
    {"parts/xforms_only.abc", "parts/xforms_only.json"},
};

using abctest::exists;
using abctest::fixture;

class OracleTest : public ::testing::TestWithParam<OracleCase> { };

TEST_P(OracleTest, DumpEqualsReferenceDump)
{
    const OracleCase& c = GetParam();
    const std::string abcPath = fixture(c.archive);
    const std::string jsonPath = fixture(c.dump);
    if (!exists(abcPath) || !exists(jsonPath))
        GTEST_SKIP() << "fixture missing: " << abcPath;

    // The factory fills core with the container type it detected; the check below compares it with
    // what the fixture's name implies.
    zabc::AbcCoreFactory::IFactory factory;
    zabc::AbcCoreFactory::IFactory::CoreType core;
    zabc::Abc::IArchive archive = factory.getArchive(abcPath, core);
    // ASSERT ends the test on an invalid archive, since dumping or comparing it would only pile up
    // follow-on failures.
    ASSERT_TRUE(archive.valid()) << archive.getErrorText();

    // The label is the file name after the last '/'. It is passed into the dump, so it is compared
    // along with the rest.
    const std::string label = abcPath.substr(abcPath.find_last_of('/') + 1);
    const zabc::dump::JsonValue ours = zabc::dump::dumpArchive(archive, label);
    // What we print must also read back as the same document.
    const ztest::Json reread = ztest::parseJson(ours.toString());
    const ztest::Json expected = ztest::parseJson(ztest::readTextFile(jsonPath));
    // The factory names the container the archive was read from.
    const bool hdf5 = std::string(c.archive).find("hdf5") != std::string::npos;
    EXPECT_EQ(archive.getCoreName(), hdf5 ? "HDF5" : "Ogawa");
    EXPECT_EQ(core, hdf5 ? zabc::AbcCoreFactory::IFactory::kHDF5 : zabc::AbcCoreFactory::IFactory::kOgawa);

    // The older dumps carry no hashes; ours always do.
    const std::vector<std::string> optional = {"propertiesHash", "childrenHash"};
    // Each difference comes back as its own message and is reported separately, so one run shows
    // every mismatch rather than stopping at the first.
    const std::vector<std::string> diffs = ztest::diffJson(expected, reread, optional);
    for (const std::string& d : diffs)
        ADD_FAILURE() << d;
    // This is checked after the dump, so errors recorded while the dump read samples also fail the
    // case, even when the output matched.
    EXPECT_TRUE(archive.getErrorText().empty()) << archive.getErrorText();
}

// Test names come from the archive path with every non-alphanumeric character replaced by '_'. For
// example, "parts/hdf5/poly_basic.abc" becomes "parts_hdf5_poly_basic_abc" and
// "parts/poly_basic.abc" becomes "parts_poly_basic_abc". Archive paths in kCases must stay
// distinct after this mapping.
std::string caseName(const ::testing::TestParamInfo<OracleCase>& info)
{
    std::string n = info.param.archive;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

// Each kCases entry becomes one test, named by caseName.
INSTANTIATE_TEST_SUITE_P(Fixtures, OracleTest, ::testing::ValuesIn(kCases), caseName);

} // namespace
