// Floor/ceil indices and the blend weight: every query of the reference
// table for timesampling.abc gives the indices and weight that the
// reference floor and ceil answers lead to, and the edge cases of the two
// snapping tolerances come out as stated.
#include "alembicmesh/file/time_sampling.h"

#include <gtest/gtest.h>

#include <cmath>

#include "abc/abc/archive.h"
#include "test_support.h"
#include "tests/common/json_reader.h"

using zabc::AbcA::index_t;
using zabc::AbcA::TimeSampling;
using zabc::AbcA::TimeSamplingPtr;

namespace {

// Each query's expected answer comes from the reference floor and ceil pairs alone: both indices
// are the floor and the blend is 0 unless t is at least 0.0001 s past the floor time and the ceil
// is a different sample.
TEST(SampleTimeIndices, MatchesReferenceFloorAndCeilOnEveryQuery) {
  const std::string table = alembictest::partsFile("times.json");
  const std::string archivePath = alembictest::partsFile("timesampling.abc");
  REQUIRE_FIXTURE(table);
  REQUIRE_FIXTURE(archivePath);
  const ztest::Json doc = ztest::parseJson(ztest::readTextFile(table));
  const zabc::Abc::IArchive archive(archivePath);
  ASSERT_TRUE(archive.valid());
  int checked = 0, blended = 0, snappedUp = 0;
  for (const auto& a : doc["archives"].items()) {
    if (a["file"].text() != "timesampling.abc") continue;
    for (const auto& c : a["cases"].items()) {
      const TimeSamplingPtr ts = archive.getTimeSampling(static_cast<uint32_t>(c["timeSampling"].asNumber()));
      ASSERT_TRUE(ts);
      const uint64_t n = static_cast<uint64_t>(c["numSamples"].asNumber());
      for (const auto& q : c["queries"].items()) {
        const double t = q["t"].asNumber();
        const index_t fi = static_cast<index_t>(q["floor"][0].asNumber());
        const double ft = q["floor"][1].asNumber();
        const index_t ci = static_cast<index_t>(q["ceil"][0].asNumber());
        const double ct = q["ceil"][1].asNumber();
        index_t wantFloor = fi, wantCeil = fi;
        double wantBlend = 0.0;
        // Example: floor time 1.0, ceil time 1 + 1/24 and t = 1 + 1/48 give b = 0.5, so the floor
        // stays, the ceil becomes ci and the blend is 0.5.
        if (std::fabs(t - ft) >= 0.0001 && ci != fi) {
          const double b = (t - ft) / (ct - ft);
          // A fraction within 0.0001 of 1 means t is all but at the later sample, so both indices
          // move to the ceil and the blend stays 0.
          if (std::fabs(1.0 - b) < 0.0001) {
            wantFloor = wantCeil = ci;
            ++snappedUp;
          } else {
            wantCeil = ci;
            wantBlend = b;
            ++blended;
          }
        }
        // The -1 start values make a call that leaves an index unset fail the comparison.
        index_t gotFloor = -1, gotCeil = -1;
        const double got = sampleTimeIndices(t, ts, n, gotFloor, gotCeil);
        SCOPED_TRACE("sampling " + c["timeSampling"].text() + " n " + c["numSamples"].text() + " at " + q["at"].text());
        EXPECT_EQ(gotFloor, wantFloor);
        EXPECT_EQ(gotCeil, wantCeil);
        EXPECT_DOUBLE_EQ(got, wantBlend);
        // Any nonzero blend must span two distinct samples and stay below 1 - 0.0001, because
        // nearer fractions snap up.
        if (got != 0.0) {
          EXPECT_NE(gotFloor, gotCeil);
          EXPECT_GT(got, 0.0);
          EXPECT_LE(got, 1.0 - 0.0001);
        }
        ++checked;
      }
    }
  }
  // Only the timesampling.abc entries are read, so this also catches a table whose file names no
  // longer match.
  EXPECT_GT(checked, 100);
  // The table must reach both kinds of outcome, or the test shows little.
  EXPECT_GT(blended, 5);
  EXPECT_GT(snappedUp, 0);
}

TEST(SampleTimeIndices, ToleranceEdges) {
  // Samples at 1, 1 + 1/24, 1 + 2/24, ...
  const TimeSamplingPtr frames = std::make_shared<TimeSampling>(1.0 / 24.0, std::vector<double>{1.0});
  // A whole second between samples keeps the reader's own time epsilon far
  // below the fractions of the interval tested on it.
  const TimeSamplingPtr seconds = std::make_shared<TimeSampling>(1.0, std::vector<double>{0.0});
  // With one sample every 1/24 s, a gap of 0.00005 s before the next sample is 0.0012 of the
  // interval. So b = 0.9988 blends, while a gap of 0.000004 s leaves 0.000096 and snaps up.
  const double dt = 1.0 / 24.0;
  struct EdgeCase {
    const char* what;
    const TimeSamplingPtr* sampling;
    double time;
    uint64_t numSamples;
    index_t floorIndex, ceilIndex;
    double blend, tolerance;
  };
  // A tolerance of 0 demands an exact blend, as it does for every snapped or clamped case. Counts
  // of 1 and 0 both leave a single sample with nothing to blend.
  const EdgeCase cases[] = {
      {"within 0.0001 s after a sample", &frames, 1.00005, 2, 0, 0, 0.0, 0.0},
      {"just outside the ceil tolerance", &frames, 1.0 + dt - 0.00005, 2, 0, 1, 0.9988, 1e-4},
      {"within 0.0001 of the interval before the next sample", &frames, 1.0 + dt - 0.000004, 2, 1, 1, 0.0, 0.0},
      {"halfway", &frames, 1.0 + 2.5 * dt, 4, 2, 3, 0.5, 1e-9},
      {"before the first sample", &frames, 0.5, 4, 0, 0, 0.0, 0.0},
      {"after the last sample", &frames, 5.0, 4, 3, 3, 0.0, 0.0},
      {"one sample never blends", &frames, 1.0 + 0.5 * dt, 1, 0, 0, 0.0, 0.0},
      {"a count of 0 counts as 1", &frames, 1.0 + 0.5 * dt, 0, 0, 0, 0.0, 0.0},
      {"0.99995 of the way snaps to the later sample", &seconds, 2.99995, 6, 3, 3, 0.0, 0.0},
      {"0.9998 of the way blends", &seconds, 2.9998, 6, 2, 3, 0.9998, 1e-9},
      {"0.5 of the way", &seconds, 2.5, 6, 2, 3, 0.5, 1e-9},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    index_t f = -1, e = -1;
    // The sampling is passed as the shared pointer itself, through the case's pointer to it.
    const double b = sampleTimeIndices(c.time, *c.sampling, c.numSamples, f, e);
    EXPECT_EQ(f, c.floorIndex);
    EXPECT_EQ(e, c.ceilIndex);
    EXPECT_NEAR(b, c.blend, c.tolerance);
  }
}

// Without a sampling the time is ignored: both indices are 0 and the blend is 0, whatever the
// sample count.
TEST(SampleTimeIndices, NullSamplingGivesFirstSample) {
  index_t f = -1, c = -1;
  EXPECT_EQ(sampleTimeIndices(3.0, TimeSamplingPtr(), 5, f, c), 0.0);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(c, 0);
}

}  // namespace
