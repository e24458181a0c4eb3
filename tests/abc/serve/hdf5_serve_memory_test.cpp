// What the HDF5 server costs the system for a scene of many small
// archives: each archive it opens makes libhdf5 zero a per-file structure
// of about half a megabyte, and the server holds 64 archives open at most,
// so the archives past those must reuse the memory the ones closed gave
// back instead of asking the system for fresh pages each time.
#include "abc/alembic.h"
#include "abc/testing/hdf5.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/child_peak.h"
#include "tests/common/sanitizers.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace zabc::AbcGeom;

// Reads the first sample of every mesh below o, as a scene's first frame
// does; false when one cannot be read.
bool readFirstFrame(const IObject& o)
{
    if (IPolyMesh::matches(o.getHeader())) {
        IPolyMesh mesh(o, kWrapExisting);
        IPolyMeshSchema::Sample s;
        mesh.getSchema().get(s, ISampleSelector(index_t(0)));
        if (!s.getPositions() || s.getPositions()->size() == 0)
            return false;
    }
    for (size_t i = 0; i < o.getNumChildren(); ++i)
        if (!readFirstFrame(o.getChild(i)))
            return false;
    return true;
}

struct ServerUse {
    long faults = -1; // minor page faults of the server
    long peakKb = -1; // its peak resident size
};

// Opens the first n archives, all kept open as a scene keeps them, reads
// each one's first frame, and ends the server: its page faults and peak,
// counted in a child process whose only child it was.
ServerUse serverUse(const std::vector<std::string>& archives, size_t n)
{
    ServerUse use;
    bool ok = false;
    const long faults = ztest::detail::inChild(
        [&] {
            zabc::AbcCoreFactory::IFactory factory;
            std::vector<IArchive> open;
            for (size_t i = 0; i < n; ++i) {
                open.push_back(factory.getArchive(archives[i]));
                if (!open.back().valid() || !readFirstFrame(open.back().getTop()))
                    return false;
            }
            // Ended and waited for: its use is this process's children's.
            zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
            return true;
        },
        [] {},
        [](const rusage&, const rusage&) {
            rusage c {};
            getrusage(RUSAGE_CHILDREN, &c);
            // Both figures in one: the peak (kB) in the high bits.
            return c.ru_maxrss << 32 | c.ru_minflt;
        },
        &ok);
    if (faults >= 0 && ok) {
        use.faults = faults & 0xffffffffL;
        use.peakKb = faults >> 32;
    }
    return use;
}

} // namespace

// The archives opened past the 64 the server holds open cost it a few
// fresh pages each: with every block over 128 KiB mapped afresh, each paid
// libhdf5's per-file structure anew (about 130 pages an archive, twice the
// server's page faults of a scene of 300 copies of a small archive).
TEST(Hdf5ServeMemoryTest, ArchivesPastTheOnesHeldOpenReuseTheServersMemory)
{
    if (ztest::kSanitizer)
        GTEST_SKIP() << "the sanitizers' allocator keeps freed blocks aside, so counts of fresh pages differ";
    const std::string source = abctest::fixture("anim_mesh.hdf5.abc");
    if (!abctest::exists(source))
        GTEST_SKIP() << "fixture missing: " << source;
    // Copies, each a file of its own: the same file opened twice is one
    // archive to the reader.
    const ztest::TempDir dir("hdf5_serve_memory");
    const size_t few = 64, many = 192;
    std::vector<std::string> archives;
    for (size_t i = 0; i < many; ++i) {
        archives.push_back(dir.file("a" + std::to_string(i) + ".abc"));
        std::filesystem::copy_file(source, archives.back());
    }
    const ServerUse a = serverUse(archives, few), b = serverUse(archives, many);
    ASSERT_GE(a.faults, 0);
    ASSERT_GE(b.faults, 0);
    const double perArchive = double(b.faults - a.faults) / double(many - few);
    EXPECT_LE(perArchive, 16.0) << few << " archives: " << a.faults << " page faults, " << many << ": "
                                << b.faults;
    // Closed archives give their memory back to be used again: the peak
    // follows the archives held open, not the archives read.
    EXPECT_LE(b.peakKb, a.peakKb + 4096)
        << few << " archives: " << a.peakKb << " kB, " << many << ": " << b.peakKb;
}
