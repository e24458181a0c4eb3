// Several threads reading one open archive at once must each see exactly
// what one thread alone sees, whatever its container (run this folder under
// -DZARN_TSAN=ON too).
#include "abc/alembic.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace zabc::AbcGeom;

namespace {

class ThreadsTest : public ::testing::TestWithParam<const char*> { };

TEST_P(ThreadsTest, EightThreadsReadOneArchive)
{
    const std::string path = std::string(ZARN_FIXTURES_DIR) + "/alembic/" + GetParam();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        GTEST_SKIP() << "fixture missing: " << path;

    // A fresh archive per run, so the threads race on the lazily opened
    // children and properties rather than on ones already cached.
    const zabc::AbcCoreFactory::IFactory factory;
    const IArchive reference = factory.getArchive(path);
    ASSERT_TRUE(reference.valid()) << reference.getErrorText();
    const std::string expected = zabc::dump::dumpArchive(reference, "anim").toString();

    const IArchive shared = factory.getArchive(path);
    ASSERT_TRUE(shared.valid());
    constexpr int kThreads = 8;
    std::vector<std::string> dumps(kThreads);
    std::vector<double> boundsSums(kThreads, 0.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Half the threads first take bounds by time, as voxel bounding
            // boxes are taken outside the mesh file's lock.
            if (t % 2 == 0) {
                const IPolyMesh mesh(
                    IObject(IObject(shared.getTop(), "anim_xf"), "waveShape"), kWrapExisting);
                for (int k = 0; k < 24; ++k) {
                    Box3d b {};
                    mesh.getSchema().getSelfBoundsProperty().get(b, ISampleSelector((k + 1) / 24.0));
                    boundsSums[t] += b.max.y - b.min.y;
                }
            }
            dumps[t] = zabc::dump::dumpArchive(shared, "anim").toString();
        });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(dumps[t], expected) << "thread " << t;
    for (int t = 2; t < kThreads; t += 2)
        EXPECT_EQ(boundsSums[t], boundsSums[0]);
    EXPECT_GT(boundsSums[0], 0.0);
    EXPECT_TRUE(shared.getErrorText().empty()) << shared.getErrorText();
}

INSTANTIATE_TEST_SUITE_P(Containers, ThreadsTest,
    ::testing::Values("anim_mesh.ogawa.abc", "anim_mesh.hdf5.abc"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return std::string(info.param).find("hdf5") != std::string::npos ? "HDF5" : "Ogawa";
    });

} // namespace
