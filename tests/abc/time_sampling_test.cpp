// Floor, ceil and near sample lookups must give the reference library's
// answers for every query in times.json (each sampling kind, times before,
// at, within 1e-5 of, between and after samples).
#include "abc/abc/archive.h"
#include "abc/abca/time_sampling.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/json_reader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using zabc::AbcA::TimeSampling;
using zabc::AbcA::TimeSamplingType;

namespace {

using abctest::exists;
using abctest::fixture;

// For each archive listed in times.json, each case rebuilds a sampling from its timePerCycle and
// storedTimes and checks it against the one the archive stores. It then compares every listed
// sample time and the floor, ceil and near answers (index and time) for each query, all by exact
// equality.
TEST(TimeSamplingTest, LookupsMatchReferenceAnswers)
{
    const std::string path = fixture("parts/times.json");
    // A missing fixture skips the test rather than failing it.
    if (!exists(path))
        GTEST_SKIP() << "fixture missing: " << path;
    const auto doc = ztest::parseJson(ztest::readTextFile(path));
    size_t checked = 0;
    for (const auto& archive : doc["archives"].items()) {
        // The samplings stored in the archive itself must be the ones listed.
        const zabc::Abc::IArchive abc(fixture("parts/" + archive["file"].text()));
        ASSERT_TRUE(abc.valid()) << abc.getErrorText();
        for (const auto& c : archive["cases"].items()) {
            std::vector<double> stored;
            for (const auto& t : c["storedTimes"].items())
                stored.push_back(t.asNumber());
            const double tpc = c["timePerCycle"].asNumber();
            // The definition must pass isValidDefinition before a TimeSampling is built from it;
            // the ASSERT ends the test here if it does not.
            ASSERT_TRUE(TimeSampling::isValidDefinition(tpc, stored));
            const TimeSampling ts(tpc, stored);
            // The case's timeSampling number is the index of the sampling in the archive; a null
            // result means the archive holds none at that index.
            const auto fromFile = abc.getTimeSampling(static_cast<uint32_t>(c["timeSampling"].asNumber()));
            ASSERT_TRUE(fromFile);
            EXPECT_EQ(fromFile->getStoredTimes(), stored);
            EXPECT_EQ(fromFile->getTimeSamplingType().getTimePerCycle(), tpc);

            // n is the sample count passed to every lookup, while sample times are checked by
            // index alone.
            const auto n = static_cast<zabc::AbcA::index_t>(c["numSamples"].asNumber());
            const auto& times = c["sampleTimes"];
            for (size_t i = 0; i < times.size(); ++i)
                EXPECT_EQ(ts.getSampleTime(static_cast<zabc::AbcA::index_t>(i)), times[i].asNumber());
            for (const auto& q : c["queries"].items()) {
                const double t = q["t"].asNumber();
                // The label names the file, sampling index, count and query, so a failed
                // expectation points at one query.
                const std::string where = archive["file"].text() + " ts " + c["timeSampling"].text() + " n " +
                    std::to_string(n) + " at " + q["at"].text();
                // Results follow the order of names (floor, ceil, near), and each expected entry
                // is a pair of index then time.
                const std::pair<zabc::AbcA::index_t, double> results[3] = {
                    ts.getFloorIndex(t, n), ts.getCeilIndex(t, n), ts.getNearIndex(t, n)};
                const char* names[3] = {"floor", "ceil", "near"};
                for (int k = 0; k < 3; ++k) {
                    const auto& want = q[names[k]];
                    EXPECT_EQ(results[k].first, static_cast<zabc::AbcA::index_t>(want[0].asNumber()))
                        << names[k] << " " << where;
                    EXPECT_EQ(results[k].second, want[1].asNumber()) << names[k] << " " << where;
                    ++checked;
                }
            }
        }
    }
    // Each query adds three to checked, so passing needs more than 1,666 queries; a times.json
    // that yields few cases fails here.
    EXPECT_GT(checked, 5000u);
}

TEST(TimeSamplingTest, KindFollowsStoredValues)
{
    // One stored time is expected to be uniform. Two stored times 0.01 apart, within a 1/24 (about
    // 0.0417) cycle, are expected to be cyclic.
    EXPECT_TRUE(TimeSampling(1.0 / 24, {1.0}).getTimeSamplingType().isUniform());
    EXPECT_TRUE(TimeSampling(1.0 / 24, {1.0, 1.01}).getTimeSamplingType().isCyclic());
    // DBL_MAX / 32 is the step these tests use for acyclic samplings; the expected samples per
    // cycle is 4294967295, the largest uint32_t.
    const TimeSampling acyclic(DBL_MAX / 32, {0.0, 0.1, 0.35});
    EXPECT_TRUE(acyclic.getTimeSamplingType().isAcyclic());
    EXPECT_EQ(acyclic.getTimeSamplingType().getNumSamplesPerCycle(), 4294967295u);
    // Past its stored times an acyclic sampling answers its last time.
    EXPECT_EQ(acyclic.getSampleTime(7), 0.35);
    // With zero samples, floor at 5.0 still answers index 0 and time 0.0, the first stored time.
    EXPECT_EQ(acyclic.getFloorIndex(5.0, 0), std::make_pair(zabc::AbcA::index_t(0), 0.0));
}

TEST(TimeSamplingTest, InvalidDefinitionsAreRefused)
{
    const double acyclic = DBL_MAX / 32;
    // Each case gives a label, a definition and whether it should be accepted. For example, the
    // span 0.0 to 0.2 exceeds the 0.1 cycle.
    struct Case {
        const char* what;
        double tpc;
        std::vector<double> times;
        bool valid;
    } cases[] = {
        {"uniform", 0.5, {2.0}, true},
        {"cyclic within its cycle", 1.0 / 24, {0.03125, 0.041666, 0.052}, true},
        {"acyclic increasing", acyclic, {0, 0.1, 0.35}, true},
        {"no stored times", 1.0, {}, false},
        {"acyclic not increasing", acyclic, {0, 0.35, 0.1}, false},
        {"acyclic repeated time", acyclic, {0, 0.1, 0.1}, false},
        {"cyclic span longer than the cycle", 0.1, {0.0, 0.05, 0.2}, false},
        {"zero step", 0.0, {1.0}, false},
        {"negative step", -1.0, {1.0}, false},
        {"not a number", 1.0, {std::nan("")}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeSampling::isValidDefinition(c.tpc, c.times), c.valid) << c.what;
}

} // namespace

namespace {

// A time that is not a number (a damaged frame setting upstream) has no place
// among the samples: every lookup answers the first sample.
TEST(TimeSamplingTest, TimeThatIsNotANumberAnswersTheFirstSample)
{
    const double nan = std::nan("");
    struct Case {
        const char* kind;
        TimeSampling ts;
    } cases[] = {
        {"uniform", TimeSampling(0.5, {2.0})},
        {"cyclic", TimeSampling(1.0, {2.0, 2.25, 2.5})},
        {"acyclic", TimeSampling(DBL_MAX / 32, {2.0, 2.1, 2.35, 3.0})},
    };
    // Every kind is queried with 4 samples; index 0 at 2.0 is the first stored time in all three.
    for (const Case& c : cases) {
        const std::pair<zabc::AbcA::index_t, double> first(0, 2.0);
        EXPECT_EQ(c.ts.getFloorIndex(nan, 4), first) << c.kind;
        EXPECT_EQ(c.ts.getCeilIndex(nan, 4), first) << c.kind;
        EXPECT_EQ(c.ts.getNearIndex(nan, 4), first) << c.kind;
        // A selector built from NaN must also resolve to index 0 through a shared copy of the
        // sampling.
        EXPECT_EQ(zabc::Abc::ISampleSelector(nan).getIndex(std::make_shared<TimeSampling>(c.ts), 4), 0)
            << c.kind;
    }
}

} // namespace
