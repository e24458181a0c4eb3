// The abcdump tool: its exit status and what it says on stderr. An archive
// read only in part still dumps what could be read, but names every read
// that failed and exits non-zero, so a script cannot take it for whole.
#include "tests/abc/abc_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct DumpRun {
    int exitCode = -1;
    std::string out, err;
};

DumpRun abcdump(const std::string& file)
{
    const std::string outFile =
        std::string(ZARN_BINARY_DIR) + "/abcdump_out_" + std::to_string(::getpid()) + ".json";
    const std::string cmd = std::string("'") + ABCDUMP_EXE + "' '" + file + "' 2>&1 >'" + outFile + "'";
    DumpRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.err.append(buf, n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outFile, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    r.out = s.str();
    std::remove(outFile.c_str());
    return r;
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
        const DumpRun r = abcdump(path);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.file << "\n" << r.err;
        EXPECT_EQ(r.out.find("\"objects\"") != std::string::npos, c.dumped) << c.file;
        if (c.errors.empty()) {
            EXPECT_EQ(r.err, "") << c.file;
        }
        for (const char* e : c.errors)
            EXPECT_NE(r.err.find(e), std::string::npos) << c.file << ": " << e << "\n--- stderr:\n" << r.err;
    }
}

} // namespace
