// When an archive starts and ends, and which sampling an xform reports, on
// archives made with the tests' builder: the animated samplings other than
// the default decide the range, and an xform never given a sample has no
// sampling at all.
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
    const ztest::Json doc = ztest::parseJson(text);
    EXPECT_EQ(doc["startTime"].asNumber(), DBL_MAX);
    EXPECT_EQ(doc["endTime"].asNumber(), -DBL_MAX);
}

// Two xforms: /still was never given a sample (its ".xform" compound holds
// nothing), /moving has two samples of ".inherits" on sampling 1.
std::vector<unsigned char> xformArchive()
{
    enum MetaData : uint32_t { kXformObject = 1, kXformSchema };
    OgawaWriter w;
    w.timeSamplings = {{0, 1.0, {0.0}}, {2, 1.0 / 24, {1.0}}};
    std::vector<unsigned char> xformHeader;
    abctest::propertyHeader(xformHeader, kXformSchema << 20, ".xform");

    const uint64_t stillProps = w.group({0, w.data(xformHeader)});
    const uint64_t still = w.group({stillProps, w.data(OgawaWriter::objectHeaders({}))});

    // Both samples true: one stored slot, the key then the value.
    std::vector<unsigned char> value(16, 0);
    value.push_back(1);
    // bool scalar, sizes in one byte, a sampling index follows, samples
    // equal, extent 1; then 2 samples, sampling 1, the name.
    const uint32_t info = 1 | 0x100 | 0x800 | 1 << 12;
    std::vector<unsigned char> inheritsHeader;
    abctest::appendValues(inheritsHeader, &info, 1);
    const std::string name = ".inherits";
    inheritsHeader.insert(inheritsHeader.end(), {2, 1, static_cast<unsigned char>(name.size())});
    inheritsHeader.insert(inheritsHeader.end(), name.begin(), name.end());
    const uint64_t xform = w.group({w.group({w.data(value)}), w.data(inheritsHeader)});
    const uint64_t movingProps = w.group({xform, w.data(xformHeader)});
    const uint64_t moving = w.group({movingProps, w.data(OgawaWriter::objectHeaders({}))});

    const uint64_t top = w.group({0, still, moving,
        w.data(OgawaWriter::objectHeaders({"still", "moving"}, {kXformObject, kXformObject}))});
    return w.finish(
        top, {"schema=AbcGeom_Xform_v3;schemaObjTitle=AbcGeom_Xform_v3:.xform", "schema=AbcGeom_Xform_v3"});
}

TEST(ArchiveTimesTest, XformNeverGivenASampleHasNoSampling)
{
    const std::vector<unsigned char> bytes = xformArchive();
    const IArchive archive = IArchive::fromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(archive.valid()) << archive.getErrorText();

    const IXform still(archive.getTop(), "still");
    ASSERT_TRUE(still.valid()) << archive.getErrorText();
    EXPECT_EQ(still.getSchema().getNumSamples(), 0u);
    EXPECT_EQ(still.getSchema().getTimeSampling(), nullptr);
    const IXform moving(archive.getTop(), "moving");
    ASSERT_TRUE(moving.valid()) << archive.getErrorText();
    EXPECT_EQ(moving.getSchema().getNumSamples(), 2u);
    EXPECT_EQ(moving.getSchema().getTimeSampling(), archive.getTimeSampling(1));

    // The dump reports the sampling by its index, -1 for none.
    const zabc::dump::JsonValue doc = zabc::dump::dumpArchive(archive, "xforms.abc");
    const zabc::dump::JsonValue& objects = doc["objects"];
    ASSERT_EQ(objects.size(), 3u);
    struct Want {
        const char* fullName;
        int numSamples;
        int timeSampling;
    };
    const Want wants[] = {{"/still", 0, -1}, {"/moving", 2, 1}};
    for (size_t i = 0; i < 2; ++i) {
        const zabc::dump::JsonValue& o = objects[i + 1];
        EXPECT_EQ(o["fullName"].text(), wants[i].fullName);
        EXPECT_EQ(o["type"].text(), "Xform") << wants[i].fullName;
        EXPECT_EQ(o["geometry"]["numSamples"].text(), std::to_string(wants[i].numSamples))
            << wants[i].fullName;
        EXPECT_EQ(o["geometry"]["timeSampling"].text(), std::to_string(wants[i].timeSampling))
            << wants[i].fullName;
    }
    EXPECT_TRUE(archive.getErrorText().empty()) << archive.getErrorText();
}

} // namespace
