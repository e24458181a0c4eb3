// One read of read_cases.inc in a process of its own, linked with one reader
// only (ours, or the peer library with READ_CASE_PEER), so that a fresh read
// is measured as a user meets it: the process's start, its libraries and
// the read. Run by read_cases_bench.cpp:
//   CHILD CASE FILE ARG  ->  "<read ms> <peak resident kB> <sums>" on stdout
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
    Sum sum;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = runCase(argv[1], argv[2], argv[3], sum);
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok)
        return 1;
    std::printf("%.3f %ld %s\n", std::chrono::duration<double, std::milli>(t1 - t0).count(), peakResidentKb(),
        sum.str().c_str());
    return 0;
}
