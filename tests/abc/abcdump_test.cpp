// The abcdump tool: its exit status and what it says on stderr. An archive
// read only in part still dumps what could be read, but names every read
// that failed and exits non-zero, so a script cannot take it for whole.
#include "abc/alembic.h"
#include "abc/factory/i_factory.h"
#include "tests/abc/abc_fixture.h"
#include "tests/abc/ogawa_writer.h"
#include "tests/common/child_peak.h"
#include "tests/common/files.h"
#include "tests/common/json_reader.h"
#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

std::string hostile(const std::string& name)
{
    return std::string(ZARN_FIXTURES_DIR) + "/hostile/" + name;
}

// Limits of an abcdump run on a hostile file: a regression ends as a
// failed run, not a machine out of memory. The address space cannot be
// limited under a sanitizer (its shadow memory is reserved up front); there
// the peak resident size is compared instead.
ztest::ProgramLimits hostileLimits()
{
    ztest::ProgramLimits limits;
    limits.cpuSeconds = 60;
    // A sanitizer reserves terabytes of address space as it starts.
    if (!ztest::kSanitizer)
        limits.addressSpaceBytes = 1ull << 30;
    return limits;
}

ztest::ProgramRun abcdump(const std::string& file)
{
    return ztest::runProgram(ABCDUMP_EXE, {file});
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
        {"cube_static.hdf5.abc", 0, true, {}},
        {"bad_truncated.hdf5.abc", 1, false, {"abcdump: Could not open file"}},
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
        const ztest::ProgramRun r = abcdump(path);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.file << "\n" << r.err;
        EXPECT_EQ(r.out.find("\"objects\"") != std::string::npos, c.dumped) << c.file;
        if (c.errors.empty()) {
            EXPECT_EQ(r.err, "") << c.file;
        }
        for (const char* e : c.errors)
            EXPECT_NE(r.err.find(e), std::string::npos) << c.file << ": " << e << "\n--- stderr:\n" << r.err;
    }
}

// A property claiming billions of samples in a file of 17.8 KB: refused as
// damage when its header is read, instead of a dump walking every one.
TEST(AbcdumpTest, SampleCountBeyondTheFileIsRefused)
{
    const std::string path = hostile("hdf5_abcdump_hang_points.hdf5.abc");
    if (!abctest::exists(path))
        GTEST_SKIP() << "hostile fixture missing: " << path;
    const ztest::ProgramRun r =
        ztest::runProgram(ABCDUMP_EXE, {path}, ztest::Stderr::kSeparate, hostileLimits());
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("claims more samples than the file can hold"), std::string::npos) << r.err;
    // The rest of the archive still dumps.
    EXPECT_NE(r.out.find("\"objects\""), std::string::npos);
    EXPECT_LT(r.peakKb, 256 * 1024) << "abcdump peaked at " << r.peakKb << " kB";
}

// A property of 2^32-1 equal samples (one stored slot) in a file of a few
// hundred bytes: refused when its reader is made, the rest dumped, in little
// memory.
TEST(AbcdumpTest, EqualSamplesBeyondTheFileAreRefused)
{
    const ztest::TempDir dir("zabc_dump_count");
    const std::string path = dir.file("equal_samples.abc");
    const std::vector<unsigned char> bytes = abctest::sampleCountArchive(UINT32_MAX, false, 0, 0);
    ASSERT_TRUE(ztest::writeFile(path, std::string(bytes.begin(), bytes.end())));
    const ztest::ProgramRun r =
        ztest::runProgram(ABCDUMP_EXE, {path}, ztest::Stderr::kSeparate, hostileLimits());
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Property p claims more samples than the file can hold"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("\"name\": \"q\""), std::string::npos) << "its sibling still dumps";
    EXPECT_LT(r.peakKb, 256 * 1024) << "abcdump peaked at " << r.peakKb << " kB";
}

// A file of 2^32-1 equal samples padded with a hole (as truncate makes):
// the hole holds no bytes, so it buys no samples; the same count stays
// refused. A count the file's bytes hold reads, however it is padded.
TEST(AbcdumpTest, AHoleBuysNoSamples)
{
    const ztest::TempDir dir("zabc_dump_hole");
    struct Case {
        uint32_t count;
        bool refused;
    };
    for (const Case c : {Case {UINT32_MAX, true}, Case {10000000, false}}) {
        SCOPED_TRACE(c.count);
        const std::string path = dir.file("padded_" + std::to_string(c.count) + ".abc");
        const std::vector<unsigned char> bytes = abctest::sampleCountArchive(c.count, false, 0, 0);
        ASSERT_TRUE(ztest::writeFile(path, std::string(bytes.begin(), bytes.end())));
        ASSERT_EQ(truncate(path.c_str(), 64 << 20), 0);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const off_t hole = lseek(fd, 0, SEEK_HOLE);
        close(fd);
        if (hole < 0 || hole >= (64 << 20))
            GTEST_SKIP() << "the file system of " << path << " keeps no holes";
        zabc::AbcCoreFactory::IFactory factory;
        zabc::AbcCoreFactory::IFactory::CoreType core;
        const zabc::Abc::IArchive a = factory.getArchive(path, core);
        ASSERT_TRUE(a.valid()) << a.getErrorText();
        const zabc::Abc::IScalarProperty p(a.getTop().getProperties(), "p");
        EXPECT_EQ(p.valid(), !c.refused) << a.getErrorText();
        if (c.refused) {
            EXPECT_NE(a.getErrorText().find("Property p claims more samples than the file can hold"),
                std::string::npos)
                << a.getErrorText();
        } else {
            EXPECT_EQ(p.getNumSamples(), c.count);
        }
    }
}

// abcdump writes the dump as it reads it, not at the end: with 10 million
// equal samples of one property (a count the library this mirrors writes in
// under 500 bytes), the first megabyte of the dump comes while abcdump is
// still reading, in a child that may write no file larger than 1 MB (a dump
// kept in a temporary file until the end would pass that at once).
TEST(AbcdumpTest, TheDumpComesOutWhileTheArchiveIsRead)
{
    const ztest::TempDir dir("zabc_dump_stream");
    const std::string path = dir.file("ten_million.abc");
    const std::vector<unsigned char> bytes = abctest::sampleCountArchive(10000000, false, 0, 0);
    ASSERT_TRUE(ztest::writeFile(path, std::string(bytes.begin(), bytes.end())));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 2);
        const rlimit fileSize {1 << 20, 1 << 20};
        const rlimit cpu {120, 120};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        setrlimit(RLIMIT_CPU, &cpu);
        execl(ABCDUMP_EXE, ABCDUMP_EXE, path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    constexpr size_t kWanted = 1 << 20;
    std::string head;
    char buf[65536];
    while (head.size() < kWanted) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        head.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    // Still running: it has written a megabyte of a dump of over a gigabyte.
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    kill(pid, SIGKILL);
    close(out[0]);
    if (ended == 0)
        waitpid(pid, &status, 0);
    EXPECT_EQ(ended, 0) << "abcdump ended before its dump was read";
    ASSERT_GE(head.size(), kWanted) << head.substr(0, 2000);
    EXPECT_NE(head.find("\"samples\": ["), std::string::npos);
    EXPECT_NE(head.find("\"index\": 1000,"), std::string::npos);
}

// Counts what it is given and keeps none of it.
class CountingBuf : public std::streambuf {
public:
    unsigned long long count = 0;

protected:
    int_type overflow(int_type c) override
    {
        ++count;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        count += static_cast<unsigned long long>(n);
        return n;
    }
};

// The dump is written as the archive is read: 300,000 samples of one
// property (a valid count for their file) go out in the memory of a few,
// where the whole document would take hundreds of megabytes. The text is
// the tree's, byte for byte.
TEST(AbcdumpTest, DumpIsWrittenAsItIsReadInTheMemoryOfOneSample)
{
    const std::vector<unsigned char> many = abctest::sampleCountArchive(300000, false, 0, 0);
    bool ok = false;
    const long grewKb = ztest::childPeakGrowthKb(
        [&] {
            const zabc::Abc::IArchive a = zabc::Abc::IArchive::fromBuffer(many.data(), many.size());
            CountingBuf counted;
            std::ostream os(&counted);
            zabc::dump::JsonSink out(os);
            zabc::dump::dumpArchive(a, "many", out);
            // Each sample is an object of three lines at least.
            return a.getNumErrors() == 0 && counted.count > 300000ull * 3 * 10;
        },
        &ok, 1024 * 1024);
    ASSERT_GE(grewKb, 0) << "the child ran out of its memory or failed";
    EXPECT_TRUE(ok);
    if (!ztest::kAddressSanitizer) {
        EXPECT_LT(grewKb, 32 * 1024);
    }

    std::vector<std::vector<unsigned char>> archives {abctest::sampleCountArchive(3, false, 0, 0)};
    for (const char* name : {"cube_static.ogawa.abc", "subd.ogawa.abc", "instancing.ogawa.abc",
             "curves.ogawa.abc", "bad_middle_flip.ogawa.abc"}) {
        const std::string path = abctest::fixture(name);
        if (abctest::exists(path)) {
            const std::string text = ztest::readTextFile(path);
            archives.emplace_back(text.begin(), text.end());
        }
    }
    for (const std::vector<unsigned char>& bytes : archives) {
        const zabc::Abc::IArchive a = zabc::Abc::IArchive::fromBuffer(bytes.data(), bytes.size());
        std::ostringstream text;
        zabc::dump::JsonSink out(text);
        zabc::dump::dumpArchive(a, "same", out);
        EXPECT_EQ(text.str(), zabc::dump::dumpArchive(a, "same").toString());
    }
}

} // namespace
