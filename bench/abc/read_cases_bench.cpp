// Whole-archive reads the ways a loader, a scene browser and a mesh reader
// do them (read_cases.inc), each fresh and warm:
//   Fresh/<case>/<archive>/<reader>: every iteration is a new process (this
//     program started again for that one read), timed inside it from the
//     open on; max_rss_kb is that process's peak resident size.
//   Warm/<case>/<archive>/<reader>: the same read repeated in this process,
//     each iteration opening the archive afresh.
// Built as bench_read_cases_bench with our reader alone; where the peer
// library is present the build also makes bench_abc_read_cases_peer with the
// peer's cases beside ours (reader "peer"), run side by side in one run, so
// that ours/peer ratios come from the same moment of a shared machine; there
// every case also checks that both readers read the same.
// Archives: bench_many, bench_bigmesh and large_grid from the fixtures; the
// generated gen_big.abc, gen_many.abc and gen_wide.abc from the folder named
// by ZARN_ABC_BENCH_ARCHIVES when it is set.
#include "abc/alembic.h"
#ifdef ZARN_WITH_PEER
#include <Alembic/AbcCoreFactory/All.h>
#include <Alembic/AbcGeom/All.h>
#endif

#include <benchmark/benchmark.h>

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

struct Sum {
    uint64_t objects = 0, props = 0, samples = 0, bytes = 0, mix = 0, meshes = 0;
    std::string str() const
    {
        char buf[160];
        std::snprintf(buf, sizeof buf, "objects=%llu props=%llu samples=%llu bytes=%llu mix=%016llx",
            (unsigned long long)objects, (unsigned long long)props, (unsigned long long)samples,
            (unsigned long long)bytes, (unsigned long long)mix);
        return buf;
    }
};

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

// The read in a process of its own: this program with --fresh-case.
bool runFresh(const std::string& reader, const std::string& name, const Archive& a, double& ms, long& rssKb,
    std::string& sums)
{
    int out[2];
    if (::pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args {g_self, "--fresh-case", reader, name, a.path, a.meshPath};
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv.data(), environ);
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
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    rssKb = usage.ru_maxrss;
    const size_t space = text.find(' ');
    if (space == std::string::npos)
        return false;
    ms = std::atof(text.c_str());
    sums = text.substr(space + 1);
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
    std::string sums;
    long rss = 0;
    for (auto _ : state) {
        double ms = 0;
        if (!runFresh(reader, name, a, ms, rss, sums)) {
            state.SkipWithError("the fresh process failed");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["max_rss_kb"] = static_cast<double>(rss);
    checkAgainstOurs(state, reader, name + "/" + a.label, sums);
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
    archives.push_back({"bench_many", fixtures + "parts/bench_many.abc", "/blk00/g0000/meshA"});
    archives.push_back({"bench_bigmesh", fixtures + "parts/bench_bigmesh.abc", "/bigXf/bigMesh"});
    archives.push_back({"large_grid", fixtures + "large_grid.ogawa.abc", "/bigGrid"});
    if (const char* dir = std::getenv("ZARN_ABC_BENCH_ARCHIVES")) {
        archives.push_back({"gen_big", std::string(dir) + "/gen_big.abc", "/bigXf/bigMesh"});
        archives.push_back({"gen_many", std::string(dir) + "/gen_many.abc", "/grp0000/mesh0000"});
        archives.push_back({"gen_wide", std::string(dir) + "/gen_wide.abc", "/wide/m000000"});
    }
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
                    ->Iterations(3)
                    ->Unit(benchmark::kMillisecond);
            for (const std::string& r : readers)
                benchmark::RegisterBenchmark(("Warm/" + std::string(name) + "/" + a.label + "/" + r).c_str(),
                    BM_Warm, r, std::string(name), a)
                    ->Unit(benchmark::kMillisecond);
        }
    }
}

// --fresh-case READER CASE FILE ARG: one read, "<ms> <sums>" on stdout.
int freshCase(char** argv)
{
    const Runner run = runnerOf(argv[2]);
    if (!run)
        return 2;
    Sum sum;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = run(argv[3], argv[4], argv[5], sum);
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok)
        return 1;
    std::printf("%.3f %s\n", std::chrono::duration<double, std::milli>(t1 - t0).count(), sum.str().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--fresh-case") == 0)
        return freshCase(argv);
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
