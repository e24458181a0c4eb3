// Reading archives with our reader: open and read everything (the HDF5
// copies beside their Ogawa twins), read one big mesh, and time lookups per
// sampling kind. Beside them, the bare cost of reading the same bytes with
// pread (the floor any reader pays).
#include "abc/alembic.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zabc::AbcGeom;

namespace {

// Resolves a fixture name under ZARN_FIXTURES_DIR/alembic/; each benchmark checks the result
// exists before timing.
std::string fixture(const char* rel)
{
    return std::string(ZARN_FIXTURES_DIR) + "/alembic/" + rel;
}

bool exists(const std::string& p)
{
    // Any stat failure, not only a missing file, counts as absent, and the benchmark is skipped
    // with an error.
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// Reads every sample of every property below c; returns the bytes read.
size_t readCompound(const ICompoundProperty& c)
{
    size_t bytes = 0;
    // Recurses depth first into nested compounds, so the total covers every leaf property below c.
    for (size_t i = 0; i < c.getNumProperties(); ++i) {
        const PropertyHeader& h = c.getPropertyHeader(i);
        if (h.isCompound()) {
            bytes += readCompound(ICompoundProperty(c, h.getName()));
        } else if (h.isScalar()) {
            const IScalarProperty p(c, h.getName());
            // The buffer is sized once per property from its data type, and every sample of that
            // property is read into the same buffer.
            std::vector<unsigned char> buf(h.getDataType().getNumBytes());
            std::vector<std::string> strings;
            for (size_t s = 0; s < p.getNumSamples(); ++s) {
                // A data type of zero bytes sends the read through getStrings; buf.size() is then
                // 0, so string samples are read but add nothing to the byte count.
                if (buf.empty())
                    p.getStrings(strings, ISampleSelector(s));
                else
                    p.get(buf.data(), ISampleSelector(s));
                bytes += buf.size();
            }
        } else {
            const IArrayProperty p(c, h.getName());
            for (size_t s = 0; s < p.getNumSamples(); ++s) {
                zabc::AbcA::ArraySamplePtr sample;
                p.get(sample, ISampleSelector(s));
                // An empty sample pointer adds 0 bytes rather than being dereferenced.
                bytes += sample ? sample->numBytes() : 0;
            }
        }
    }
    return bytes;
}

size_t readObject(const IObject& o)
{
    // Counts this object's own properties first, then each child opened by the name in its header.
    size_t bytes = readCompound(o.getProperties());
    for (size_t i = 0; i < o.getNumChildren(); ++i)
        bytes += readObject(IObject(o, o.getChildHeader(i).getName()));
    return bytes;
}

void BM_OpenWalkReadAll(benchmark::State& state, const char* rel)
{
    const std::string path = fixture(rel);
    if (!exists(path)) {
        state.SkipWithError("fixture missing");
        return;
    }
    size_t bytes = 0;
    // The factory is built once; only the archive is opened afresh on each iteration, so the open
    // cost is timed every time.
    const zabc::AbcCoreFactory::IFactory factory;
    for (auto _ : state) {
        const IArchive a = factory.getArchive(path);
        // bytes is overwritten, not added up; the last iteration's count times the iteration count
        // gives the throughput.
        bytes = readObject(a.getTop());
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, anim_mesh, "anim_mesh.ogawa.abc")->Unit(benchmark::kMicrosecond);
// The HDF5 copies beside their Ogawa twins: every sample of every property.
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, anim_mesh_hdf5, "anim_mesh.hdf5.abc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, curves, "curves.ogawa.abc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, curves_hdf5, "curves.hdf5.abc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, props_mesh, "props_mesh.ogawa.abc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, props_mesh_hdf5, "props_mesh.hdf5.abc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, poly_basic, "parts/poly_basic.abc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, poly_basic_hdf5, "parts/hdf5/poly_basic.abc")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, instances, "parts/instances.abc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, instances_hdf5, "parts/hdf5/instances.abc")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, large_grid, "large_grid.ogawa.abc")->Unit(benchmark::kMicrosecond);
// The many-object fixture is reported in milliseconds, not microseconds like the rest.
BENCHMARK_CAPTURE(BM_OpenWalkReadAll, bench_many, "parts/bench_many.abc")->Unit(benchmark::kMillisecond);

void BM_ReadLargeGridTopology(benchmark::State& state)
{
    const std::string path = fixture("large_grid.ogawa.abc");
    if (!exists(path)) {
        state.SkipWithError("fixture missing");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const IArchive a(path);
        const IObject top = a.getTop();
        // The only mesh of the file, wherever it sits.
        IObject mesh;
        // Depth-first search with an explicit stack; the loop stops at the first object whose
        // header matches a poly mesh.
        std::vector<IObject> todo {top};
        while (!todo.empty() && !mesh.valid()) {
            IObject o = todo.back();
            todo.pop_back();
            if (IPolyMesh::matches(o.getHeader()))
                mesh = o;
            for (size_t i = 0; i < o.getNumChildren(); ++i)
                todo.push_back(o.getChild(i));
        }
        const ICompoundProperty geom(mesh.getProperties(), ".geom");
        const IP3fArrayProperty P(geom, "P", kNoMatching);
        const IInt32ArrayProperty counts(geom, ".faceCounts");
        const IInt32ArrayProperty indices(geom, ".faceIndices");
        const auto p = P.getValue();
        const auto c = counts.getValue();
        const auto i = indices.getValue();
        // 12 bytes per point (three floats) and 4 per int32; 1,000 points, 500 counts and 2,000
        // indices give 12,000 + 2,000 + 8,000 = 22,000 bytes.
        bytes = p->size() * 12 + c->size() * 4 + i->size() * 4;
        benchmark::DoNotOptimize(p->get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_ReadLargeGridTopology)->Unit(benchmark::kMicrosecond);

// The floor: pread the whole file into one buffer.
void BM_PreadWholeFile(benchmark::State& state)
{
    const std::string path = fixture("large_grid.ogawa.abc");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        state.SkipWithError("fixture missing");
        return;
    }
    // The buffer is sized once from stat and reused; the file is reopened on every iteration.
    std::vector<char> buf(static_cast<size_t>(st.st_size));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        size_t done = 0;
        // pread may return fewer bytes than asked, so reading goes on from the offset reached; a
        // return of 0 or -1 ends the loop.
        while (done < buf.size()) {
            const ssize_t n = ::pread(fd, buf.data() + done, buf.size() - done, static_cast<off_t>(done));
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(buf.size()) * state.iterations());
}
BENCHMARK(BM_PreadWholeFile)->Unit(benchmark::kMicrosecond);

void BM_FloorIndex(benchmark::State& state, int kind)
{
    constexpr int kSamples = 1000;
    std::vector<double> stored;
    double tpc = 1.0 / 24;
    // Kind 0 stores one time, kind 1 three times 1/96 apart within a 1/24 cycle, kind 2 a thousand
    // times 1/24 apart, each nudged by 0, 0.001 or 0.002 as i % 3 cycles.
    if (kind == 0) {
        stored = {1.0};
    } else if (kind == 1) {
        stored = {1.0 - 1.0 / 96, 1.0, 1.0 + 1.0 / 96};
    } else {
        tpc = DBL_MAX / 32;
        for (int i = 0; i < kSamples; ++i)
            stored.push_back(1.0 + i / 24.0 + (i % 3) * 0.001);
    }
    const zabc::AbcA::TimeSampling ts(tpc, stored);
    // The time between the first and the thousandth sample, which the query times are spread over.
    const double span = ts.getSampleTime(kSamples - 1) - ts.getSampleTime(0);
    std::vector<double> times(4096);
    // Xorshift steps from a fixed seed, so every run queries the same times.
    uint64_t seed = 88172645463325252ULL;
    for (double& t : times) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // Spreads times from 0.01 before the first sample to 0.01 past the last in millionths of
        // that range, so lookups before and after the stored times are timed too.
        t = ts.getSampleTime(0) - 0.01 + (seed % 1000000) / 1000000.0 * (span + 0.02);
    }
    size_t k = 0;
    for (auto _ : state) {
        // Masking with 4095 cycles through the 4096 precomputed times, since 4096 is a power of
        // two.
        benchmark::DoNotOptimize(ts.getFloorIndex(times[k++ & 4095], kSamples));
    }
    // One floor lookup counts as one item per iteration.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_FloorIndex, uniform, 0);
BENCHMARK_CAPTURE(BM_FloorIndex, cyclic, 1);
BENCHMARK_CAPTURE(BM_FloorIndex, acyclic, 2);

} // namespace

BENCHMARK_MAIN();
