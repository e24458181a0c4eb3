// The HDF5 readers' companion library: looked for beside the binary that
// reads, loaded only for an archive that is not Ogawa's, and the only one of
// our binaries that needs libhdf5.
#include "tests/abc/abc_fixture.h"

#include "tests/common/run_program.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

const char kCompanion[] = "libzabc_hdf5.so";
const char kChecker[] = "zabc_hdf5_check";

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

// A copy of abcdump in a folder of its own, with or without a file named
// like the companion beside it; the HDF5 checker beside it where asked.
std::string placeAbcdump(const ztest::TempDir& dir, bool withChecker)
{
    const std::string exe = dir.file("abcdump");
    std::filesystem::copy_file(ABCDUMP_EXE, exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    if (withChecker)
        std::filesystem::copy_file(folderOf(ABCDUMP_EXE) + "/" + kChecker, dir.file(kChecker));
    return exe;
}

TEST(Hdf5CompanionTest, AbcdumpLoadsItFromItsOwnFolderOnlyForHdf5Archives)
{
    enum Beside { kNone, kCompanionCopy, kEmptyFile, kCompanionWithoutChecker };
    struct Case {
        const char* file;
        Beside beside;
        int exitCode;
        const char* core; // in the dump; null: nothing dumped
        const char* dlerror; // after "<folder>/libzabc_hdf5.so: "; null: stderr empty
    };
    const Case cases[] = {
        {"cube_static.hdf5.abc", kNone, 1, nullptr,
            "cannot open shared object file: No such file or directory"},
        {"cube_static.hdf5.abc", kEmptyFile, 1, nullptr, "file too short"},
        {"cube_static.ogawa.abc", kNone, 0, "Ogawa", nullptr},
        {"cube_static.hdf5.abc", kCompanionCopy, 0, "HDF5", nullptr},
        // An HDF5 archive is opened only after the checker read it.
        {"cube_static.hdf5.abc", kCompanionWithoutChecker, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" beside: ") + std::to_string(c.beside));
        const std::string archive = abctest::fixture(c.file);
        if (!abctest::exists(archive))
            GTEST_SKIP() << "fixture missing: " << archive;
        ztest::TempDir dir("abc_companion");
        const std::string exe = placeAbcdump(dir, c.beside != kCompanionWithoutChecker);
        if (c.beside == kCompanionCopy || c.beside == kCompanionWithoutChecker)
            std::filesystem::copy_file(folderOf(ABCDUMP_EXE) + "/" + kCompanion, dir.file(kCompanion));
        if (c.beside == kEmptyFile)
            std::ofstream(dir.file(kCompanion)).flush();

        const ztest::ProgramRun r = ztest::runProgram(exe, {archive});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.core) {
            EXPECT_NE(r.out.find(std::string("\"core\": \"") + c.core + "\""), std::string::npos) << r.out;
            // The same dump as the build's own abcdump gives.
            EXPECT_EQ(r.out, ztest::runProgram(ABCDUMP_EXE, {archive}).out);
        } else {
            EXPECT_EQ(r.out, "");
        }
        if (c.dlerror) {
            EXPECT_EQ(r.err,
                std::string("abcdump: HDF5 archives need libzabc_hdf5.so, which could not be loaded: ") +
                    dir.file(kCompanion) + ": " + c.dlerror + "\n");
        } else if (c.beside == kCompanionWithoutChecker) {
            EXPECT_EQ(r.err,
                "abcdump: HDF5 archives need " + dir.file(kChecker) +
                    ", which could not be run: No such file or directory\n");
        } else {
            EXPECT_EQ(r.err, "");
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

bool namesAny(const std::string& text, const std::vector<std::string>& parts)
{
    for (const std::string& p : parts)
        if (text.find(p) != std::string::npos)
            return true;
    return false;
}

// Only the companion brings libhdf5, and with it Debian's libcurl, TLS and
// Kerberos libraries, into a process: neither the plug-in module nor abcdump
// names it, directly or through what they load.
TEST(Hdf5CompanionTest, OnlyTheCompanionNeedsLibhdf5)
{
    const std::vector<std::string> hdf5Chain = {"libhdf5", "libcurl", "libssl", "libgssapi", "libkrb5"};
    struct Case {
        std::string binary;
        bool needsHdf5;
    };
    const Case cases[] = {
        {ZARN_PLUGIN_MODULE, false},
        {ABCDUMP_EXE, false},
        {folderOf(ABCDUMP_EXE) + "/" + kCompanion, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binary);
        const std::vector<std::string> needed = neededLibraries(c.binary);
        EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
        bool hdf5 = false;
        for (const std::string& lib : needed)
            hdf5 = hdf5 || lib.rfind("libhdf5", 0) == 0;
        EXPECT_EQ(hdf5, c.needsHdf5);
        if (!c.needsHdf5) {
            const ztest::ProgramRun ldd = ztest::runProgram("ldd", {c.binary});
            ASSERT_EQ(ldd.exitCode, 0) << ldd.err;
            EXPECT_FALSE(namesAny(ldd.out, hdf5Chain)) << ldd.out;
        }
    }
}

} // namespace
