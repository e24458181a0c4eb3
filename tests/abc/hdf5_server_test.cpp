// HDF5 archives are read by the server (zabc_hdf5_serve), found beside the
// binary that reads: libhdf5 never runs in the reading process, and what
// the server does (dies, stops answering, reads a file changed under it)
// ends at most the archive it was reading, never this process.
#include "abc/alembic.h"
#include "abc/core_hdf5/wire.h"
#include "abc/testing/hdf5.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/child_peak.h"
#include "tests/common/files.h"
#include "tests/common/run_program.h"
#include "tests/common/sanitizers.h"
#include "tests/common/temp_dir.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glob.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using zabc::AbcCoreFactory::IFactory;

namespace {

constexpr const char* kServer = zabc::AbcCoreHDF5::wire::kServerFile;

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

std::vector<std::string> hdf5Fixtures()
{
    std::vector<std::string> out;
    const std::string fixtures = ZARN_FIXTURES_DIR;
    for (const std::string& pattern :
        {fixtures + "/alembic/*.hdf5.abc", fixtures + "/alembic/parts/hdf5/*.abc",
            fixtures + "/hostile/hdf5*.abc", std::string(ZARN_SOURCE_DIR) + "/tests/abc/data/*.hdf5.abc"}) {
        glob_t g = {};
        if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
            out.insert(out.end(), g.gl_pathv, g.gl_pathv + g.gl_pathc);
        globfree(&g);
    }
    return out;
}

// Dumps the archive through the factory (every object, property and a few
// samples of each); the dump's text, or the archive's error. withErrors:
// what went wrong on the way follows the text.
std::string dumpThroughFactory(const std::string& path, bool withErrors = false)
{
    IFactory::CoreType core;
    const zabc::Abc::IArchive a = IFactory().getArchive(path, core);
    if (!a.valid())
        return "invalid: " + a.getErrorText();
    zabc::dump::DumpOptions options;
    options.maxSamples = 4;
    const std::string dump = zabc::dump::dumpArchive(a, "x", options).toString();
    return withErrors ? dump + "\nerrors: " + a.getErrorText() : dump;
}

TEST(Hdf5ServerTest, AbcdumpRunsTheServerFromItsOwnFolderOnlyForHdf5Archives)
{
    struct Case {
        const char* file;
        bool serverBeside;
        int exitCode;
        const char* core; // in the dump; null: nothing dumped
    };
    const Case cases[] = {
        {"cube_static.hdf5.abc", false, 1, nullptr},
        {"cube_static.ogawa.abc", false, 0, "Ogawa"},
        {"cube_static.hdf5.abc", true, 0, "HDF5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(c.serverBeside ? " with" : " without") + " the server");
        const std::string archive = abctest::fixture(c.file);
        if (!abctest::exists(archive))
            GTEST_SKIP() << "fixture missing: " << archive;
        ztest::TempDir dir("abc_server");
        const std::string exe = dir.file("abcdump");
        std::filesystem::copy_file(ABCDUMP_EXE, exe);
        std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
        if (c.serverBeside)
            std::filesystem::copy_file(folderOf(ABCDUMP_EXE) + "/" + kServer, dir.file(kServer));

        const ztest::ProgramRun r = ztest::runProgram(exe, {archive});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.core) {
            EXPECT_NE(r.out.find(std::string("\"core\": \"") + c.core + "\""), std::string::npos) << r.out;
            EXPECT_EQ(r.out, ztest::runProgram(ABCDUMP_EXE, {archive}).out);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err,
                "abcdump: " + archive + ": HDF5 archives need " + dir.file(kServer) +
                    ", which could not be run: No such file or directory\n");
        }
    }
}

// The shared libraries an ELF binary names in its dynamic section.
std::vector<std::string> neededLibraries(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0).read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    std::vector<std::string> needed;
    if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, SELFMAG, ELFMAG) != 0 ||
        bytes[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return needed;
    }
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
    for (size_t i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNAMIC)
            continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* dyn = reinterpret_cast<const Elf64_Dyn*>(bytes.data() + sections[i].sh_offset);
        for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Dyn) && dyn[k].d_tag != DT_NULL; ++k)
            if (dyn[k].d_tag == DT_NEEDED)
                needed.emplace_back(bytes.c_str() + strings.sh_offset + dyn[k].d_un.d_val);
    }
    return needed;
}

// Only the server brings libhdf5 into a process: neither the plug-in
// module nor abcdump names it, or Debian's libcurl, TLS and Kerberos
// libraries that come with the shared libhdf5, directly or through what
// they load. The server holds it, linked in (then without that chain) or
// loaded.
TEST(Hdf5ServerTest, OnlyTheServerHoldsLibhdf5)
{
    const std::vector<std::string> hdf5Chain = {"libhdf5", "libcurl", "libssl", "libgssapi", "libkrb5"};
    struct Case {
        std::string binary;
        bool holdsHdf5;
    };
    const Case cases[] = {
        {ZARN_PLUGIN_MODULE, false},
        {ABCDUMP_EXE, false},
        {folderOf(ABCDUMP_EXE) + "/" + kServer, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binary);
        const std::vector<std::string> needed = neededLibraries(c.binary);
        EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
        bool loadsHdf5 = false;
        for (const std::string& lib : needed)
            loadsHdf5 = loadsHdf5 || lib.rfind("libhdf5", 0) == 0;
        std::string bytes;
        ASSERT_TRUE(ztest::readFile(c.binary, bytes));
        const bool linksHdf5 = bytes.find("HDF5 library version: 1.") != std::string::npos;
        EXPECT_EQ(loadsHdf5 || linksHdf5, c.holdsHdf5);
        if (!loadsHdf5) {
            const ztest::ProgramRun ldd = ztest::runProgram("ldd", {c.binary});
            ASSERT_EQ(ldd.exitCode, 0) << ldd.err;
            for (const std::string& lib : hdf5Chain)
                EXPECT_EQ(ldd.out.find(lib), std::string::npos) << ldd.out;
        }
    }
}

// Every HDF5 fixture, sound or hostile, read through the factory in this
// process: the process lives on, and never maps libhdf5.
TEST(Hdf5ServerTest, ReadingEveryHdf5FixtureMapsNoLibhdf5Here)
{
    const std::vector<std::string> files = hdf5Fixtures();
    if (files.empty())
        GTEST_SKIP() << "no HDF5 fixtures in " << ZARN_FIXTURES_DIR;
    size_t valid = 0;
    for (const std::string& f : files)
        valid += dumpThroughFactory(f).rfind("invalid: ", 0) == 0 ? 0 : 1;
    EXPECT_GT(valid, 0u);
    std::string maps;
    ASSERT_TRUE(ztest::readFile("/proc/self/maps", maps));
    EXPECT_EQ(maps.find("libhdf5"), std::string::npos) << maps;
    EXPECT_EQ(zabc::AbcCoreFactory::hdf5ServersStarted() > 0, true);
}

// The shipped file on which libhdf5 dies inside itself: the archive is
// named, with the reason, and the rest of what it holds is left out.
TEST(Hdf5ServerTest, AnArchiveLibhdf5DiesOnIsNamedWithTheReason)
{
    const std::string path = std::string(ZARN_FIXTURES_DIR) + "/hostile/hdf5_segv_in_libhdf5.hdf5.abc";
    if (!abctest::exists(path))
        GTEST_SKIP() << "hostile fixture missing: " << path;
    const zabc::Abc::IArchive a = IFactory().getArchive(path);
    if (a.valid()) {
        zabc::dump::DumpOptions options;
        (void)zabc::dump::dumpArchive(a, "x", options).toString();
    }
    // A sanitizer of the build catches the crash and ends the server its own way.
    const std::string head = "HDF5 archive \"" + path + "\" could not be read (its reader " +
        (ztest::kSanitizer ? "" : "stopped with signal ");
    EXPECT_NE(a.getErrorText().find(head), std::string::npos) << a.getErrorText();
}

// A copy of a fixture of its own: an archive the tests' stand-in servers
// end on stays unreadable for the process.
std::string copyOf(const ztest::TempDir& dir, const std::string& name, const std::string& as)
{
    std::string bytes;
    EXPECT_TRUE(ztest::readFile(abctest::fixture(name), bytes));
    EXPECT_TRUE(ztest::writeFile(dir.file(as), bytes));
    return dir.file(as);
}

std::string script(const ztest::TempDir& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.file(name);
    EXPECT_TRUE(ztest::writeFile(path, "#!/bin/sh\n" + body + "\n"));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// The state /proc gives a process (R, S, Z, ...); '?' once it is gone.
char processState(pid_t pid)
{
    std::string text;
    if (!ztest::readFile("/proc/" + std::to_string(pid) + "/stat", text))
        return '?';
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Waits until the server sleeps, waiting for a request: it has read ahead
// all it planned. (Ended or stopped while it reads ahead, the read ahead
// would be to blame.)
void waitUntilIdle(pid_t pid)
{
    ASSERT_GT(pid, 0);
    while (processState(pid) != 'S')
        ::sched_yield();
}

// Ends the server with sig once it is idle, and waits until it has ended (a
// zombie the factory reaps): a server killed while idle is no request's
// fault.
void endServer(int sig)
{
    const pid_t pid = zabc::AbcCoreFactory::hdf5ServerPidForTesting();
    waitUntilIdle(pid);
    ASSERT_EQ(::kill(pid, sig), 0);
    while (processState(pid) != 'Z')
        ::sched_yield();
}

// How long a stand-in may make no progress before it is taken to hang: the
// cases that hang wait this long, and it must be long enough that no server
// that makes progress, however loaded the machine (a sanitizer build in a
// full parallel run), is taken for one that hangs. At 1 s such servers were.
constexpr unsigned kHangSeconds = 10;
const std::string kNoProgress = "its reader made no progress for " + std::to_string(kHangSeconds) + " s";

// Why an archive ends when what its server says would make more here than
// the archive can, or it sends along more than a truthful server would.
const std::string kClaimedTooMuch =
    "could not be read (its reader claimed more than the archive holds: its answers would take more than ";
const std::string kSentAlongTooMuch =
    "could not be read (its reader sent along more than the archive holds: over ";

// Puts the real server back when a test is done with its stand-in.
struct StandIn {
    StandIn(const std::string& program, unsigned seconds)
    {
        zabc::AbcCoreFactory::hdf5UseServerForTesting(program, seconds);
    }
    ~StandIn() { zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0); }
};

// What the tests' server counted into file (its fault count:HOW:FILE): the
// requests it answered, the answers of them that the reading process keeps,
// and the answers it sent along with those in bundles.
struct Counted {
    uint64_t requests = 0, kept = 0, along = 0;
};
Counted counted(const std::string& file)
{
    Counted c;
    std::string bytes;
    if (ztest::readFile(file, bytes) && bytes.size() == sizeof c)
        std::memcpy(&c, bytes.data(), sizeof c);
    return c;
}

// Servers that die, end or never answer while a request is in flight: the
// archive asked about becomes unreadable, named with the reason, from then
// on; the next archive reads in a new server.
TEST(Hdf5ServerTest, AServerThatEndsOrStopsAnsweringEndsOnlyItsArchive)
{
    if (!abctest::exists(abctest::fixture("cube_static.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: cube_static.hdf5.abc";
    struct Case {
        const char* body;
        std::string reason;
    };
    const Case cases[] = {
        {"exec sleep 600", kNoProgress},
        {"head -c 1 <&3 >/dev/null; kill -SEGV $$", "its reader stopped with signal 11"},
        {"head -c 1 <&3 >/dev/null; exit 75", "its reader passed its memory limit of 4096 MiB"},
        {"head -c 1 <&3 >/dev/null; exit 3", "its reader ended with status 3"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ztest::TempDir dir("abc_server_standin");
        const std::string archive = copyOf(dir, "cube_static.hdf5.abc", "a" + std::to_string(n++) + ".abc");
        const std::string expected = "HDF5 archive \"" + archive + "\" could not be read (" + c.reason + ")";
        {
            StandIn standIn(script(dir, "server", c.body), kHangSeconds);
            EXPECT_EQ(dumpThroughFactory(archive), "invalid: " + expected);
        }
        // Unreadable from then on, even with a sound server.
        EXPECT_EQ(dumpThroughFactory(archive), "invalid: " + expected);
        const std::string other = copyOf(dir, "cube_static.hdf5.abc", "other.abc");
        EXPECT_EQ(dumpThroughFactory(other).find("invalid"), std::string::npos);
    }
}

// A server stopped in the middle of a walk: the walk's archive ends with
// the reason, an archive opened before reopens in the next server and goes
// on; a server that ended while idle is replaced without blame.
TEST(Hdf5ServerTest, AServerStoppedMidWalkEndsThatArchiveAndTheOthersGoOn)
{
    if (!abctest::exists(abctest::fixture("anim_mesh.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: anim_mesh.hdf5.abc";
    ztest::TempDir dir("abc_server_stop");
    const std::string first = copyOf(dir, "anim_mesh.hdf5.abc", "first.abc");
    const std::string second = copyOf(dir, "anim_mesh.hdf5.abc", "second.abc");
    const std::string expected = dumpThroughFactory(abctest::fixture("anim_mesh.hdf5.abc"));
    ASSERT_EQ(expected.find("invalid"), std::string::npos);
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", kHangSeconds);

    const zabc::Abc::IArchive a = IFactory().getArchive(first);
    const zabc::Abc::IArchive b = IFactory().getArchive(second);
    ASSERT_TRUE(a.valid() && b.valid());
    zabc::dump::DumpOptions options;
    options.maxSamples = 4;
    // Ended while idle: nobody is blamed, the next request starts another.
    // (A walk of the objects alone may need none: their answers came ahead.)
    endServer(SIGKILL);
    const uint64_t servers = zabc::AbcCoreFactory::hdf5ServersStarted();
    EXPECT_EQ(zabc::dump::dumpArchive(a, "x", options).toString(), expected);
    EXPECT_EQ(zabc::AbcCoreFactory::hdf5ServersStarted(), servers + 1);

    // Stopped: the next request of the walk makes no progress. (Stopped
    // while it reads ahead after a reply, the read ahead would be to blame:
    // it is stopped once it waits for requests.)
    waitUntilIdle(zabc::AbcCoreFactory::hdf5ServerPidForTesting());
    ::kill(zabc::AbcCoreFactory::hdf5ServerPidForTesting(), SIGSTOP);
    (void)zabc::dump::dumpArchive(b, "x", options).toString();
    EXPECT_NE(
        b.getErrorText().find("HDF5 archive \"" + second + "\" could not be read (" + kNoProgress + ")"),
        std::string::npos)
        << b.getErrorText();
    // The other archive reads whole in the next server.
    EXPECT_EQ(zabc::dump::dumpArchive(a, "x", options).toString(), expected);
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
}

// Between requests the server reads ahead what a walk asks next. A read
// ahead that ends it (libhdf5 dies, passes its memory limit or hangs on a
// damaged object), with another request in flight or none, is not that
// request's fault: the reader sees exactly what it sees when the server
// ends on that object when it is asked for it.
TEST(Hdf5ServerTest, AServerEndedByWhatItReadAheadEndsTheArchiveOnlyWhereThatIsAsked)
{
    if (!abctest::exists(abctest::fixture("instancing.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: instancing.hdf5.abc";
    struct Case {
        const char* kind;
        std::string reason;
    };
    const Case cases[] = {
        {"segv", "its reader stopped with signal 11"},
        {"memory", "its reader passed its memory limit of 4096 MiB"},
        {"hang", kNoProgress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ztest::TempDir asked("abc_server_asked"), ahead("abc_server_ahead");
        std::string seen[2];
        for (int k = 0; k < 2; ++k) {
            const std::string how = k == 0 ? "asked" : "ahead";
            const std::string archive = copyOf(k == 0 ? asked : ahead, "instancing.hdf5.abc", "a.abc");
            ::setenv("ZABC_SERVE_FAULT", (std::string(c.kind) + ":" + how + ":xfB").c_str(), 1);
            const uint64_t started = zabc::AbcCoreFactory::hdf5ServersStarted();
            {
                StandIn standIn(ZABC_FAULTY_SERVER, kHangSeconds);
                seen[k] = dumpThroughFactory(archive, true);
            }
            ::unsetenv("ZABC_SERVE_FAULT");
            EXPECT_GT(zabc::AbcCoreFactory::hdf5ServersStarted(), started) << how;
            // The same text, whatever folder the archive was copied to.
            for (size_t at; (at = seen[k].find(archive)) != std::string::npos;)
                seen[k].replace(at, archive.size(), "ARCHIVE");
        }
        EXPECT_NE(seen[0].find("\"/xfA/shape\""), std::string::npos) << seen[0];
        EXPECT_EQ(seen[0].find("\"/xfB\""), std::string::npos) << seen[0];
        EXPECT_NE(
            seen[0].find("HDF5 archive \"ARCHIVE\" could not be read (" + c.reason + ")"), std::string::npos)
            << seen[0];
        EXPECT_EQ(seen[1], seen[0]);
    }
}

// A server whose libhdf5 a file has subverted can send anything: counts
// the archive cannot hold, a record of gigabytes in a cache file it grew
// for nothing, a copy of its last reply when the next is due, an empty
// message while it lives on answering nothing. None of it is taken: the
// reading ends in a read error, in bounded time (the child ends within a
// minute or fails) and memory (it is ended past 1 GiB).
TEST(Hdf5ServerTest, AServerThatLiesGivesAReadErrorInBoundedTimeAndMemory)
{
    if (!abctest::exists(abctest::fixture("instancing.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: instancing.hdf5.abc";
    struct Case {
        const char* kind;
        const char* error;
    };
    const Case cases[] = {
        {"samples", "The HDF5 reader's record is damaged"},
        {"grow", "The HDF5 reader's record is damaged"},
        {"repeat", "could not be read (its reader answered another request)"},
        // Ended by this process for what it sent, and said so.
        {"empty", "could not be read (its reader sent an empty reply)"},
        // A bundle of a compound's properties one step below the top
        // object, where no compound lies.
        {"shallow", "The HDF5 reader's record is damaged"},
    };
    // The child starts a server of its own: none of this process may run.
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ztest::TempDir dir("abc_server_lies");
        const std::string archive = copyOf(dir, "instancing.hdf5.abc", "a.abc");
        ::setenv("ZABC_SERVE_FAULT", (std::string(c.kind) + ":asked:xfB").c_str(), 1);
        std::string seen;
        bool failed = false;
        const long growthKb = ztest::childPeakGrowthKb(
            [&] {
                ::alarm(60);
                StandIn standIn(ZABC_FAULTY_SERVER, 0);
                seen = dumpThroughFactory(archive, true);
                return seen.find(c.error) != std::string::npos;
            },
            &failed, 1L << 20);
        ::unsetenv("ZABC_SERVE_FAULT");
        EXPECT_GE(growthKb, 0) << "the reading process did not end normally";
        EXPECT_TRUE(growthKb >= 0 && failed);
    }
}

// Every object and property header, no sample.
void walk(const zabc::Abc::ICompoundProperty& c, std::string& seen)
{
    for (size_t i = 0; i < c.getNumProperties(); ++i) {
        const zabc::AbcA::PropertyHeader& h = c.getPropertyHeader(i);
        seen += h.getName() + "\n";
        if (h.isCompound())
            walk(zabc::Abc::ICompoundProperty(c, h.getName()), seen);
    }
}
void walk(const zabc::Abc::IObject& o, std::string& seen)
{
    seen += o.getFullName() + "\n";
    walk(o.getProperties(), seen);
    for (size_t i = 0; i < o.getNumChildren(); ++i)
        walk(o.getChild(i), seen);
}

// Reading ahead follows a walk from object to object and reads no sample
// for it: a walk leaves the same answers with reading ahead as without.
TEST(Hdf5ServerTest, AWalkReadsTheSameAnswersWithReadingAheadAsWithout)
{
    if (!abctest::exists(abctest::fixture("anim_mesh.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: anim_mesh.hdf5.abc";
    ztest::TempDir ahead("abc_server_walk_ahead"), asked("abc_server_walk_asked");
    uint64_t written[2] = {};
    std::string seen[2];
    for (int k = 0; k < 2; ++k) {
        const std::string archive = copyOf(k == 0 ? ahead : asked, "anim_mesh.hdf5.abc", "a.abc");
        if (k == 1)
            ::setenv("ZABC_SERVE_FAULT", "none:asked:", 1);
        {
            StandIn standIn(k == 0 ? "" : ZABC_FAULTY_SERVER, 0);
            const uint64_t before = zabc::AbcCoreFactory::hdf5CachedBytesForTesting();
            const zabc::Abc::IArchive a = IFactory().getArchive(archive);
            ASSERT_TRUE(a.valid()) << a.getErrorText();
            walk(a.getTop(), seen[k]);
            written[k] = zabc::AbcCoreFactory::hdf5CachedBytesForTesting() - before;
        }
        ::unsetenv("ZABC_SERVE_FAULT");
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_GT(written[1], 0u);
    EXPECT_EQ(written[0], written[1]);
}

// Reads every sample of every array property below c, and where keys is
// set each sample's key after it, as a dump does; what was read into seen.
void readArrays(const zabc::Abc::ICompoundProperty& c, bool keys, std::string& seen)
{
    for (size_t i = 0; i < c.getNumProperties(); ++i) {
        const zabc::AbcA::PropertyHeader& h = c.getPropertyHeader(i);
        if (h.isCompound())
            readArrays(zabc::Abc::ICompoundProperty(c, h.getName()), keys, seen);
        if (!h.isArray())
            continue;
        const zabc::Abc::IArrayProperty p(c, h.getName());
        for (size_t k = 0; k < p.getNumSamples(); ++k) {
            zabc::AbcA::ArraySamplePtr sample;
            p.get(sample, zabc::Abc::ISampleSelector(static_cast<zabc::AbcA::index_t>(k)));
            seen += h.getName() + " " + std::to_string(sample ? sample->size() : 0);
            zabc::AbcA::ArraySampleKey key;
            if (keys && p.getKey(key, zabc::Abc::ISampleSelector(static_cast<zabc::AbcA::index_t>(k))))
                seen += " " + std::to_string(key.numBytes);
            seen += "\n";
        }
    }
}
void readArrays(const zabc::Abc::IObject& o, bool keys, std::string& seen)
{
    readArrays(o.getProperties(), keys, seen);
    for (size_t i = 0; i < o.getNumChildren(); ++i)
        readArrays(o.getChild(i), keys, seen);
}

// The first array property below c, if any.
bool firstArray(const zabc::Abc::ICompoundProperty& c, zabc::Abc::IArrayProperty& out)
{
    for (size_t i = 0; i < c.getNumProperties(); ++i) {
        const zabc::AbcA::PropertyHeader& h = c.getPropertyHeader(i);
        if (h.isArray()) {
            out = zabc::Abc::IArrayProperty(c, h.getName());
            return true;
        }
        if (h.isCompound() && firstArray(zabc::Abc::ICompoundProperty(c, h.getName()), out))
            return true;
    }
    return false;
}
bool firstArray(const zabc::Abc::IObject& o, zabc::Abc::IArrayProperty& out)
{
    if (firstArray(o.getProperties(), out))
        return true;
    for (size_t i = 0; i < o.getNumChildren(); ++i)
        if (firstArray(o.getChild(i), out))
            return true;
    return false;
}

// A reader that asks for a sample's key asks for every sample's: once one
// was asked for, the key of each array sample goes along with the sample,
// and reading every sample with its key takes no more requests than
// reading the samples alone. (Nothing is read ahead here, so that the
// requests are those the readers make.)
TEST(Hdf5ServerTest, KeysGoAlongWithTheirSamplesOnceOneIsAskedFor)
{
    for (const char* name : {"anim_mesh.hdf5.abc", "curves.hdf5.abc", "props_mesh.hdf5.abc"}) {
        SCOPED_TRACE(name);
        if (!abctest::exists(abctest::fixture(name))) {
            std::printf("skipped, fixture missing: %s\n", name);
            continue;
        }
        ztest::TempDir dir("abc_server_keys");
        const std::string counts = dir.file("counts");
        ::setenv("ZABC_SERVE_FAULT", ("count:asked:" + counts).c_str(), 1);
        StandIn standIn(ZABC_FAULTY_SERVER, 0);
        uint64_t requests[2] = {};
        std::string seen[2];
        for (int k = 0; k < 2; ++k) {
            const bool keys = k == 1;
            const zabc::Abc::IArchive a =
                IFactory().getArchive(copyOf(dir, name, k == 0 ? "a.abc" : "b.abc"));
            ASSERT_TRUE(a.valid()) << a.getErrorText();
            const uint64_t before = counted(counts).requests;
            if (keys) {
                zabc::Abc::IArrayProperty first;
                ASSERT_TRUE(firstArray(a.getTop(), first));
                zabc::AbcA::ArraySampleKey key;
                EXPECT_TRUE(first.getKey(key, zabc::Abc::ISampleSelector(zabc::AbcA::index_t(0))));
            }
            readArrays(a.getTop(), keys, seen[k]);
            requests[k] = counted(counts).requests - before;
            EXPECT_EQ(a.getNumErrors(), 0u) << a.getErrorText();
        }
        ::unsetenv("ZABC_SERVE_FAULT");
        EXPECT_NE(seen[1].find(" "), std::string::npos);
        // The one key asked for first is the only request keys add.
        EXPECT_GT(requests[0], 0u);
        EXPECT_LE(requests[1], requests[0] + 1) << seen[1];
    }
}

// Opening an unchanged archive again reuses what was read, in the same
// server; a file changed in any way (here its change time) is read anew.
TEST(Hdf5ServerTest, AnUnchangedArchiveIsReadOnceAChangedOneAgain)
{
    if (!abctest::exists(abctest::fixture("anim_mesh.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: anim_mesh.hdf5.abc";
    ztest::TempDir dir("abc_server_reuse");
    const std::string path = copyOf(dir, "anim_mesh.hdf5.abc", "a.abc");
    const std::string first = dumpThroughFactory(path);
    const uint64_t servers = zabc::AbcCoreFactory::hdf5ServersStarted();
    // The server is gone: only what the first read left can answer.
    endServer(SIGKILL);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(dumpThroughFactory(path), first);
    EXPECT_EQ(zabc::AbcCoreFactory::hdf5ServersStarted(), servers);
    // chmod changes the change time alone.
    ::chmod(path.c_str(), 0644);
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(dumpThroughFactory(path), first);
    EXPECT_EQ(zabc::AbcCoreFactory::hdf5ServersStarted(), servers + 1);
}

// The content of an archive replaced in place (same size, the old times put
// back) while it is read, or after: the reading ends one way or another,
// and this process lives on.
TEST(Hdf5ServerTest, ContentSwappedUnderTheReaderCannotEndThisProcess)
{
    const std::string sound = abctest::fixture("empty_mesh.hdf5.abc");
    const std::string hostile =
        std::string(ZARN_FIXTURES_DIR) + "/hostile/hdf5_attr_size_kills_host.hdf5.abc";
    std::string soundBytes, hostileBytes;
    if (!ztest::readFile(sound, soundBytes) || !ztest::readFile(hostile, hostileBytes))
        GTEST_SKIP() << "fixtures missing: " << sound << ", " << hostile;
    ASSERT_EQ(soundBytes.size(), hostileBytes.size());
    for (bool whileRead : {true, false}) {
        SCOPED_TRACE(whileRead ? "while read" : "after");
        ztest::TempDir dir("abc_server_swap");
        const std::string path = dir.file("a.abc");
        ASSERT_TRUE(ztest::writeFile(path, soundBytes));
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const zabc::Abc::IArchive a = IFactory().getArchive(path);
        ASSERT_TRUE(a.valid()) << a.getErrorText();
        if (!whileRead)
            (void)dumpThroughFactory(path);
        {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.write(hostileBytes.data(), static_cast<std::streamsize>(hostileBytes.size()));
        }
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        zabc::dump::DumpOptions options;
        (void)zabc::dump::dumpArchive(a, "x", options).toString();
        (void)dumpThroughFactory(path);
    }
}

// An archive whose name has moved on after it was opened (another archive
// written beside it and renamed over it, as caches are written again, or
// the file deleted) reads whole through what was opened, also where a
// server opens it again: after the server ended, and after more archives
// than a server keeps open (64) were read since.
TEST(Hdf5ServerTest, AnArchiveRenamedOverOrDeletedReadsOnInEveryServer)
{
    for (const char* name : {"anim_mesh.hdf5.abc", "cube_static.hdf5.abc"})
        if (!abctest::exists(abctest::fixture(name)))
            GTEST_SKIP() << "fixture missing: " << name;
    zabc::dump::DumpOptions everySample;
    const std::string expected = zabc::dump::dumpArchive(
        IFactory().getArchive(abctest::fixture("anim_mesh.hdf5.abc")), "x", everySample)
                                     .toString();
    ASSERT_NE(expected.find("\"samples\""), std::string::npos);
    for (bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "after the server ended" : "past the archives a server keeps open");
        ztest::TempDir dir("abc_server_moved");
        const std::string renamed = copyOf(dir, "anim_mesh.hdf5.abc", "renamed.abc");
        const std::string deleted = copyOf(dir, "anim_mesh.hdf5.abc", "deleted.abc");
        const zabc::Abc::IArchive a = IFactory().getArchive(renamed);
        const zabc::Abc::IArchive b = IFactory().getArchive(deleted);
        ASSERT_TRUE(a.valid() && b.valid()) << a.getErrorText() << b.getErrorText();
        const std::string written = copyOf(dir, "cube_static.hdf5.abc", "renamed.abc.new");
        ASSERT_EQ(::rename(written.c_str(), renamed.c_str()), 0);
        ASSERT_EQ(::unlink(deleted.c_str()), 0);
        if (restart) {
            endServer(SIGKILL);
        } else {
            for (int i = 0; i < 65; ++i)
                EXPECT_EQ(dumpThroughFactory(copyOf(dir, "cube_static.hdf5.abc", std::to_string(i) + ".abc"))
                              .find("invalid"),
                    std::string::npos);
        }
        EXPECT_EQ(zabc::dump::dumpArchive(a, "x", everySample).toString(), expected) << a.getErrorText();
        EXPECT_EQ(zabc::dump::dumpArchive(b, "x", everySample).toString(), expected) << b.getErrorText();
        EXPECT_EQ(a.getErrorText() + b.getErrorText(), "");
    }
}

// Where the folder of the cache file is full (a file system that takes
// nothing more, as $TMPDIR or as /tmp with $TMPDIR unset, where namespaces
// of our own can be made to mount one in; a server whose cache file takes
// nothing outside memory, everywhere), the cache file moves to memory and
// abcdump prints the whole archive as ever. The program and the archive
// may lie in that folder themselves (a clone under /tmp): what the run names
// there is bound back in at its own place before the folder is filled, from
// the folder below the mount (named as it is: mount would make the path
// canonical, which names the new, empty folder).
TEST(Hdf5ServerTest, AFullCacheFolderReadsThroughMemory)
{
    const std::string archive = abctest::fixture("anim_mesh.hdf5.abc");
    if (!abctest::exists(archive))
        GTEST_SKIP() << "fixture missing: " << archive;
    const ztest::ProgramRun sound = ztest::runProgram(ABCDUMP_EXE, {archive});
    ASSERT_EQ(sound.exitCode, 0) << sound.err;
    ztest::TempDir dir("abc_server_full");
    const std::string exe = dir.file("abcdump");
    std::filesystem::copy_file(ABCDUMP_EXE, exe);
    std::filesystem::copy_file(ZABC_FAULTY_SERVER, dir.file(kServer));
    std::filesystem::create_directory(dir.file("full"));
    const std::string filled = script(dir, "filled",
        "d=$1; shift\n"
        "exec 3<\"$d\"\n"
        "mount -t tmpfs -o size=64k zabc_full \"$d\" || exit 97\n"
        "for p in \"$@\"; do\n"
        "  case \"$p\" in \"$d\"/*) ;; *) continue ;; esac\n"
        "  top=${p#\"$d\"/}; top=${top%%/*}\n"
        "  [ -e \"$d/$top\" ] && continue\n"
        "  if [ -d \"/proc/self/fd/3/$top\" ]; then mkdir \"$d/$top\"; else : >\"$d/$top\"; fi\n"
        "  mount --no-canonicalize --rbind \"/proc/self/fd/3/$top\" \"$d/$top\" || exit 97\n"
        "done\n"
        "exec 3<&-\n"
        "head -c 1048576 /dev/zero >\"$d/fill\" 2>/dev/null\n"
        "if [ \"$d\" = /tmp ]; then unset TMPDIR; else export TMPDIR=\"$d\"; fi\n"
        "exec \"$@\"");
    const bool namespaces = ztest::runProgram("unshare", {"-Urm", "true"}).exitCode == 0;
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        bool needsNamespaces;
    };
    const Case cases[] = {
        {"full TMPDIR", "unshare", {"-Urm", filled, dir.file("full"), ABCDUMP_EXE, archive}, true},
        {"full /tmp", "unshare", {"-Urm", filled, "/tmp", ABCDUMP_EXE, archive}, true},
        {"cache file refused", exe, {archive}, false},
    };
    ::setenv("ZABC_SERVE_FAULT", "full::", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNamespaces && !namespaces) {
            std::fprintf(stderr, "%s: left out, no namespaces of our own can be made here\n", c.what);
            continue;
        }
        const ztest::ProgramRun r = ztest::runProgram(c.program, c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == sound.out) << r.out.substr(0, 2000);
    }
    ::unsetenv("ZABC_SERVE_FAULT");
}

// A server that can write what it reads nowhere, in a file or in memory
// (here: no file may grow in the process): the archive is named with the
// reason.
// The limit is the host's too: with SIGXFSZ at its default, a file of its
// own grown past it would end it.
TEST(Hdf5ServerTest, NoRoomForWhatTheServerReadsIsNamed)
{
    const std::string archive = abctest::fixture("anim_mesh.hdf5.abc");
    if (!abctest::exists(archive))
        GTEST_SKIP() << "fixture missing: " << archive;
    ztest::TempDir dir("abc_server_no_room");
    for (const char* xfsz : {"trap '' XFSZ", "trap - XFSZ"}) {
        SCOPED_TRACE(xfsz);
        const std::string noRoom =
            script(dir, "no_room", std::string("ulimit -f 0 && ") + xfsz + " && exec \"$@\"");
        const ztest::ProgramRun r = ztest::runProgram(noRoom, {ABCDUMP_EXE, archive});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
            "abcdump: HDF5 archive \"" + archive +
                "\" could not be read (no room for what it reads, in a file or in memory)\n");
    }
}

// The bytes this process has read so far (/proc/self/io).
uint64_t bytesReadHere()
{
    std::string io;
    if (!ztest::readFile("/proc/self/io", io))
        return 0;
    const size_t at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// Runs f with the tests' faulty server lying as kind says.
template <class F> void withFault(const std::string& kind, F f)
{
    ::setenv("ZABC_SERVE_FAULT", kind.c_str(), 1);
    {
        StandIn standIn(ZABC_FAULTY_SERVER, 0);
        f();
    }
    ::unsetenv("ZABC_SERVE_FAULT");
}

// A server whose every reply carries 64 answers for requests nobody made,
// each a distinct path of 64 steps: none of it is kept past a bound, and
// the archives read as ever. (Kept, 20 archives' walks made a node for
// every step of every one: 146 MB, against 4 MB.)
TEST(Hdf5ServerTest, AnswersNobodyAskedForAreKeptWithinABound)
{
    if (!abctest::exists(abctest::fixture("anim_mesh.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: anim_mesh.hdf5.abc";
    const std::string expected = dumpThroughFactory(abctest::fixture("anim_mesh.hdf5.abc"), true);
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
    ztest::TempDir dir("abc_server_unasked");
    std::vector<std::string> archives;
    for (int i = 0; i < 20; ++i)
        archives.push_back(copyOf(dir, "anim_mesh.hdf5.abc", std::to_string(i) + ".abc"));
    bool same = false;
    const long growthKb = ztest::childPeakGrowthKb(
        [&] {
            bool all = true;
            withFault("unasked::", [&] {
                for (const std::string& a : archives) {
                    std::string seen = dumpThroughFactory(a, true);
                    for (size_t at; (at = seen.find(a)) != std::string::npos;)
                        seen.replace(at, a.size(), abctest::fixture("anim_mesh.hdf5.abc"));
                    all = all && seen == expected;
                }
            });
            return all;
        },
        &same, 1L << 20);
    ASSERT_GE(growthKb, 0) << "the reading process did not end normally";
    EXPECT_TRUE(same);
    // (A sanitizer keeps what is freed for a while, and answers dropped
    // past the bound are freed: the bound is checked without one.)
    if (!ztest::kSanitizer) {
        EXPECT_LT(growthKb, 16L << 10);
    }
}

// A record that claims more than the archive can hold for its kind (here
// an object's headers, as long as 16 times the archive and 1 MiB, in a
// cache file grown to hold them) is refused, and what it claims is never
// read: the reading takes no more bytes than a sound one.
TEST(Hdf5ServerTest, ARecordIsReadNoFurtherThanTheArchiveCanHoldForItsKind)
{
    if (!abctest::exists(abctest::fixture("instancing.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: instancing.hdf5.abc";
    ztest::TempDir dir("abc_server_claim");
    uint64_t read[2] = {};
    std::string seen[2];
    for (int k = 0; k < 2; ++k) {
        const std::string archive = copyOf(dir, "instancing.hdf5.abc", std::to_string(k) + ".abc");
        withFault(k == 0 ? "none:asked:" : "claim:asked:xfB", [&] {
            const uint64_t before = bytesReadHere();
            seen[k] = dumpThroughFactory(archive, true);
            read[k] = bytesReadHere() - before;
        });
    }
    EXPECT_EQ(seen[0].find("damaged"), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("The HDF5 reader's record is damaged"), std::string::npos) << seen[1];
    EXPECT_LT(read[1], read[0] + (256 << 10)) << read[0];
}

// The records of a walk are read in the order they were written, a reply's
// many at once: each byte of the cache file is read once, and the reading
// takes no more than the records written, the archive itself (the values
// read where they lie there) and a little (the look for an Ogawa archive
// first). (A window refilled at every record read three times that.)
TEST(Hdf5ServerTest, EachByteOfTheCacheFileIsReadOnce)
{
    const std::string fixture = abctest::fixture("anim_mesh.hdf5.abc");
    if (!abctest::exists(fixture))
        GTEST_SKIP() << "fixture missing: " << fixture;
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
    ztest::TempDir dir("abc_server_once");
    const std::string archive = copyOf(dir, "anim_mesh.hdf5.abc", "a.abc");
    std::string bytes;
    ASSERT_TRUE(ztest::readFile(archive, bytes));
    const uint64_t cached = zabc::AbcCoreFactory::hdf5CachedBytesForTesting();
    const uint64_t before = bytesReadHere();
    zabc::dump::DumpOptions everySample;
    const std::string seen =
        zabc::dump::dumpArchive(IFactory().getArchive(archive), "x", everySample).toString();
    const uint64_t read = bytesReadHere() - before;
    const uint64_t written = zabc::AbcCoreFactory::hdf5CachedBytesForTesting() - cached;
    EXPECT_NE(seen.find("\"samples\""), std::string::npos);
    EXPECT_GT(written, 0u);
    EXPECT_LE(read, written + bytes.size() + (32 << 10)) << written;
}

// An answer read ahead at the far end of a cache file the server grew for
// nothing, then a cache file that takes nothing more: only the records
// taken move to memory.
TEST(Hdf5ServerTest, MovingTheCacheFileToMemoryCopiesOnlyTheRecordsTaken)
{
    if (!abctest::exists(abctest::fixture("instancing.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: instancing.hdf5.abc";
    const std::string expected = dumpThroughFactory(abctest::fixture("instancing.hdf5.abc"), true);
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
    ztest::TempDir dir("abc_server_far");
    const std::string archive = copyOf(dir, "instancing.hdf5.abc", "a.abc");
    bool ok = false;
    const long growthKb = ztest::childPeakGrowthKb(
        [&] {
            // What earlier reads in this process cached is not this read's.
            const uint64_t cachedBefore = zabc::AbcCoreFactory::hdf5CachedBytesForTesting();
            std::string seen;
            withFault("far:asked:xfB", [&] { seen = dumpThroughFactory(archive, true); });
            for (size_t at; (at = seen.find(archive)) != std::string::npos;)
                seen.replace(at, archive.size(), abctest::fixture("instancing.hdf5.abc"));
            // The in-memory file's bytes, which its resident memory does not show.
            return seen == expected &&
                zabc::AbcCoreFactory::hdf5CachedBytesForTesting() < cachedBefore + (16u << 20);
        },
        &ok);
    ASSERT_GE(growthKb, 0) << "the reading process did not end normally";
    EXPECT_TRUE(ok);
}

// A server that dies while idle, with the next request already sent to
// it: the request runs again in the next server, and every archive reads
// whole.
TEST(Hdf5ServerTest, AServerThatDiesIdleWithARequestSentIsReplacedWithoutBlame)
{
    if (!abctest::exists(abctest::fixture("instancing.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: instancing.hdf5.abc";
    const std::string expected = dumpThroughFactory(abctest::fixture("instancing.hdf5.abc"), true);
    ztest::TempDir dir("abc_server_idle");
    const std::string archive = copyOf(dir, "instancing.hdf5.abc", "a.abc");
    const uint64_t servers = zabc::AbcCoreFactory::hdf5ServersStarted();
    std::string seen;
    withFault("idle:asked:xfB", [&] { seen = dumpThroughFactory(archive, true); });
    for (size_t at; (at = seen.find(archive)) != std::string::npos;)
        seen.replace(at, archive.size(), abctest::fixture("instancing.hdf5.abc"));
    EXPECT_EQ(seen, expected);
    EXPECT_GE(zabc::AbcCoreFactory::hdf5ServersStarted(), servers + 2);
}

// The first array property found under c, depth first.
zabc::Abc::IArrayProperty firstArray(const zabc::Abc::ICompoundProperty& c)
{
    for (size_t i = 0; i < c.getNumProperties(); ++i) {
        const zabc::AbcA::PropertyHeader& h = c.getPropertyHeader(i);
        if (h.isArray())
            return zabc::Abc::IArrayProperty(c, h.getName());
        if (h.isCompound()) {
            zabc::Abc::IArrayProperty p = firstArray(zabc::Abc::ICompoundProperty(c, h.getName()));
            if (p.valid())
                return p;
        }
    }
    return zabc::Abc::IArrayProperty();
}
zabc::Abc::IArrayProperty firstArray(const zabc::Abc::IObject& o)
{
    zabc::Abc::IArrayProperty p = firstArray(o.getProperties());
    for (size_t i = 0; i < o.getNumChildren() && !p.valid(); ++i)
        p = firstArray(o.getChild(i));
    return p;
}

// A key that claims a sample larger than the archive is damage.
TEST(Hdf5ServerTest, AKeyLargerThanTheArchiveIsRefused)
{
    if (!abctest::exists(abctest::fixture("instancing.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: instancing.hdf5.abc";
    ztest::TempDir dir("abc_server_key");
    const std::string archive = copyOf(dir, "instancing.hdf5.abc", "a.abc");
    withFault("key::", [&] {
        const zabc::Abc::IArchive a = IFactory().getArchive(archive);
        ASSERT_TRUE(a.valid()) << a.getErrorText();
        const zabc::Abc::IArrayProperty p = firstArray(a.getTop());
        ASSERT_TRUE(p.valid());
        zabc::AbcA::ArraySampleKey key;
        EXPECT_FALSE(p.getKey(key));
        EXPECT_NE(a.getErrorText().find("The HDF5 reader's record is damaged"), std::string::npos)
            << a.getErrorText();
    });
}

// Servers that send along more than the archive can account for, or keep
// dying: one that names bundles of answers (a compound's properties side
// by side) in every reply, one as long as the archive allows, 64 times, or
// one of a quarter as many entries as the archive has bytes, once; one
// that dies (SIGKILL) after every second reply, each new one opening the
// archive and answering one request more; and one that also names a
// bundle of a quarter as many entries in each life. What this process
// unpacks of them, and their ends, are counted for the archive over the
// whole run, whichever server sent them: it unpacks no more than a
// truthful server sends along about the archive (two answers for each
// sample it can store, at more than 8 bytes each, and a few thousand), and
// the archive ends, in a few servers, once its bundles would pass that or
// once eight of its servers have ended while it was read, with how the
// last one ended. (Bounded reply by reply, the first bundles cost this
// process about 28 s on a 581 KB archive whose walk takes 0.05; bounded
// server by server, one of each life's bundles was unpacked 2,005 times
// over in 300 s, and dying alone cost 132 s of a read that takes 0.55.)
TEST(Hdf5ServerTest, BundlesAndServerEndsAreCountedForTheArchiveOverTheWholeRun)
{
    if (!abctest::exists(abctest::fixture("anim_mesh.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: anim_mesh.hdf5.abc";
    struct Case {
        const char* kind;
        std::string reason;
        uint64_t servers;
    };
    const Case cases[] = {
        {"bundles::", kSentAlongTooMuch, 1},
        {"cap::", kSentAlongTooMuch, 1},
        {"lives::", "(its reader stopped with signal 9; 8 of its readers have ended while reading it)", 9},
        {"lives:bundle:", kSentAlongTooMuch, 2},
    };
    // The child starts a server of its own: none of this process may run.
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ztest::TempDir dir("abc_server_bundles");
        const std::string archive = copyOf(dir, "anim_mesh.hdf5.abc", "a.abc");
        const uint64_t archiveBytes = std::filesystem::file_size(archive);
        bool ok = false;
        const long growthKb = ztest::childPeakGrowthKb(
            [&] {
                ::alarm(120);
                std::string seen;
                uint64_t servers = 0, unpacked = 0;
                withFault(c.kind, [&] {
                    const uint64_t started = zabc::AbcCoreFactory::hdf5ServersStarted();
                    const uint64_t before = zabc::AbcCoreFactory::hdf5BundleEntriesUnpacked();
                    seen = dumpThroughFactory(archive, true);
                    servers = zabc::AbcCoreFactory::hdf5ServersStarted() - started;
                    unpacked = zabc::AbcCoreFactory::hdf5BundleEntriesUnpacked() - before;
                });
                std::printf("%llu entries unpacked from %llu servers\n%s\n",
                    static_cast<unsigned long long>(unpacked), static_cast<unsigned long long>(servers),
                    seen.substr(seen.size() - std::min<size_t>(seen.size(), 300)).c_str());
                std::fflush(stdout);
                return seen.find(c.reason) != std::string::npos && servers <= c.servers &&
                    unpacked <= archiveBytes / 4 + 4096;
            },
            &ok, 1L << 20);
        ASSERT_GE(growthKb, 0) << "the reading process did not end normally";
        EXPECT_TRUE(ok);
    }
}

// Servers that claim, below the archive's first object, children none of
// which is real: every object is answered with as many children as the
// archive has bytes over 8, or its first one with one child of a name of
// 1 MiB, and that child with as many children again. Each claim is
// bounded by the archive, yet what this process would make of them is
// not: 180 bytes for each child, and a full name that repeats its
// parent's, 1 MiB for each (a dump of this archive passed 5.7 GB). What
// it makes is counted as it is made, and the walk ends the archive, with
// the reason, in bounded memory and within a few requests, none made
// for the thousands of children still to walk. (The endless tree made a
// dump of a 581 KB archive take 76 MB and 35 s, 0.55 s truthful.)
TEST(Hdf5ServerTest, HeadersThatWouldMakeMoreThanTheArchiveCanEndItAsTheyAreMade)
{
    if (!abctest::exists(abctest::fixture("anim_mesh.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: anim_mesh.hdf5.abc";
    // The child starts a server of its own: none of this process may run.
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
    for (const char* kind : {"tree:asked:", "longname:asked:"}) {
        SCOPED_TRACE(kind);
        ztest::TempDir dir("abc_server_tree");
        const std::string archive = copyOf(dir, "anim_mesh.hdf5.abc", "a.abc");
        bool ok = false;
        const long growthKb = ztest::childPeakGrowthKb(
            [&] {
                ::alarm(120);
                std::string seen;
                static uint64_t requests;
                requests = 0;
                zabc::AbcCoreFactory::hdf5BeforeEachRequestForTesting([](pid_t) { ++requests; });
                withFault(kind, [&] { seen = dumpThroughFactory(archive, true); });
                std::printf("%llu requests\n", static_cast<unsigned long long>(requests));
                std::fflush(stdout);
                return seen.find(kClaimedTooMuch) != std::string::npos && requests <= 32;
            },
            &ok, 1L << 20);
        ASSERT_GE(growthKb, 0) << "the reading process did not end normally";
        EXPECT_TRUE(ok);
        if (!ztest::kSanitizer) {
            EXPECT_LT(growthKb, 32L << 10);
        }
    }
}

// A server killed from outside (a user, the OOM killer: SIGKILL, which
// libhdf5 never ends it with) while it answers a request, or reads ahead:
// nothing is blamed, the request runs again in a new server, and three
// such kills in a walk leave it as a clean one.
TEST(Hdf5ServerTest, AServerKilledFromOutsideIsReplacedAndTheRequestAskedAgain)
{
    if (!abctest::exists(abctest::fixture("anim_mesh.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: anim_mesh.hdf5.abc";
    const std::string expected = dumpThroughFactory(abctest::fixture("anim_mesh.hdf5.abc"), true);
    for (const char* how : {"asked", "ahead"}) {
        SCOPED_TRACE(how);
        ztest::TempDir dir("abc_server_sigkill");
        const std::string archive = copyOf(dir, "anim_mesh.hdf5.abc", "a.abc");
        const std::string kills = dir.file("kills");
        ASSERT_TRUE(ztest::writeFile(kills, "3\n"));
        const uint64_t servers = zabc::AbcCoreFactory::hdf5ServersStarted();
        std::string seen;
        withFault(
            std::string("sigkill:") + how + ":" + kills, [&] { seen = dumpThroughFactory(archive, true); });
        for (size_t at; (at = seen.find(archive)) != std::string::npos;)
            seen.replace(at, archive.size(), abctest::fixture("anim_mesh.hdf5.abc"));
        EXPECT_EQ(seen, expected);
        std::string left;
        EXPECT_TRUE(ztest::readFile(kills, left));
        EXPECT_EQ(left, "0\n");
        EXPECT_GE(zabc::AbcCoreFactory::hdf5ServersStarted(), servers + 4);
    }
}

// Archives read one after another, more than the descriptors a process
// may hold (here 64, the server's too): the server gives back the
// descriptor of each archive it closes (it keeps 64 open), is given it
// again when it is asked about that archive, and every archive reads
// whole. (Kept, the archives past the server's limit failed, with only
// "Could not open file".)
TEST(Hdf5ServerTest, ArchivesPastTheOpenFileLimitReadOneAfterAnother)
{
    if (!abctest::exists(abctest::fixture("cube_static.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: cube_static.hdf5.abc";
    const std::string expected = dumpThroughFactory(abctest::fixture("cube_static.hdf5.abc"));
    ztest::TempDir dir("abc_server_files");
    std::vector<std::string> archives;
    for (int i = 0; i < 80; ++i)
        archives.push_back(copyOf(dir, "cube_static.hdf5.abc", std::to_string(i) + ".abc"));
    // The child starts a server of its own: none of this process may run.
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
    bool ok = false;
    const long growthKb = ztest::childPeakGrowthKb(
        [&] {
            const rlimit files = {64, 64};
            if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
                return false;
            // The first archive again at the end, which the server closed.
            archives.push_back(archives.front());
            bool all = true;
            for (const std::string& a : archives) {
                std::string seen = dumpThroughFactory(a);
                for (size_t at; (at = seen.find(a)) != std::string::npos;)
                    seen.replace(at, a.size(), abctest::fixture("cube_static.hdf5.abc"));
                if (seen != expected)
                    std::printf("%s\n", seen.substr(0, 300).c_str());
                all = all && seen == expected;
            }
            return all;
        },
        &ok);
    ASSERT_GE(growthKb, 0) << "the reading process did not end normally";
    EXPECT_TRUE(ok);
}

// A server that may hold so few descriptors (here 10) that it has room
// for one archive's beside its own, with more archives open: an archive whose
// descriptor could not reach it says so, named, never only that it could
// not be opened; the others read whole.
TEST(Hdf5ServerTest, AServerOutOfDescriptorsSaysSo)
{
    if (!abctest::exists(abctest::fixture("cube_static.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: cube_static.hdf5.abc";
    // A sanitizer's runtime takes more descriptors than that to start.
    if (ztest::kSanitizer)
        GTEST_SKIP() << "a server of 10 descriptors cannot start under a sanitizer";
    const std::string expected = dumpThroughFactory(abctest::fixture("cube_static.hdf5.abc"));
    ztest::TempDir dir("abc_server_few_files");
    const StandIn standIn(
        script(dir, "server", "ulimit -n 10 && exec " + folderOf(ABCDUMP_EXE) + "/" + kServer), 0);
    std::vector<std::string> names;
    std::vector<zabc::Abc::IArchive> open;
    for (int i = 0; i < 4; ++i) {
        names.push_back(copyOf(dir, "cube_static.hdf5.abc", std::to_string(i) + ".abc"));
        open.push_back(IFactory().getArchive(names.back()));
    }
    int read = 0, refused = 0;
    for (size_t i = 0; i < open.size(); ++i) {
        SCOPED_TRACE(names[i]);
        if (!open[i].valid()) {
            EXPECT_EQ(open[i].getErrorText(),
                "Could not open file: " + names[i] +
                    " (too many open files: its reader holds as many as it may, 10)");
            ++refused;
            continue;
        }
        std::string seen = dumpThroughFactory(names[i]);
        for (size_t at; (at = seen.find(names[i])) != std::string::npos;)
            seen.replace(at, names[i].size(), abctest::fixture("cube_static.hdf5.abc"));
        EXPECT_EQ(seen, expected);
        ++read;
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

// A server's failure text comes from libhdf5 and the file: the user is
// shown it after the archive's name, with each control byte as '?' and
// each byte of no UTF-8 character as \xHH, and a text longer than a line
// by its two ends. (A text of 30,059 bytes reached standard error as one
// line.)
TEST(Hdf5ServerTest, AServersFailureTextIsShownPrintableAfterTheArchivesName)
{
    if (!abctest::exists(abctest::fixture("instancing.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: instancing.hdf5.abc";
    struct Case {
        const char* kind;
        std::string shown;
    };
    // The two ends of 511 bytes: a third for the head, the rest for the
    // tail, around "...".
    const Case cases[] = {
        {"text:asked:xfB", "??[2J\\xff\\xc3(bad?news\\xe2\\x82"},
        {"longtext:asked:xfB",
            "the head of why" + std::string(155, 'x') + "..." + std::string(323, 'x') + "the tail of why"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ztest::TempDir dir("abc_server_text");
        const std::string archive = copyOf(dir, "instancing.hdf5.abc", "a.abc");
        std::string seen;
        withFault(c.kind, [&] { seen = dumpThroughFactory(archive, true); });
        const std::string errors = seen.substr(seen.rfind("\nerrors: ")) + "\n";
        EXPECT_NE(errors.find("HDF5 archive \"" + archive + "\": " + c.shown + "\n"), std::string::npos)
            << errors;
        EXPECT_TRUE(std::all_of(errors.begin(), errors.end(), [](char c) {
            return c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        })) << errors;
    }
}

// Kills the server (SIGKILL, and waits until it has ended) before the
// first, third and fifth requests sent: after the look at it and before
// the request, where a second look started a new server and sent it a
// request about an archive it never opened.
int requestsSeen = 0;
int killsDone = 0;
void killBeforeTheFirstOddRequests(pid_t server)
{
    ++requestsSeen;
    if (killsDone == 3 || requestsSeen % 2 == 0)
        return;
    ++killsDone;
    ::kill(server, SIGKILL);
    while (processState(server) != 'Z')
        ::sched_yield();
}

// A server that ends between the look at it before a request and the
// request (here killed there three times, the first time before the
// archive's open): the request finds it ended, and runs again in a new
// server, which opens the archive first. The walk reads as a clean one.
// (A server that died there was found by a second look, which started a
// server and asked it about an archive it had not opened: the archive
// ended for the process, "its reader ended with status 0".)
TEST(Hdf5ServerTest, AServerThatEndsAfterTheLookIsFoundEndedByTheRequest)
{
    if (!abctest::exists(abctest::fixture("anim_mesh.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: anim_mesh.hdf5.abc";
    const std::string expected = dumpThroughFactory(abctest::fixture("anim_mesh.hdf5.abc"), true);
    ztest::TempDir dir("abc_server_look");
    const std::string archive = copyOf(dir, "anim_mesh.hdf5.abc", "a.abc");
    const uint64_t servers = zabc::AbcCoreFactory::hdf5ServersStarted();
    requestsSeen = killsDone = 0;
    zabc::AbcCoreFactory::hdf5BeforeEachRequestForTesting(killBeforeTheFirstOddRequests);
    std::string seen = dumpThroughFactory(archive, true);
    zabc::AbcCoreFactory::hdf5BeforeEachRequestForTesting(nullptr);
    for (size_t at; (at = seen.find(archive)) != std::string::npos;)
        seen.replace(at, archive.size(), abctest::fixture("anim_mesh.hdf5.abc"));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(killsDone, 3);
    EXPECT_GE(zabc::AbcCoreFactory::hdf5ServersStarted(), servers + 4);
}

// A server stopped (SIGSTOP) when its host is killed: it ends with the
// host, stopped as it is. (A stopped server sees no socket close: it
// outlived its host, holding the host's descriptors and cache file until
// it was continued.) The host is a child of a child that takes in its
// orphans (a subreaper), which waits for the server to end; without an
// end, its alarm ends it, and the server is killed here.
TEST(Hdf5ServerTest, AStoppedServerEndsWithItsHost)
{
    if (!abctest::exists(abctest::fixture("anim_mesh.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: anim_mesh.hdf5.abc";
    ztest::TempDir dir("abc_server_stopped");
    const std::string archive = copyOf(dir, "anim_mesh.hdf5.abc", "a.abc");
    // The host starts a server of its own: none of this process may run.
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
    int toTest[2];
    ASSERT_EQ(::pipe(toTest), 0);
    const pid_t reaper = ::fork();
    ASSERT_GE(reaper, 0);
    if (reaper == 0) {
        ::alarm(60);
        ::close(toTest[0]);
        int toReaper[2];
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || ::pipe(toReaper) != 0)
            _exit(2);
        const pid_t host = ::fork();
        if (host == 0) {
            ::alarm(60);
            ::close(toTest[1]);
            const zabc::Abc::IArchive a = IFactory().getArchive(archive);
            const pid_t server = zabc::AbcCoreFactory::hdf5ServerPidForTesting();
            if (::write(toReaper[1], &server, sizeof server) != sizeof server)
                _exit(2);
            for (;;)
                ::pause();
        }
        pid_t server = -1;
        if (host < 0 || ::read(toReaper[0], &server, sizeof server) != sizeof server || server <= 0 ||
            ::write(toTest[1], &server, sizeof server) != sizeof server)
            _exit(2);
        ::kill(server, SIGSTOP);
        while (processState(server) != 'T')
            ::sched_yield();
        ::kill(host, SIGKILL);
        int status = 0;
        if (::waitpid(host, &status, 0) != host)
            _exit(2);
        // Once the host has ended, its orphans are this process's.
        const bool ended = ::waitpid(server, &status, 0) == server && WIFSIGNALED(status);
        _exit(ended ? 0 : 1);
    }
    ::close(toTest[1]);
    pid_t server = -1;
    const bool told = ::read(toTest[0], &server, sizeof server) == sizeof server;
    ::close(toTest[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(reaper, &status, 0), reaper);
    const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(told && ended) << "status " << status;
    if (told && !ended)
        ::kill(server, SIGKILL);
}

// A server started by a thread of the host that has ended since (a
// worker of a pool): it runs on, and the host's next reads use it. (It
// ends with the thread that started it, which here lives as long as it.)
TEST(Hdf5ServerTest, AServerStartedByAThreadThatEndedRunsOn)
{
    if (!abctest::exists(abctest::fixture("anim_mesh.hdf5.abc")))
        GTEST_SKIP() << "fixture missing: anim_mesh.hdf5.abc";
    const std::string expected = dumpThroughFactory(abctest::fixture("anim_mesh.hdf5.abc"));
    ztest::TempDir dir("abc_server_thread");
    // A copy of the fixture as name, dumped, named as the fixture.
    const auto dumpOfCopy = [&](const char* name) {
        const std::string archive = copyOf(dir, "anim_mesh.hdf5.abc", name);
        std::string seen = dumpThroughFactory(archive);
        for (size_t at; (at = seen.find(archive)) != std::string::npos;)
            seen.replace(at, archive.size(), abctest::fixture("anim_mesh.hdf5.abc"));
        return seen;
    };
    // No server runs: the thread starts one.
    zabc::AbcCoreFactory::hdf5UseServerForTesting("", 0);
    std::string first;
    std::thread([&] { first = dumpOfCopy("a.abc"); }).join();
    EXPECT_EQ(first, expected);
    const pid_t server = zabc::AbcCoreFactory::hdf5ServerPidForTesting();
    const uint64_t servers = zabc::AbcCoreFactory::hdf5ServersStarted();
    ASSERT_GT(server, 0);
    for (const char* name : {"b.abc", "c.abc"})
        EXPECT_EQ(dumpOfCopy(name), expected);
    EXPECT_EQ(zabc::AbcCoreFactory::hdf5ServersStarted(), servers);
    EXPECT_EQ(zabc::AbcCoreFactory::hdf5ServerPidForTesting(), server);
}

} // namespace

// What the server sends along with an answer is what the reader reads
// next: a sibling's sample goes once (a schema's constant properties went
// again with each sample of the changing ones), and only of the kinds of
// property (scalar, array) the reader reads samples of (one that reads
// only arrays was sent every scalar's samples). Each answer sent along is
// taken: the answers the readers keep are those they asked for and every
// one the server sent along (counted by the tests' server). (Nothing is
// read ahead here, so that what is sent is what the requests made bring,
// whatever the scheduling.)
TEST(Hdf5ServerTest, EveryAnswerSentAlongIsTaken)
{
    struct Case {
        const char* what;
        std::function<void(const zabc::Abc::IArchive&)> read;
    };
    const Case cases[] = {
        {"every sample",
            [](const zabc::Abc::IArchive& a) {
                zabc::dump::DumpOptions everySample;
                EXPECT_NE(zabc::dump::dumpArchive(a, "x", everySample).toString().find("\"samples\""),
                    std::string::npos);
            }},
        {"arrays only",
            [](const zabc::Abc::IArchive& a) {
                std::string seen;
                readArrays(a.getTop(), false, seen);
                EXPECT_FALSE(seen.empty());
            }},
    };
    uint64_t sentAll = 0;
    ztest::TempDir counts("abc_server_along_counts");
    const std::string countFile = counts.file("counts");
    const auto readAll = [&](const char* name) {
        if (!abctest::exists(abctest::fixture(name))) {
            std::printf("skipped, fixture missing: %s\n", name);
            return;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ", " + c.what);
            // A copy of its own each time: an archive read before is not
            // asked about again.
            ztest::TempDir dir("abc_server_along");
            const zabc::Abc::IArchive a = IFactory().getArchive(copyOf(dir, name, "a.abc"));
            ASSERT_TRUE(a.valid()) << a.getErrorText();
            const Counted before = counted(countFile);
            const uint64_t keptBefore = zabc::AbcCoreFactory::hdf5AnswersKept();
            c.read(a);
            const Counted after = counted(countFile);
            const uint64_t kept = zabc::AbcCoreFactory::hdf5AnswersKept() - keptBefore;
            EXPECT_EQ(a.getNumErrors(), 0u) << a.getErrorText();
            const uint64_t sent = after.along - before.along;
            sentAll += sent;
            EXPECT_EQ(kept, after.kept - before.kept + sent);
        }
    };
    withFault("count:asked:" + countFile, [&] {
        for (const char* name :
            {"anim_mesh.hdf5.abc", "curves.hdf5.abc", "props_mesh.hdf5.abc", "subd.hdf5.abc"})
            readAll(name);
    });
    if (sentAll == 0)
        GTEST_SKIP() << "no fixture sent anything along";
}
