// A class of damage that killed the reading process when libhdf5 ran in it:
// an attribute message whose datatype or dataspace size (two bytes each)
// claims 32768 or 65535 bytes makes libhdf5 copy past the message, and
// whether that crashes depends on the heap around it. Every such field of
// every attribute message of a few fixtures, set to both values, read
// through the factory in this process: the server may die, this process
// must not, and every read ends.
#include "abc/alembic.h"
#include "tests/abc/abc_fixture.h"
#include "tests/common/files.h"
#include "tests/common/sanitizers.h"
#include "tests/common/temp_dir.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint16_t u16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(
        static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// A name of nameBytes bytes at at: printable, ending in its one NUL.
bool isName(const std::string& b, size_t at, size_t nameBytes)
{
    if (nameBytes < 2 || at + nameBytes > b.size() || b[at + nameBytes - 1] != '\0')
        return false;
    for (size_t i = at; i + 1 < at + nameBytes; ++i)
        if (b[i] < 0x20 || b[i] > 0x7e)
            return false;
    return true;
}

// The offsets of the datatype size field of every attribute message body in
// the file (the dataspace size follows it): version 1 bodies (name padded to
// eight bytes after an eight-byte head), version 2 (unpadded) and version 3
// (a character set byte before the name), each found by its head and the
// name it must carry.
std::vector<size_t> attributeSizeFields(const std::string& b)
{
    std::vector<size_t> out;
    for (size_t i = 0; i + 16 < b.size(); ++i) {
        const unsigned version = static_cast<unsigned char>(b[i]);
        const unsigned flags = static_cast<unsigned char>(b[i + 1]);
        if (version < 1 || version > 3 || (version == 1 && flags != 0) || flags > 3)
            continue;
        const size_t nameBytes = u16(b, i + 2);
        const size_t typeBytes = u16(b, i + 4);
        const size_t spaceBytes = u16(b, i + 6);
        if (typeBytes < 8 || typeBytes > 256 || spaceBytes < 8 || spaceBytes > 256)
            continue;
        const size_t name = i + (version == 3 ? 9 : 8);
        if (version == 3 && static_cast<unsigned char>(b[i + 8]) > 1)
            continue;
        if (isName(b, name, nameBytes))
            out.push_back(i + 4);
    }
    return out;
}

TEST(Hdf5AttributeSizeTest, TheShippedReproducerIsOneOfTheClass)
{
    std::string bytes;
    if (!ztest::readFile(abctest::fixture("empty_mesh.hdf5.abc"), bytes))
        GTEST_SKIP() << "fixture missing: empty_mesh.hdf5.abc";
    const std::vector<size_t> fields = attributeSizeFields(bytes);
    EXPECT_NE(std::find(fields.begin(), fields.end(), 1084u), fields.end());
}

// The servers this test starts die on purpose, hundreds of times. Under a
// sanitizer each death is reported with its stack symbolized, which took
// three quarters of the test's time for reports nobody reads: the servers
// it starts (environ is passed on) report unsymbolized. This process keeps
// the options it started with.
void skipSymbolizingServerCrashes()
{
    const char* name = ztest::kAddressSanitizer ? "ASAN_OPTIONS"
        : ztest::kThreadSanitizer               ? "TSAN_OPTIONS"
                                                : nullptr;
    if (!name)
        return;
    const char* was = std::getenv(name);
    std::string options = was && *was ? std::string(was) + ":" : std::string();
    ::setenv(name, (options + "symbolize=0").c_str(), 1);
}

TEST(Hdf5AttributeSizeTest, NoSizeOfAnyAttributeEndsThisProcess)
{
    skipSymbolizingServerCrashes();
    size_t mutants = 0;
    for (const char* name : {"empty_mesh.hdf5.abc", "cube_static.hdf5.abc", "points.hdf5.abc"}) {
        SCOPED_TRACE(name);
        std::string bytes;
        if (!ztest::readFile(abctest::fixture(name), bytes))
            GTEST_SKIP() << "fixture missing: " << name;
        const std::vector<size_t> fields = attributeSizeFields(bytes);
        EXPECT_GT(fields.size(), 10u);
        ztest::TempDir dir("abc_attr_size");
        for (size_t at : fields) {
            for (size_t field : {at, at + 2}) {
                for (uint16_t value : {uint16_t(32768), uint16_t(65535)}) {
                    std::string mutant = bytes;
                    mutant[field] = static_cast<char>(value & 0xff);
                    mutant[field + 1] = static_cast<char>(value >> 8);
                    const std::string path = dir.file(std::to_string(mutants++) + ".abc");
                    ASSERT_TRUE(ztest::writeFile(path, mutant));
                    const zabc::Abc::IArchive a = zabc::AbcCoreFactory::IFactory().getArchive(path);
                    if (a.valid()) {
                        zabc::dump::DumpOptions options;
                        options.maxSamples = 4;
                        (void)zabc::dump::dumpArchive(a, "x", options).toString();
                    }
                }
            }
        }
    }
    EXPECT_GT(mutants, 100u);
}

} // namespace
