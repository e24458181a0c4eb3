// The abcdump tool: its exit status and what it says on stderr. An archive
// read only in part still dumps what could be read, but names every read
// that failed and exits non-zero, so a script cannot take it for whole.
#include "tests/abc/abc_fixture.h"

#include "tests/common/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string hostile(const std::string& name)
{
    return std::string(ZARN_FIXTURES_DIR) + "/hostile/" + name;
}

// Limits of an abcdump run on a hostile file: a regression ends as a
// failed run, not a machine out of memory. The address space cannot be
// limited under a sanitizer (its shadow memory is reserved up front); there
// the peak resident size is compared instead.
ztest::ProgramLimits hostileLimits()
{
    ztest::ProgramLimits limits;
    limits.cpuSeconds = 60;
#if !defined(__SANITIZE_ADDRESS__)
    limits.addressSpaceBytes = 1ull << 30;
#endif
    return limits;
}

ztest::ProgramRun abcdump(const std::string& file)
{
    return ztest::runProgram(ABCDUMP_EXE, {file});
}

TEST(AbcdumpTest, ExitStatusAndErrorsFollowWhatWasRead)
{
    struct Case {
        const char* file;
        int exitCode;
        bool dumped; // stdout holds the object list
        std::vector<const char*> errors; // each on stderr; none: stderr empty
    };
    const Case cases[] = {
        {"cube_static.ogawa.abc", 0, true, {}},
        {"parts/poly_hetero.abc", 0, true, {}},
        {"cube_static.hdf5.abc", 0, true, {}},
        {"bad_truncated.hdf5.abc", 1, false, {"abcdump: Could not open file"}},
        {"bad_data_size.ogawa.abc", 1, true, {"IData illegal size", "was read only in part"}},
        {"bad_pod_type.ogawa.abc", 1, true, {"Read invalid POD type: 15", "was read only in part"}},
        {"bad_middle_flip.ogawa.abc", 1, true, {"was read only in part"}},
        {"parts/cycle.abc", 1, true, {"ancestors", "was read only in part"}},
        {"bad_magic.ogawa.abc", 1, false, {"abcdump: "}},
        {"no_such_file.abc", 1, false, {"abcdump: Could not open file"}},
    };
    for (const Case& c : cases) {
        const std::string path = abctest::fixture(c.file);
        if (!abctest::exists(path) && std::string(c.file) != "no_such_file.abc") {
            GTEST_SKIP() << "fixture missing: " << path;
        }
        const ztest::ProgramRun r = abcdump(path);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.file << "\n" << r.err;
        EXPECT_EQ(r.out.find("\"objects\"") != std::string::npos, c.dumped) << c.file;
        if (c.errors.empty()) {
            EXPECT_EQ(r.err, "") << c.file;
        }
        for (const char* e : c.errors)
            EXPECT_NE(r.err.find(e), std::string::npos) << c.file << ": " << e << "\n--- stderr:\n" << r.err;
    }
}

// A property claiming billions of samples in a file of 17.8 KB: refused as
// damage when its header is read, instead of a dump walking every one.
TEST(AbcdumpTest, SampleCountBeyondTheFileIsRefused)
{
    const std::string path = hostile("hdf5_abcdump_hang_points.hdf5.abc");
    if (!abctest::exists(path))
        GTEST_SKIP() << "hostile fixture missing: " << path;
    const ztest::ProgramRun r =
        ztest::runProgram(ABCDUMP_EXE, {path}, ztest::Stderr::kSeparate, hostileLimits());
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("claims more samples than the file can hold"), std::string::npos) << r.err;
    // The rest of the archive still dumps.
    EXPECT_NE(r.out.find("\"objects\""), std::string::npos);
    EXPECT_LT(r.peakKb, 256 * 1024) << "abcdump peaked at " << r.peakKb << " kB";
}

} // namespace
