// The HDF5 checker: a damaged archive on which libhdf5 dies inside itself
// is refused with the checker's verdict, and the process that asked lives
// on; verdicts are kept per file (path, size, modification time).
#include "abc/factory/hdf5_check.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/files.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using zabc::AbcCoreFactory::hdf5ArchiveChecked;
using zabc::AbcCoreFactory::hdf5ChecksRun;

std::string hostile(const std::string& name)
{
    return std::string(ZARN_FIXTURES_DIR) + "/hostile/" + name;
}

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

// The checker the build placed beside abcdump.
std::string builtChecker()
{
    return folderOf(ABCDUMP_EXE) + "/" + zabc::AbcCoreFactory::kHdf5CheckerFile;
}

// A sanitizer turns the checker's fault into its report and an abort.
bool fatalSignal(int sig)
{
    return sig == SIGSEGV || sig == SIGABRT || sig == SIGBUS;
}

// An archive of this folder's data (tests/abc/data).
std::string ownData(const std::string& name)
{
    return std::string(ZARN_SOURCE_DIR) + "/tests/abc/data/" + name;
}

TEST(Hdf5CheckTest, AbcdumpReportsArchivesThatCrashLibhdf5AndLives)
{
    // The first crashes only when a group whose opening failed once is
    // opened again, as the reading process does when a schema view and then
    // the property listing ask for the same compound. It comes first: the
    // shared ones may be missing, and skip the rest.
    for (const std::string& source :
        {ownData("hdf5_crash_on_second_open.hdf5.abc"), hostile("hdf5_segv_in_libhdf5.hdf5.abc")}) {
        SCOPED_TRACE(source);
        std::string bytes;
        if (!ztest::readFile(source, bytes))
            GTEST_SKIP() << "fixture missing: " << source;
        ztest::TempDir dir("hdf5_check_crash");
        const std::string path = dir.file("a.abc");
        ASSERT_TRUE(ztest::writeFile(path, bytes));
        const ztest::ProgramRun r = ztest::runProgram(ABCDUMP_EXE, {path});
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "");
        const std::string head =
            "abcdump: HDF5 archive \"" + path + "\" is damaged (the check stopped with signal ";
        ASSERT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
        const int sig = std::atoi(r.err.c_str() + head.size());
        EXPECT_TRUE(fatalSignal(sig)) << r.err;
        EXPECT_EQ(r.err.substr(r.err.find(')')), ")\n") << r.err;
    }
}

// libhdf5 crashes releasing the link table of this file's damaged compound
// group when its links are listed by index; the readers look a compound's
// links up by name, so the check passes and the rest of the file is read.
TEST(Hdf5CheckTest, DamagedCompoundLinksAreReadInPartWithoutACrash)
{
    const std::string path = hostile("hdf5_abort_in_libhdf5.hdf5.abc");
    if (!abctest::exists(path))
        GTEST_SKIP() << "hostile fixture missing: " << path;
    const ztest::ProgramRun r = ztest::runProgram(ABCDUMP_EXE, {path});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("\"fullName\": \"/loopSubD\""), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("is damaged (the check stopped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("was read only in part"), std::string::npos) << r.err;
}

TEST(Hdf5CheckTest, AbcdumpLivesOnArchivesLibhdf5ReadsFreedMemoryOn)
{
    // libhdf5 reads memory it freed when a transform's samples are read side
    // by side, as its schema reads them, before its sample group was read
    // on its own. Only a sanitizer sees that; the checker, built with it,
    // must stop there before the reading process does.
    // The file is a mutant our HDF5 fuzz target made of a shared fixture:
    // nine bytes of it, put back here.
    const std::string source = abctest::fixture("anim_mesh.hdf5.abc");
    std::string bytes;
    if (!ztest::readFile(source, bytes))
        GTEST_SKIP() << "fixture missing: " << source;
    ASSERT_EQ(bytes.size(), 60724u) << "not the fixture the mutant was made of";
    const struct {
        size_t at;
        unsigned char value;
    } mutations[] = {{14526, 0x98}, {15362, 0xff}, {15363, 0xff}, {15364, 0xff}, {15365, 0xff}, {15366, 0xff},
        {15367, 0xff}, {15368, 0xff}, {15369, 0x2a}};
    for (const auto& m : mutations)
        bytes[m.at] = static_cast<char>(m.value);
    ztest::TempDir dir("hdf5_check_freed");
    const std::string path = dir.file("a.abc");
    ASSERT_TRUE(ztest::writeFile(path, bytes));
    const ztest::ProgramRun r = ztest::runProgram(ABCDUMP_EXE, {path});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
#ifdef __SANITIZE_ADDRESS__
    EXPECT_NE(r.err.find("HDF5 archive \"" + path + "\" is damaged (the check "), std::string::npos) << r.err;
#endif
}

// libhdf5 allocates the size an object header claims before reading it;
// this mutant claims 24 GB in an 18 KB file. The reading process fails at the
// file's end without touching the block, and so must the checker, which
// fills what it allocates: it filled the block, for tens of seconds and more
// memory than the machine had, and the archive timed out as damaged.
TEST(Hdf5CheckTest, HeaderClaimingGigabytesIsCheckedInLittleMemory)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's allocator takes such a claim its own way, its shadow
    // memory leaves no room for a data bound, and libhdf5 leaks on the
    // failed open, which ends abcdump there: the bound is the release
    // checker's.
    GTEST_SKIP() << "the release checker's bound";
#endif
    const std::string source = abctest::fixture("props_mesh.hdf5.abc");
    std::string bytes;
    if (!ztest::readFile(source, bytes))
        GTEST_SKIP() << "fixture missing: " << source;
    ASSERT_EQ(bytes.size(), 18112u) << "not the fixture the mutant was made of";
    bytes[4954] = static_cast<char>(0x79);
    bytes[4955] = static_cast<char>(0x96);
    bytes[4956] = static_cast<char>(0x05);
    ztest::TempDir dir("hdf5_check_claim");
    const std::string path = dir.file("a.abc");
    ASSERT_TRUE(ztest::writeFile(path, bytes));
    // The processor bound only ends a runaway early: the check takes
    // milliseconds.
    ztest::ProgramLimits limits;
    limits.cpuSeconds = 2;
    const ztest::ProgramRun check =
        ztest::runProgram(builtChecker(), {path}, ztest::Stderr::kSeparate, limits);
    EXPECT_EQ(check.signal, 0);
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_LT(check.peakKb, 256L * 1024);
    // Read as far as the damage lets it.
    const ztest::ProgramRun r = ztest::runProgram(ABCDUMP_EXE, {path});
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Could not open .prop"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\"fullName\": \"/props_xf/propsMesh\""), std::string::npos) << r.out;
}

TEST(Hdf5CheckTest, VerdictIsKeptPerPathSizeAndTime)
{
    const std::string sound = abctest::fixture("cube_static.hdf5.abc");
    const std::string damaged = hostile("hdf5_segv_in_libhdf5.hdf5.abc");
    std::string soundBytes, damagedBytes;
    if (!ztest::readFile(sound, soundBytes) || !ztest::readFile(damaged, damagedBytes))
        GTEST_SKIP() << "fixture missing: " << sound << " or " << damaged;
    ztest::TempDir dir("hdf5_check");
    const std::string path = dir.file("a.abc");
    ASSERT_TRUE(ztest::writeFile(path, soundBytes));

    std::string error;
    const unsigned long before = hdf5ChecksRun();
    EXPECT_TRUE(hdf5ArchiveChecked(path, builtChecker(), 30, error)) << error;
    EXPECT_EQ(hdf5ChecksRun(), before + 1);
    // Asked again: the kept verdict.
    EXPECT_TRUE(hdf5ArchiveChecked(path, builtChecker(), 30, error)) << error;
    EXPECT_EQ(hdf5ChecksRun(), before + 1);

    // Another file in its place (another size): checked anew.
    ASSERT_TRUE(ztest::writeFile(path, damagedBytes));
    EXPECT_FALSE(hdf5ArchiveChecked(path, builtChecker(), 30, error));
    EXPECT_EQ(hdf5ChecksRun(), before + 2);
    EXPECT_NE(error.find("HDF5 archive \"" + path + "\" is damaged (the check stopped with signal "),
        std::string::npos)
        << error;
    EXPECT_FALSE(hdf5ArchiveChecked(path, builtChecker(), 30, error));
    EXPECT_EQ(hdf5ChecksRun(), before + 2);

    // The same size, written later: checked anew.
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_FALSE(hdf5ArchiveChecked(path, builtChecker(), 30, error));
    EXPECT_EQ(hdf5ChecksRun(), before + 3);
}

TEST(Hdf5CheckTest, CheckerThatDoesNotFinishIsStoppedAndItsArchiveRefused)
{
    ztest::TempDir dir("hdf5_check_slow");
    const std::string archive = dir.file("a.abc");
    ASSERT_TRUE(ztest::writeFile(archive, "any bytes"));
    // A checker that would take far longer than it is given.
    const std::string checker = dir.file("slow_check");
    ASSERT_TRUE(ztest::writeFile(checker, "#!/bin/sh\nexec sleep 600\n"));
    ASSERT_EQ(::chmod(checker.c_str(), 0700), 0);
    std::string error;
    EXPECT_FALSE(hdf5ArchiveChecked(archive, checker, 1, error));
    EXPECT_EQ(error, "HDF5 archive \"" + archive + "\" is damaged (the check did not finish in 1 s)");
}

TEST(Hdf5CheckTest, MissingCheckerRefusesAndIsTriedAgain)
{
    std::string bytes;
    if (!ztest::readFile(abctest::fixture("cube_static.hdf5.abc"), bytes))
        GTEST_SKIP() << "fixture missing: cube_static.hdf5.abc";
    ztest::TempDir dir("hdf5_check_missing");
    // A file of its own: no other test has a verdict on it.
    const std::string sound = dir.file("a.abc");
    ASSERT_TRUE(ztest::writeFile(sound, bytes));
    std::string error;
    EXPECT_FALSE(hdf5ArchiveChecked(sound, dir.file("none"), 30, error));
    EXPECT_EQ(error,
        "HDF5 archives need " + dir.file("none") + ", which could not be run: No such file or directory");
    // Not a verdict on the file: once there is a checker, it runs.
    const unsigned long before = hdf5ChecksRun();
    EXPECT_TRUE(hdf5ArchiveChecked(sound, builtChecker(), 30, error)) << error;
    EXPECT_EQ(hdf5ChecksRun(), before + 1);
}

TEST(Hdf5CheckTest, ThreadsAskingAtOnceShareOneCheck)
{
    std::string bytes;
    if (!ztest::readFile(abctest::fixture("points.hdf5.abc"), bytes))
        GTEST_SKIP() << "fixture missing: points.hdf5.abc";
    ztest::TempDir dir("hdf5_check_threads");
    const std::string path = dir.file("p.abc");
    ASSERT_TRUE(ztest::writeFile(path, bytes));
    const unsigned long before = hdf5ChecksRun();
    std::atomic<int> clean {0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            std::string error;
            if (hdf5ArchiveChecked(path, builtChecker(), 30, error))
                ++clean;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(clean.load(), 8);
    EXPECT_EQ(hdf5ChecksRun(), before + 1);
}

} // namespace
