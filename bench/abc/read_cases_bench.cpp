// Whole-archive reads the ways a loader, a scene browser and a mesh reader
// do them (read_cases.inc), each fresh and warm:
//   Fresh/<case>/<archive>/<reader>: every iteration is a new process that
//     holds that reader alone (read_case_child.cpp: bench_abc_read_case_ours,
//     and bench_abc_read_case_peer or _peer_hdf5 beside the peer's build), timed
//     from outside as a whole: its start, its libraries, the read, its exit.
//     Counters: read_ms, the read alone inside it (from the archive's open);
//     cpu_ms, its user and system time; max_rss_kb, its own peak resident
//     size (VmHWM, the largest over the iterations).
//   Warm/<case>/<archive>/<reader>: the same read repeated in this process,
//     each iteration opening the archive afresh.
// Built as bench_read_cases_bench with our reader alone. Where the peer
// library is present the build also makes bench_abc_read_cases_peer with the
// peer's cases beside ours (reader "peer"), run side by side in one run, so
// that ours/peer ratios come from the same moment of a shared machine; there
// every case also checks that both readers read the same. Where the peer's
// build with its HDF5 core is present as well, bench_abc_read_cases_peer_hdf5
// does the same on HDF5 archives against that build (the two builds share a
// library name, so one process holds one of them).
// Archives (Ogawa): bench_many, bench_bigmesh and large_grid from the
// fixtures; the generated gen_big.abc, gen_many.abc and gen_wide.abc from the
// folder named by ZARN_ABC_BENCH_ARCHIVES when it is set. (HDF5): anim_mesh
// and poly_basic from the fixtures; gen_big.hdf5.abc, gen_many.hdf5.abc and
// gen_wide.hdf5.abc from that folder (abc_peer_gen_hdf5 with GEN_HDF5=1).
#include "read_sum.h"

#include "abc/alembic.h"
#ifdef ZARN_WITH_PEER
#include <Alembic/AbcCoreFactory/All.h>
#include <Alembic/AbcGeom/All.h>
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace ours {
namespace NS = ::zabc;
#define POD_NS ::zabc::AbcA
#define READ_CASES_PEER 0
#include "read_cases.inc"
#undef READ_CASES_PEER
#undef POD_NS
} // namespace ours

#ifdef ZARN_WITH_PEER
namespace peer {
namespace NS = ::Alembic;
#define POD_NS ::Alembic::Util
#define READ_CASES_PEER 1
#include "read_cases.inc"
#undef READ_CASES_PEER
#undef POD_NS
} // namespace peer
#endif

using Runner = bool (*)(const std::string&, const std::string&, const std::string&, Sum&);

Runner runnerOf(const std::string& reader)
{
#ifdef ZARN_WITH_PEER
    if (reader == "peer")
        return &peer::runCase;
#endif
    return reader == "ours" ? &ours::runCase : nullptr;
}

std::string g_self;

struct Archive {
    std::string label;
    std::string path;
    std::string meshPath;
};

bool exists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// The reader's child program, beside this one.
std::string childOf(const std::string& reader)
{
    const std::string dir = g_self.substr(0, g_self.rfind('/') + 1);
#ifdef ZARN_PEER_CHILD
    if (reader == "peer")
        return dir + ZARN_PEER_CHILD;
#endif
    return dir + "bench_abc_read_case_" + reader;
}

struct FreshRun {
    double wallMs = 0; // the whole process, from its start to its end
    double readMs = 0; // the read inside it
    double cpuMs = 0;
    long peakKb = 0;
    std::string sums;
};

// The read in a process of its own.
bool runFresh(const std::string& reader, const std::string& name, const Archive& a, FreshRun& run)
{
    int out[2];
    if (::pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string child = childOf(reader);
    std::vector<std::string> args {child, name, a.path, a.meshPath};
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, child.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return false;
    }
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    struct rusage usage { };
    const pid_t reaped = ::wait4(pid, &status, 0, &usage);
    const auto t1 = std::chrono::steady_clock::now();
    if (reaped != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    run.wallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    // "<read ms> <peak kB> <sums>"
    char* end = nullptr;
    run.readMs = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    char* end2 = nullptr;
    run.peakKb = std::strtol(end, &end2, 10);
    if (end2 == end || *end2 != ' ')
        return false;
    run.sums = std::string(end2 + 1);
    if (!run.sums.empty() && run.sums.back() == '\n')
        run.sums.pop_back();
    return true;
}

// What ours read, once per case and archive, to hold the peer's against.
std::map<std::string, std::string> g_ourSums;

void checkAgainstOurs(
    benchmark::State& state, const std::string& reader, const std::string& key, const std::string& sums)
{
    if (reader == "ours") {
        g_ourSums[key] = sums;
        return;
    }
    const auto it = g_ourSums.find(key);
    if (it != g_ourSums.end() && it->second != sums)
        state.SkipWithError(("read differently from ours: " + sums + " against " + it->second).c_str());
}

void BM_Fresh(benchmark::State& state, std::string reader, std::string name, Archive a)
{
    FreshRun run;
    double readMs = 0, cpuMs = 0;
    long peakKb = 0;
    for (auto _ : state) {
        if (!runFresh(reader, name, a, run)) {
            state.SkipWithError(("the fresh process " + childOf(reader) + " failed").c_str());
            return;
        }
        state.SetIterationTime(run.wallMs / 1000.0);
        readMs += run.readMs;
        cpuMs += run.cpuMs;
        peakKb = std::max(peakKb, run.peakKb);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["read_ms"] = readMs / n;
    state.counters["cpu_ms"] = cpuMs / n;
    state.counters["max_rss_kb"] = static_cast<double>(peakKb);
    checkAgainstOurs(state, reader, name + "/" + a.label, run.sums);
}

void BM_Warm(benchmark::State& state, std::string reader, std::string name, Archive a)
{
    const Runner run = runnerOf(reader);
    Sum sum;
    for (auto _ : state) {
        sum = Sum();
        if (!run(name, a.path, a.meshPath, sum)) {
            state.SkipWithError("the archive could not be read");
            return;
        }
        benchmark::DoNotOptimize(sum.mix);
    }
    state.SetBytesProcessed(static_cast<int64_t>(sum.bytes) * state.iterations());
    checkAgainstOurs(state, reader, name + "/" + a.label, sum.str());
}

void registerAll()
{
    std::vector<Archive> archives;
    const std::string fixtures = std::string(ZARN_FIXTURES_DIR) + "/alembic/";
    const char* dir = std::getenv("ZARN_ABC_BENCH_ARCHIVES");
#ifdef ZARN_PEER_HDF5
    archives.push_back({"anim_mesh_hdf5", fixtures + "anim_mesh.hdf5.abc", "/anim_xf/waveShape"});
    archives.push_back({"poly_basic_hdf5", fixtures + "parts/hdf5/poly_basic.abc", "/grp/cube"});
    if (dir) {
        archives.push_back({"gen_big_hdf5", std::string(dir) + "/gen_big.hdf5.abc", "/bigXf/bigMesh"});
        archives.push_back({"gen_many_hdf5", std::string(dir) + "/gen_many.hdf5.abc", "/grp0000/mesh0000"});
        archives.push_back({"gen_wide_hdf5", std::string(dir) + "/gen_wide.hdf5.abc", "/wide/m000000"});
    }
#else
    archives.push_back({"bench_many", fixtures + "parts/bench_many.abc", "/blk00/g0000/meshA"});
    archives.push_back({"bench_bigmesh", fixtures + "parts/bench_bigmesh.abc", "/bigXf/bigMesh"});
    archives.push_back({"large_grid", fixtures + "large_grid.ogawa.abc", "/bigGrid"});
    if (dir) {
        archives.push_back({"gen_big", std::string(dir) + "/gen_big.abc", "/bigXf/bigMesh"});
        archives.push_back({"gen_many", std::string(dir) + "/gen_many.abc", "/grp0000/mesh0000"});
        archives.push_back({"gen_wide", std::string(dir) + "/gen_wide.abc", "/wide/m000000"});
    }
#endif
    std::vector<std::string> readers {"ours"};
#ifdef ZARN_WITH_PEER
    readers.push_back("peer");
#endif
    for (const Archive& a : archives) {
        if (!exists(a.path))
            continue;
        for (const char* name :
            {"walk", "walkprops", "arrays", "schema", "one", "readall", "pfi", "pvuv", "load", "floor"}) {
            for (const std::string& r : readers)
                benchmark::RegisterBenchmark(("Fresh/" + std::string(name) + "/" + a.label + "/" + r).c_str(),
                    BM_Fresh, r, std::string(name), a)
                    ->UseManualTime()
                    ->Iterations(5)
                    ->Unit(benchmark::kMillisecond);
            for (const std::string& r : readers)
                benchmark::RegisterBenchmark(("Warm/" + std::string(name) + "/" + a.label + "/" + r).c_str(),
                    BM_Warm, r, std::string(name), a)
                    ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    g_self = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]);
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
