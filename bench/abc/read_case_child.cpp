// One read of read_cases.inc in a process of its own, linked with one reader
// only (ours, or the peer library with READ_CASE_PEER), so that a fresh read
// is measured as a user meets it: the process's start, its libraries and
// the read. Run by read_cases_bench.cpp:
//   CHILD CASE FILE ARG  ->  "<read ms> <peak resident kB> <sums>" on stdout
// FILE may be @LIST, a text file naming one archive a line: the case then
// runs on each in turn, in one process, what a load keeps of each kept to
// the end, as a scene of many small archives keeps them (with KEEP=0 in
// the environment, each archive is let go once it is read).
// The read time runs from the archive's open; the peak is this process's own
// (VmHWM), not one inherited from the process that started it.
#include "read_sum.h"

#ifdef READ_CASE_PEER
#include <Alembic/AbcCoreFactory/All.h>
#include <Alembic/AbcGeom/All.h>
#else
#include "abc/alembic.h"
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

#ifdef READ_CASE_PEER
namespace NS = ::Alembic;
#define POD_NS ::Alembic::Util
#define READ_CASES_PEER 1
#else
namespace NS = ::zabc;
#define POD_NS ::zabc::AbcA
#define READ_CASES_PEER 0
#endif
#include "read_cases.inc"

long peakResidentKb()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CASE FILE ARG\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    if (argv[2][0] == '@') {
        FILE* list = std::fopen(argv[2] + 1, "r");
        if (!list) {
            std::fprintf(stderr, "%s: cannot open the list %s\n", argv[0], argv[2] + 1);
            return 2;
        }
        char line[4096];
        while (std::fgets(line, sizeof line, list)) {
            std::string name(line);
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
                name.pop_back();
            if (!name.empty())
                files.push_back(name);
        }
        std::fclose(list);
    } else {
        files.push_back(argv[2]);
    }
    Sum sum;
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    const char* keep = std::getenv("KEEP");
    const bool keepAll = !keep || std::strcmp(keep, "0") != 0;
    Kept kept;
    for (const std::string& file : files)
        ok = (keepAll ? runCaseKeeping(argv[1], file, argv[3], sum, kept)
                      : runCase(argv[1], file, argv[3], sum)) &&
            ok;
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok)
        return 1;
    std::printf("%.3f %ld %s\n", std::chrono::duration<double, std::milli>(t1 - t0).count(), peakResidentKb(),
        sum.str().c_str());
    return 0;
}
