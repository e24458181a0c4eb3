// When an archive starts and ends, on archives made with the tests' builder:
// the animated samplings other than the default decide the range.
#include "abc/alembic.h"
#include "tests/abc/ogawa_writer.h"
#include "tests/common/json_reader.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

using namespace zabc::AbcGeom;

namespace {

using abctest::OgawaWriter;

// An archive whose top object holds nothing, with the given samplings.
std::vector<unsigned char> samplingsOnly(const std::vector<OgawaWriter::TimeSampling>& samplings)
{
    OgawaWriter w;
    w.timeSamplings = samplings;
    return w.finish(w.group({0, w.data(OgawaWriter::objectHeaders({}))}));
}

TEST(ArchiveTimesTest, StartAndEndFollowTheMostAnimatedSamplings)
{
    const double kAcyclic = DBL_MAX / 32;
    struct Case {
        const char* what;
        std::vector<OgawaWriter::TimeSampling> samplings; // index 0 first
        double start;
        double end;
    };
    const Case cases[] = {
        {"animated beside three samples on the default", {{3, 1.0, {0.0}}, {3, 1.0 / 25, {0.0}}}, 0.0, 0.08},
        {"animated ones, acyclic too, beside the default",
            {{2, 1.0, {0.0}}, {4, 0.5, {2.0}}, {5, kAcyclic, {0.5, 0.6, 0.9, 1.0, 1.2}}}, 0.5, 3.5},
        {"one sample at 5 beside animated", {{0, 1.0, {0.0}}, {1, 1.0, {5.0}}, {3, 1.0 / 24, {1.0}}}, 1.0,
            1.0 + 2.0 / 24},
        {"one-sample samplings beside the default", {{3, 1.0, {0.0}}, {1, 1.0, {5.0}}, {1, 1.0 / 24, {3.0}}},
            3.0, 5.0},
        {"the default only", {{3, 1.0, {0.0}}}, 0.0, 2.0},
        {"one sample on the default, none on another", {{1, 1.0, {0.0}}, {0, 1.0 / 24, {1.0}}}, 0.0, 0.0},
        {"the default's own times", {{1, 1.0, {2.0}}}, 2.0, 2.0},
        {"no samples anywhere", {{0, 1.0, {0.0}}, {0, 1.0 / 24, {1.0}}}, DBL_MAX, -DBL_MAX},
        {"no samplings stored", {}, DBL_MAX, -DBL_MAX},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> bytes = samplingsOnly(c.samplings);
        const IArchive archive = IArchive::fromBuffer(bytes.data(), bytes.size());
        ASSERT_TRUE(archive.valid()) << c.what << ": " << archive.getErrorText();
        double start = 0, end = 0;
        GetArchiveStartAndEndTime(archive, start, end);
        EXPECT_DOUBLE_EQ(start, c.start) << c.what;
        EXPECT_DOUBLE_EQ(end, c.end) << c.what;
    }
}

// The empty range still prints as JSON numbers, which read back as the
// extremes.
TEST(ArchiveTimesTest, DumpPrintsTheEmptyRangeAsValidNumbers)
{
    const std::vector<unsigned char> bytes = samplingsOnly({{0, 1.0, {0.0}}});
    const IArchive archive = IArchive::fromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(archive.valid()) << archive.getErrorText();
    const std::string text = zabc::dump::dumpArchive(archive, "empty.abc").toString();
    EXPECT_NE(text.find("\"startTime\": 1.7976931348623157e+308,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"endTime\": -1.7976931348623157e+308,"), std::string::npos) << text;
    const zabc::dump::JsonValue doc = abctest::parseJson(text);
    EXPECT_EQ(doc["startTime"].asNumber(), DBL_MAX);
    EXPECT_EQ(doc["endTime"].asNumber(), -DBL_MAX);
}

} // namespace
