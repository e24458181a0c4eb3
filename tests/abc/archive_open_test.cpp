// The factory opens an archive's file once, whatever its container: the
// HDF5 readers and their server read the descriptor the factory opened, and
// nothing waits on a pipe.
#include "abc/alembic.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/files.h"
#include "tests/common/fresh_process.h"
#include "tests/common/open_watch.h"
#include "tests/common/temp_dir.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

using zabc::AbcCoreFactory::IFactory;

namespace {

std::string copyOf(const ztest::TempDir& dir, const std::string& name, const std::string& as)
{
    std::string bytes;
    EXPECT_TRUE(ztest::readFile(abctest::fixture(name), bytes)) << name;
    EXPECT_TRUE(ztest::writeFile(dir.file(as), bytes)) << as;
    return dir.file(as);
}

} // namespace

// A fresh copy of each is an archive's first use: a valid one read whole
// (every sample, through the HDF5 server for that container), a damaged one
// refused with its reason. Each is opened once in all processes.
TEST(ArchiveOpenTest, AnArchiveIsOpenedOnceWhateverItsContainer)
{
    ztest::TempDir dir("zarn_abc_open");
    const struct {
        const char* fixture;
        IFactory::CoreType core;
        // For an archive that is not read, its error text around its path.
        const char* before;
        const char* after;
    } cases[] = {
        {"anim_mesh.hdf5.abc", IFactory::kHDF5, "", ""},
        {"anim_mesh.ogawa.abc", IFactory::kOgawa, "", ""},
        {"bad_truncated.hdf5.abc", IFactory::kUnknown, "Could not open file: ",
            " (the file is truncated: it holds 8300 bytes of the 16600 its superblock says it has)"},
        {"bad_magic.ogawa.abc", IFactory::kUnknown,
            "Not an Alembic archive: ", " does not begin with an archive's signature"},
        {"bad_not_frozen.ogawa.abc", IFactory::kUnknown,
            "Ogawa file not cleanly closed while being written: ", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        if (!abctest::exists(abctest::fixture(c.fixture)))
            GTEST_SKIP() << "fixture missing: " << abctest::fixture(c.fixture);
        const std::string path = copyOf(dir, c.fixture, "a" + std::to_string(n++) + ".abc");
        ztest::OpenWatch watch(dir.path(), path);
        if (!watch.whyNot().empty())
            GTEST_SKIP() << "opens cannot be counted here: " << watch.whyNot();
        {
            IFactory::CoreType core = IFactory::kUnknown;
            const zabc::Abc::IArchive a = IFactory().getArchive(path, core);
            EXPECT_EQ(core, c.core);
            if (c.core != IFactory::kUnknown) {
                ASSERT_TRUE(a.valid()) << a.getErrorText();
                // Every sample, as the fixture itself reads.
                const zabc::Abc::IArchive original = IFactory().getArchive(abctest::fixture(c.fixture));
                EXPECT_EQ(zabc::dump::dumpArchive(a, c.fixture).toString(),
                    zabc::dump::dumpArchive(original, c.fixture).toString());
                EXPECT_EQ(a.getNumErrors(), 0u) << a.getErrorText();
            } else {
                EXPECT_FALSE(a.valid());
                EXPECT_EQ(a.getErrorText(), c.before + path + c.after);
            }
        }
        EXPECT_EQ(watch.opens(), 1);
    }
}

// What stands at the name decides before any reader looks: a pipe without
// a writer, which an open would wait on until one came, and a folder are
// no regular files.
TEST(ArchiveOpenTest, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    ztest::TempDir dir("zarn_abc_open");
    const std::string pipe = dir.file("pipe.abc");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {pipe, dir.path()}) {
        SCOPED_TRACE(path);
        ztest::expectInFreshProcess(
            [&] {
                // A guard against a hang that would stall the test, far above
                // what the refusal takes; SIGALRM at its default ends the child.
                ::alarm(60);
                IFactory::CoreType core = IFactory::kOgawa;
                const zabc::Abc::IArchive a = IFactory().getArchive(path, core);
                return !a.valid() && core == IFactory::kUnknown &&
                    a.getErrorText() == "Not a regular file: " + path;
            },
            "refused at once with its reason");
    }
}
