// Damaged archives: the reference's bad_* copies and byte patches of valid
// fixtures. Each must give an invalid archive, object, property or sample,
// with the reason kept in the archive's error text, and never crash.
#include "abc/alembic.h"
#include "abc/core_ogawa/archive_reader.h"
#include "abc/util/error.h"
#include "tests/abc/abc_fixture.h"
#include "tests/abc/ogawa_writer.h"
#include "tests/common/child_peak.h"
#include "tests/common/files.h"
#include "tests/common/json_reader.h"
#include "tests/common/temp_dir.h"
#include "tools/abcdump/archive_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

using namespace zabc::AbcGeom;
using zabc::AbcCoreFactory::IFactory;

namespace {

using abctest::exists;
using abctest::fixture;
using abctest::InstanceTree;
using abctest::OgawaWriter;

// Reads the whole fixture into a byte vector, so the patch tests can edit it in memory and reopen
// it from the buffer.
std::vector<unsigned char> loadBytes(const std::string& path)
{
    const std::string s = ztest::readTextFile(path);
    return std::vector<unsigned char>(s.begin(), s.end());
}

// Offset of the only occurrence of pattern; fails the test when not unique.
size_t findUnique(const std::vector<unsigned char>& buf, const std::vector<unsigned char>& pattern)
{
    // Tries every offset where the pattern fits. With several matches it returns the last, and
    // with none it returns npos. The EXPECT only records a failure and does not stop the test. A
    // pattern longer than the buffer never enters the loop: the count stays 0 and npos comes back.
    size_t found = std::string::npos;
    int count = 0;
    for (size_t i = 0; i + pattern.size() <= buf.size(); ++i)
        if (std::memcmp(buf.data() + i, pattern.data(), pattern.size()) == 0) {
            found = i;
            ++count;
        }
    EXPECT_EQ(count, 1) << "pattern should occur once";
    return found;
}

// Puts each double's in-memory representation back to back. For example, doubles({0.1, 0.35})
// gives 16 bytes, which the tests search for among the stored values of a fixture.
std::vector<unsigned char> doubles(std::initializer_list<double> values)
{
    std::vector<unsigned char> out;
    for (double d : values) {
        unsigned char b[8];
        std::memcpy(b, &d, 8);
        out.insert(out.end(), b, b + 8);
    }
    return out;
}

// Starts at index 1 to skip the leading slash, then opens one child name per segment. For "/a/b":
// pos 1 finds '/' at 2 and opens "a". pos 3 finds no '/', so the segment ends at 4 and opens "b".
// pos 5 ends the loop. Passing "/" returns the top itself.
IObject childPath(const IArchive& archive, const std::string& path)
{
    IObject o = archive.getTop();
    size_t pos = 1;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        o = IObject(o, path.substr(pos, end - pos));
        pos = end + 1;
    }
    return o;
}

// Skips the whole test as soon as one path is missing, even from inside a loop. It expands to a
// bare if, so it must be used as a single statement.
#define REQUIRE_FIXTURE(path)                                                                                \
    if (!exists(path))                                                                                       \
    GTEST_SKIP() << "fixture missing: " << (path)

// One archive that must fail to open: the fixture file name and a substring its error text has to
// contain.
struct OpenFailure {
    const char* file;
    const char* errorPart;
};

// Every header-level fault must stop the archive from opening at all, unlike the later cases,
// which damage only one object or property.
TEST(MalformedTest, DamagedHeadersGiveAnInvalidArchive)
{
    const OpenFailure cases[] = {
        {"bad_truncated_half.ogawa.abc", "read failed"},
        {"bad_truncated_tail.ogawa.abc", "more children than the file can hold"},
        {"bad_magic.ogawa.abc", "Not an Alembic archive"},
        {"bad_not_frozen.ogawa.abc", "not cleanly closed"},
        {"bad_version.ogawa.abc", "Could not open as Ogawa file"},
        {"bad_root_offset.ogawa.abc", "read failed"},
        {"bad_child_offset.ogawa.abc", "read failed"},
        {"bad_truncated.hdf5.abc",
            "bad_truncated.hdf5.abc (the file is truncated: it holds 8300 bytes of the 16600 its superblock "
            "says it has)"},
    };
    // REQUIRE_FIXTURE inside this loop skips the remaining cases too once any one file is absent.
    for (const OpenFailure& c : cases) {
        const std::string path = fixture(c.file);
        REQUIRE_FIXTURE(path);
        // Seeded with kOgawa, so finding kUnknown afterwards shows the factory overwrote it for an
        // archive it could not read.
        IFactory::CoreType core = IFactory::kOgawa;
        const IArchive a = IFactory().getArchive(path, core);
        EXPECT_FALSE(a.valid()) << c.file;
        EXPECT_EQ(core, IFactory::kUnknown) << c.file << ": only a readable archive names its container";
        EXPECT_FALSE(a.getTop().valid()) << c.file;
        EXPECT_NE(a.getErrorText().find(c.errorPart), std::string::npos)
            << c.file << ": " << a.getErrorText();
    }
}

TEST(MalformedTest, Hdf5ArchivesOpenAsHdf5WithoutHashes)
{
    // One whole HDF5 archive and one HDF5 part file, both of which must open and name their core.
    for (const char* f : {"cube_static.hdf5.abc", "parts/hdf5/poly_basic.abc"}) {
        const std::string path = fixture(f);
        REQUIRE_FIXTURE(path);
        // Seeded with kOgawa so that reading kHDF5 afterwards proves the factory chose it.
        IFactory::CoreType core = IFactory::kOgawa;
        const IArchive a = IFactory().getArchive(path, core);
        EXPECT_EQ(core, IFactory::kHDF5) << f;
        ASSERT_TRUE(a.valid()) << f << ": " << a.getErrorText();
        EXPECT_EQ(a.getCoreName(), "HDF5");
        const IObject child = a.getTop().getChild(0);
        ASSERT_TRUE(child.valid()) << f;
        // The HDF5 core keeps no hashes, so both lookups report false. The next check shows that
        // asking for them records no error.
        zabc::Util::Digest d;
        EXPECT_FALSE(child.getPropertiesHash(d)) << f;
        EXPECT_FALSE(child.getChildrenHash(d)) << f;
        EXPECT_EQ(a.getNumErrors(), 0u) << a.getErrorText();
    }
    // A file that does not exist also leaves the core type at kUnknown and gives a non-empty error
    // text.
    IFactory::CoreType core = IFactory::kOgawa;
    const IArchive none = IFactory().getArchive(fixture("no_such_file.abc"), core);
    EXPECT_EQ(core, IFactory::kUnknown);
    EXPECT_FALSE(none.valid());
    EXPECT_FALSE(none.getErrorText().empty());
}

TEST(MalformedTest, FlippedFaceSetGroupInvalidatesOnlyThatFaceSet)
{
    // The archive, the mesh and the other two face sets stay readable. Only the face set whose
    // group was damaged is refused, and the refusal is still logged.
    const std::string path = fixture("bad_middle_flip.ogawa.abc");
    REQUIRE_FIXTURE(path);
    const IArchive a(path);
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    const IPolyMesh mesh(childPath(a, "/root_xf/child_xf/cubeShape"), kWrapExisting);
    ASSERT_TRUE(mesh.valid());
    EXPECT_FALSE(mesh.getSchema().getFaceSet("bottom").valid());
    EXPECT_TRUE(mesh.getSchema().getFaceSet("top").valid());
    EXPECT_TRUE(mesh.getSchema().getFaceSet("sides").valid());
    EXPECT_FALSE(a.getErrorText().empty());
}

// The positions sample is dropped while the face counts of the same sample still read (6 faces of
// the cube), so one bad block does not cost the whole sample.
TEST(MalformedTest, OversizedDataBlockGivesANullSample)
{
    const std::string path = fixture("bad_data_size.ogawa.abc");
    REQUIRE_FIXTURE(path);
    const IArchive a(path);
    ASSERT_TRUE(a.valid());
    const IPolyMesh mesh(childPath(a, "/root_xf/child_xf/cubeShape"), kWrapExisting);
    ASSERT_TRUE(mesh.valid());
    IPolyMeshSchema::Sample s;
    mesh.getSchema().get(s);
    EXPECT_FALSE(s.getPositions());
    ASSERT_TRUE(s.getFaceCounts());
    EXPECT_EQ(s.getFaceCounts()->size(), 6u);
    EXPECT_NE(a.getErrorText().find("illegal size"), std::string::npos) << a.getErrorText();
}

// matches() looks only at the header's schema name, so it still accepts the object. Wrapping it
// reads the properties, meets the bad POD code and fails, while the parent xform is untouched.
TEST(MalformedTest, UnknownPodCodeInvalidatesTheSchema)
{
    const std::string path = fixture("bad_pod_type.ogawa.abc");
    REQUIRE_FIXTURE(path);
    const IArchive a(path);
    ASSERT_TRUE(a.valid());
    const IObject cube = childPath(a, "/root_xf/child_xf/cubeShape");
    ASSERT_TRUE(cube.valid());
    EXPECT_TRUE(IPolyMesh::matches(cube.getHeader()));
    EXPECT_FALSE(IPolyMesh(cube, kWrapExisting).valid());
    EXPECT_NE(a.getErrorText().find("Read invalid POD type: 15"), std::string::npos) << a.getErrorText();
    EXPECT_TRUE(IXform(childPath(a, "/root_xf"), kWrapExisting).valid());
}

// The child "quad" of /grp leads back to one of its ancestors and is refused. Its sibling tri_pent
// opens normally.
TEST(MalformedTest, GroupCycleGivesAnInvalidChild)
{
    const std::string path = fixture("parts/cycle.abc");
    REQUIRE_FIXTURE(path);
    const IArchive a(path);
    ASSERT_TRUE(a.valid());
    const IObject grp = childPath(a, "/grp");
    ASSERT_TRUE(grp.valid());
    EXPECT_FALSE(IObject(grp, "quad").valid());
    EXPECT_NE(a.getErrorText().find("ancestors"), std::string::npos) << a.getErrorText();
    EXPECT_TRUE(IPolyMesh(IObject(grp, "tri_pent"), kWrapExisting).valid());
}

// Dumps each damaged archive in full. More than one object in the dump shows the walk went past
// the damaged part instead of stopping at the top.
TEST(MalformedTest, EveryDamagedArchiveDumpsWithoutCrashing)
{
    for (const char* f : {"bad_middle_flip.ogawa.abc", "bad_data_size.ogawa.abc", "bad_pod_type.ogawa.abc",
             "parts/cycle.abc"}) {
        const std::string path = fixture(f);
        REQUIRE_FIXTURE(path);
        const IArchive a(path);
        ASSERT_TRUE(a.valid()) << f;
        const zabc::dump::JsonValue d = zabc::dump::dumpArchive(a, f);
        EXPECT_GT(d["objects"].size(), 1u) << f;
    }
}

// ---------------------------------------------------------------- patches

class PatchTest : public ::testing::Test {
protected:
    // Returns false for a missing fixture so that each test can skip itself. Otherwise it replaces
    // bytes with the file's contents.
    bool load(const char* rel)
    {
        const std::string path = fixture(rel);
        if (!exists(path))
            return false;
        bytes = loadBytes(path);
        return true;
    }
    // Opens a new archive on the current bytes, so every reopen sees the patches made so far.
    IArchive reopen() const { return IArchive::fromBuffer(bytes.data(), bytes.size()); }
    // Writes v little-endian: 0x0102 at offset n puts 0x02 at n and 0x01 at n+1, followed by six
    // zeros.
    void putU64(size_t at, uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    // Reads back in the order putU64 writes. It runs from the highest byte down, shifting left
    // each time, so getU64 after putU64 returns the same value.
    uint64_t getU64(size_t at) const
    {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | bytes[at + i];
        return v;
    }
    std::vector<unsigned char> bytes;
};

// Property header info words of P in cube_static.ogawa.abc (offset 2370).
struct InfoPatch {
    // A label for the case, the 32-bit word written over the header, and the substring its refusal
    // must leave in the error text.
    const char* what;
    uint32_t info;
    const char* errorPart;
};

TEST_F(PatchTest, DamagedPropertyHeadersInvalidateTheCompound)
{
    if (!load("cube_static.ogawa.abc"))
        GTEST_SKIP() << "fixture missing";
    // Fixed offset in this fixture. Checking the first byte guards against a rebuilt fixture whose
    // layout moved.
    const size_t at = 2370;
    ASSERT_EQ(bytes[at], 0xa2);
    const InfoPatch cases[] = {
        {"extent 0", 0x004008a2, "extent 0"},
        {"metadata index out of range", 0x0fe038a2, "Metadata index out of range"},
        {"time sampling index out of range", 0x004039a2, "Time sampling index out of range"},
        {"size hint 3", 0x004038ae, "size hint"},
    };
    // Each case starts again from the untouched bytes. Without this the patches would pile up, and
    // a later case would fail for an earlier case's reason.
    const std::vector<unsigned char> original = bytes;
    for (const InfoPatch& c : cases) {
        bytes = original;
        // Writes the info word little-endian over the four bytes at the offset.
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(c.info >> (8 * i));
        const IArchive a = reopen();
        ASSERT_TRUE(a.valid()) << c.what;
        const IObject cube = childPath(a, "/root_xf/child_xf/cubeShape");
        EXPECT_FALSE(IPolyMesh(cube, kWrapExisting).valid()) << c.what;
        EXPECT_NE(a.getErrorText().find(c.errorPart), std::string::npos)
            << c.what << ": " << a.getErrorText();
    }
}

TEST_F(PatchTest, GroupWithMoreChildrenThanTheFileHoldsIsRefused)
{
    if (!load("cube_static.ogawa.abc"))
        GTEST_SKIP() << "fixture missing";
    // The word at offset 8 is taken as the position of the root group, and that group's first
    // word, its child count, is set to 2^50. No file this size can hold that many 8-byte child
    // entries, so the open is refused.
    putU64(getU64(8), uint64_t(1) << 50);
    const IArchive a = reopen();
    EXPECT_FALSE(a.valid());
    EXPECT_NE(a.getErrorText().find("more children"), std::string::npos) << a.getErrorText();
}

TEST_F(PatchTest, NonIncreasingTimesInvalidateOnlyThatSampling)
{
    if (!load("time_sampling.ogawa.abc"))
        GTEST_SKIP() << "fixture missing";
    // Finds the stored times 0.1, 0.35 and overwrites the second one (8 bytes on) with 0.05. The
    // sampling then reads 0.1, 0.05 and no longer increases.
    const size_t at = findUnique(bytes, doubles({0.1, 0.35}));
    const std::vector<unsigned char> earlier = doubles({0.05});
    std::copy(earlier.begin(), earlier.end(), bytes.begin() + static_cast<long>(at + 8));
    const IArchive a = reopen();
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    // Only sampling 2 is dropped: sampling 1 and the xform that uses it stay readable, while the
    // points that use sampling 2 do not.
    EXPECT_FALSE(a.getTimeSampling(2));
    EXPECT_TRUE(a.getTimeSampling(1));
    EXPECT_FALSE(IPoints(childPath(a, "/acyclic_pts"), kWrapExisting).valid());
    EXPECT_TRUE(IXform(childPath(a, "/cyclic_xf"), kWrapExisting).valid());
    EXPECT_NE(a.getErrorText().find("Time sampling 2 is not valid"), std::string::npos) << a.getErrorText();
}

TEST_F(PatchTest, UnterminatedStringInvalidatesTheInstance)
{
    if (!load("instancing.ogawa.abc"))
        GTEST_SKIP() << "fixture missing";
    // The trailing NUL in the pattern makes the match land on the stored, terminated instance
    // source. Turning that NUL into 'x' leaves the string without its end.
    const std::string src = "/xfA/shape";
    std::vector<unsigned char> pattern(src.begin(), src.end());
    pattern.push_back(0);
    const size_t at = findUnique(bytes, pattern);
    bytes[at + src.size()] = 'x';
    const IArchive a = reopen();
    ASSERT_TRUE(a.valid());
    // The instance /xfB/shape, whose source string is damaged, is refused, while its source
    // /xfA/shape still opens as a mesh.
    EXPECT_FALSE(childPath(a, "/xfB/shape").valid());
    EXPECT_TRUE(IPolyMesh(childPath(a, "/xfA/shape"), kWrapExisting).valid());
    EXPECT_NE(a.getErrorText().find("Unterminated string"), std::string::npos) << a.getErrorText();
}

TEST_F(PatchTest, ScalarPayloadOfTheWrongSizeIsNotRead)
{
    if (!load("cube_static.ogawa.abc"))
        GTEST_SKIP() << "fixture missing";
    // The cube's bounds sample: size 64, a 16-byte key, six doubles.
    const size_t values = findUnique(bytes, doubles({-1, -1, -1, 1, 1, 1}));
    // Counting back from the values, 24 bytes are the 8-byte size word followed by the 16-byte
    // key. The size is 64 = 16 + 6 × 8, and patching it to 56 leaves 40 bytes where a Box3d needs
    // 48.
    ASSERT_EQ(getU64(values - 24), 64u);
    putU64(values - 24, 56);
    const IArchive a = reopen();
    ASSERT_TRUE(a.valid());
    const IPolyMesh mesh(childPath(a, "/root_xf/child_xf/cubeShape"), kWrapExisting);
    ASSERT_TRUE(mesh.valid());
    // Zero-initialized, so a failed get cannot be mistaken for garbage bounds.
    Box3d box {};
    EXPECT_FALSE(mesh.getSchema().getSelfBoundsProperty().get(box));
    EXPECT_NE(a.getErrorText().find("wrong size"), std::string::npos) << a.getErrorText();
}

TEST_F(PatchTest, DimensionsDisagreeingWithTheDataGiveANullSample)
{
    if (!load("props_mesh.ogawa.abc"))
        GTEST_SKIP() << "fixture missing";
    // The dimensions block [3] of the string array "tags".
    const size_t at = findUnique(bytes, {8, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0});
    // The pattern is an 8-byte size of 8 followed by the dimension 3. Offset 8 is the low byte of
    // that dimension, so the block now claims 4 strings where 3 are stored.
    bytes[at + 8] = 4;
    const IArchive a = reopen();
    ASSERT_TRUE(a.valid());
    const IPolyMesh mesh(childPath(a, "/props_xf/propsMesh"), kWrapExisting);
    ASSERT_TRUE(mesh.valid());
    const IStringArrayProperty tags(mesh.getSchema().getUserProperties(), "tags");
    // The property header is untouched, so the property opens, and only reading its value fails.
    ASSERT_TRUE(tags.valid());
    EXPECT_FALSE(tags.getValue());
    EXPECT_NE(a.getErrorText().find("disagree"), std::string::npos) << a.getErrorText();
}

TEST_F(PatchTest, RepeatedPropertyNameInvalidatesTheCompound)
{
    if (!load("props_mesh.ogawa.abc"))
        GTEST_SKIP() << "fixture missing";
    // "notes" (name length in a 2-byte field) renamed to "label", the name of
    // its sibling string property: a lookup by name would open the wrong one.
    const size_t at = findUnique(bytes, {5, 0, 'n', 'o', 't', 'e', 's'});
    // The new name has the same length as the old one, so the 2-byte length field and every later
    // offset stay right.
    std::memcpy(&bytes[at + 2], "label", 5);
    const IArchive a = reopen();
    ASSERT_TRUE(a.valid());
    const IPolyMesh mesh(childPath(a, "/props_xf/propsMesh"), kWrapExisting);
    ASSERT_TRUE(mesh.valid());
    EXPECT_FALSE(mesh.getSchema().getUserProperties().valid());
    EXPECT_NE(a.getErrorText().find("two sub-properties named label"), std::string::npos) << a.getErrorText();
    // The dump must get through a compound that was refused without throwing.
    zabc::dump::dumpArchive(a, "renamed");
}

TEST_F(PatchTest, UnknownTransformOperationGivesNoSample)
{
    if (!load("cube_static.ogawa.abc"))
        GTEST_SKIP() << "fixture missing";
    // The root xform's .ops value (translate, rotate, scale) after its 19-byte size and key.
    const IArchive original = reopen();
    // Confirms on the unpatched bytes that the root xform has three operations before they are
    // searched for.
    const IXform xf(childPath(original, "/root_xf"), kWrapExisting);
    ASSERT_EQ(xf.getSchema().getValue().getNumOps(), 3u);
    std::vector<unsigned char> size19 = {19, 0, 0, 0, 0, 0, 0, 0};
    size_t hit = std::string::npos;
    // Looks for a 19-byte value: the 8-byte size 19, the 16-byte key, then the three operation
    // bytes starting at offset 24. The last match wins.
    for (size_t i = 0; i + 27 < bytes.size(); ++i)
        if (std::memcmp(&bytes[i], size19.data(), 8) == 0 && bytes[i + 24] == 0x10 && bytes[i + 25] == 0x20 &&
            bytes[i + 26] == 0x00)
            hit = i;
    ASSERT_NE(hit, std::string::npos);
    // Replaces the middle operation byte with a code the reader must not accept.
    bytes[hit + 25] = 0x90;
    const IArchive a = reopen();
    XformSample s;
    // A rejected ops value makes get() report failure. The sample is left with no operations and a
    // matrix equal to a default M44d.
    EXPECT_FALSE(IXform(childPath(a, "/root_xf"), kWrapExisting).getSchema().get(s));
    EXPECT_EQ(s.getNumOps(), 0u);
    EXPECT_TRUE(s.getMatrix() == zabc::M44d());
}

// Groups reached along many paths: levels of objects whose groups each list
// the same child group twice, or two groups of each level both listing the
// two of the level below, make a tree of 2^levels objects out of a few
// kilobytes.
std::vector<unsigned char> groupDiamond(int levels, bool twoPerLevel)
{
    // Each object group lists its properties first (0: none), then its child groups, then its
    // header block last. This base group is a leaf with no children.
    OgawaWriter w;
    uint64_t a = w.group({0, w.data(OgawaWriter::objectHeaders({}))});
    uint64_t b = twoPerLevel ? w.group({0, w.data(OgawaWriter::objectHeaders({}))}) : a;
    // Each level adds a group whose two children "a" and "b" are the previous level's groups. With
    // one group per level, both children are the same group, so 24 levels stored in 25 groups
    // unfold into 2^24 leaves.
    for (int level = 0; level < levels; ++level) {
        const uint64_t na = w.group({0, a, b, w.data(OgawaWriter::objectHeaders({"a", "b"}))});
        b = twoPerLevel ? w.group({0, a, b, w.data(OgawaWriter::objectHeaders({"a", "b"}))}) : na;
        a = na;
    }
    // The last level's group becomes the root.
    return w.finish(a);
}

// Opens the objects of an archive depth first, as a loader walks, up to cap
// of them; whether the walk ended on its own before that.
bool walkObjects(const IArchive& archive, size_t cap, size_t& opened)
{
    // Uses an explicit stack rather than recursion, so a deep or endless tree cannot exhaust the
    // call stack. Children that fail to open are skipped, which is how refusals cut the walk
    // short.
    opened = 0;
    std::vector<IObject> stack {archive.getTop()};
    while (!stack.empty() && opened < cap) {
        const IObject o = stack.back();
        stack.pop_back();
        ++opened;
        for (size_t i = 0; i < o.getNumChildren(); ++i) {
            IObject child(o, o.getChildHeader(i).getName());
            if (child.valid())
                stack.push_back(child);
        }
    }
    // True when the stack emptied before the cap. Reaching the cap with exactly nothing left still
    // counts as ending on its own.
    return stack.empty();
}

// Reading a diamond of 24 levels must stay bounded by the file, not by the
// tree, however the readers are kept.
TEST(RobustnessTest, GroupsSharedAcrossTheTreeCannotMultiplyTheObjects)
{
    // Both diamond shapes are tried: one group listed twice per level, and two distinct groups per
    // level that each list both groups below.
    for (const bool twoPerLevel : {false, true}) {
        SCOPED_TRACE(twoPerLevel ? "two groups per level" : "one group listed twice");
        const std::vector<unsigned char> bytes = groupDiamond(24, twoPerLevel);
        const IArchive archive = IArchive::fromBuffer(bytes.data(), bytes.size());
        ASSERT_TRUE(archive.valid()) << archive.getErrorText();
        // Stops counting well before the tree ends.
        size_t opened = 0;
        // A cap of 100000 is far below the 2^24 objects of the tree, so the walk can only end
        // because the reader refused the shared groups.
        EXPECT_TRUE(walkObjects(archive, 100000, opened)) << "the walk should end on its own";
        // The object count is compared with the file size in bytes as a bound the tree itself
        // could never keep.
        EXPECT_LT(opened, bytes.size()) << "no more objects than the file has room for";
        EXPECT_NE(archive.getErrorText().find("more groups"), std::string::npos) << archive.getErrorText();
        // The budget refuses what comes later; what was opened before the refusals must not be
        // taken back.
        EXPECT_EQ(IObject(archive.getTop(), "a").getName(), "a") << "what was opened first stays readable";
    }
}

// A hole at the end of the file (a few kilobytes padded to gigabytes) adds
// no groups: a diamond of 40 levels is cut after about as many objects as
// it has groups, in little memory, however large the file says it is. A
// sound tree larger than what a first walk reads untracked is read whole,
// every time, padded or not.
TEST(RobustnessTest, PaddingTheFileDoesNotLetSharedGroupsMultiply)
{
    // 300 x 30 objects, whose tables and header blocks come to about 700 KB.
    OgawaWriter w;
    // Every leaf gets its own group, so nothing is shared and no bound may refuse any object.
    // There are 1 + 300 × (1 + 30) = 9301 objects in all.
    std::vector<std::string> outer, inner;
    for (int i = 0; i < 300; ++i)
        outer.push_back("object_with_a_long_name_" + std::to_string(i));
    for (int i = 0; i < 30; ++i)
        inner.push_back("leaf_" + std::to_string(i));
    std::vector<uint64_t> top {0};
    for (size_t i = 0; i < outer.size(); ++i) {
        std::vector<uint64_t> children {0};
        for (size_t k = 0; k < inner.size(); ++k)
            children.push_back(w.group({0, w.data(OgawaWriter::objectHeaders({}))}));
        children.push_back(w.data(OgawaWriter::objectHeaders(inner)));
        top.push_back(w.group(children));
    }
    top.push_back(w.data(OgawaWriter::objectHeaders(outer)));
    const std::vector<unsigned char> sound = w.finish(w.group(top));
    const size_t soundObjects = 1 + outer.size() * (1 + inner.size());

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        // Nonzero means the file is extended to this size after writing. truncate fills the added
        // space with zeros.
        off_t paddedTo; // 0: as written
        bool shared;
    };
    const Case cases[] = {
        {"diamond", groupDiamond(40, false), 0, true},
        {"diamond padded to 64 MiB", groupDiamond(40, false), off_t(64) << 20, true},
        {"diamond of two groups a level padded to 4 GiB", groupDiamond(40, true), off_t(4) << 30, true},
        {"sound tree", sound, 0, false},
        {"sound tree padded to 4 GiB", sound, off_t(4) << 30, false},
    };
    // A temporary directory, so that truncating the written copy never touches a fixture.
    const ztest::TempDir dir("zabc_padded");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("archive.abc");
        ASSERT_TRUE(ztest::writeFile(path, std::string(c.bytes.begin(), c.bytes.end())));
        if (c.paddedTo) {
            ASSERT_EQ(::truncate(path.c_str(), c.paddedTo), 0);
        }
        bool ok = false;
        // Runs the walk through childPeakGrowthKb, passing the result back through ok along with a
        // 512 * 1024 limit. A negative figure is read as the child failing or running out of
        // memory.
        const long grewKb = ztest::childPeakGrowthKb(
            [&] {
                const IArchive a(path);
                if (!a.valid())
                    return false;
                // Three passes over the same archive check that later walks still refuse shared
                // groups and still read the whole sound tree.
                for (int pass = 0; pass < 3; ++pass) {
                    size_t opened = 0;
                    const bool ended = walkObjects(a, 200000, opened);
                    const bool refused = a.getErrorText().find("more groups") != std::string::npos;
                    // A shared tree must end, report "more groups" and stay under 5000 objects. A
                    // sound tree must report no error and give exactly 9301 objects on every pass,
                    // padded or not.
                    if (!ended ||
                        (c.shared ? !refused || opened > 5000
                                  : a.getNumErrors() != 0 || opened != soundObjects))
                        return false;
                }
                return true;
            },
            &ok, 512 * 1024);
        ASSERT_GE(grewKb, 0) << "the child ran out of its memory or failed";
        EXPECT_TRUE(ok) << "walked in bounds, refused what multiplies and read what is sound";
        // The 50 MiB bound is skipped under AddressSanitizer, whose own allocations would swamp
        // the figure.
        if (!ztest::kAddressSanitizer) {
            EXPECT_LT(grewKb, 50 * 1024);
        }
    }
}

// Instances whose targets lead back to them: the reader refuses the instance
// that closes the loop, whatever its length, so a walk of the instanced tree
// ends; so does a chain of instances nested deeper than any stored tree.
TEST(RobustnessTest, InstanceCyclesOfAnyLengthAreRefused)
{
    // Each case lists objects by path with their instance source (empty for a plain object). The
    // instanced paths in readable must open, and those in refused must not.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> objects; // path, instance source
        std::vector<std::string> readable; // instanced paths that open
        std::vector<std::string> refused; // and the first ones that do not
        const char* error; // null: nothing refused
    };
    // /pk holds the instance /pk/i of /p(k+1) for k from 0 to 299, and /p300 ends the chain.
    // Following it nests one level deeper per link.
    std::vector<std::pair<std::string, std::string>> chain;
    for (int k = 0; k < 300; ++k) {
        chain.push_back({"/p" + std::to_string(k), ""});
        chain.push_back({"/p" + std::to_string(k) + "/i", "/p" + std::to_string(k + 1)});
    }
    chain.push_back({"/p300", ""});
    // /p0 followed by 255 "/i" segments is an object at depth 256. tooDeep adds one more segment,
    // reaching 257.
    std::string deepest = "/p0", tooDeep;
    for (int k = 0; k < 255; ++k)
        deepest += "/i";
    tooDeep = deepest + "/i";
    // The readable paths go as deep as the loop allows before closing it. In "an instance of its
    // parent", /A/i would contain itself, so it is refused at once.
    const Case cases[] = {
        {"an instance of its parent", {{"/A", ""}, {"/A/i", "/A"}}, {"/A"}, {"/A/i"}, "is an ancestor"},
        {"two instances of each other's parents", {{"/A", ""}, {"/B", ""}, {"/A/i1", "/B"}, {"/B/i2", "/A"}},
            {"/A/i1", "/B/i2"}, {"/A/i1/i2", "/B/i2/i1"},
            "holds the instance /B/i2 that leads to it: an instance cycle"},
        {"a cycle of three",
            {{"/A", ""}, {"/B", ""}, {"/C", ""}, {"/A/i", "/B"}, {"/B/i", "/C"}, {"/C/i", "/A"}},
            {"/A/i", "/A/i/i", "/C/i/i"}, {"/A/i/i/i", "/B/i/i/i"}, "an instance cycle"},
        {"a cycle through a plain object below the target",
            {{"/A", ""}, {"/A/x", ""}, {"/B", ""}, {"/A/x/i", "/B"}, {"/B/j", "/A"}}, {"/A/x/i", "/B/j/x"},
            {"/A/x/i/j", "/B/j/x/i"}, "an instance cycle"},
        {"two ways to one target, no cycle",
            {{"/A", ""}, {"/B", ""}, {"/C", ""}, {"/C/leaf", ""}, {"/A/i", "/C"}, {"/B/i", "/C"},
                {"/A/j", "/B"}},
            {"/A/i/leaf", "/A/j/i/leaf", "/B/i/leaf"}, {}, nullptr},
        {"a chain of 300 instances", chain, {deepest}, {tooDeep}, "nests deeper than 256 objects"},
    };
    for (const Case& c : cases) {
        InstanceTree tree;
        for (const auto& o : c.objects)
            tree.add(o.first, o.second);
        const std::vector<unsigned char> bytes = tree.bytes();
        const IArchive a = IArchive::fromBuffer(bytes.data(), bytes.size());
        ASSERT_TRUE(a.valid()) << c.what << ": " << a.getErrorText();
        // Depth first, as a loader walks; an endless tree is cut well below
        // where a recursive walk would run out of stack.
        constexpr size_t kCut = 1000;
        // This size_t hides the path string of the same name for the rest of the loop body. The
        // cases had already copied that string.
        size_t deepest = 0;
        std::vector<std::pair<IObject, size_t>> stack {{a.getTop(), 0}};
        while (!stack.empty()) {
            const std::pair<IObject, size_t> o = stack.back();
            stack.pop_back();
            deepest = std::max(deepest, o.second);
            // A branch at depth 1000 is not expanded, so a reader that let a loop through would
            // still end here.
            if (o.second == kCut)
                continue;
            for (size_t i = 0; i < o.first.getNumChildren(); ++i) {
                IObject child(o.first, o.first.getChildHeader(i).getName());
                if (child.valid())
                    stack.emplace_back(child, o.second + 1);
            }
        }
        // Ending within kMaxGroupDepth shows the reader's refusals stopped the walk long before
        // the 1000 cut.
        EXPECT_LE(deepest, zabc::AbcA::kMaxGroupDepth) << c.what << ": the walk should end on its own";
        for (const std::string& path : c.readable)
            EXPECT_TRUE(childPath(a, path).valid()) << c.what << ": " << path << " " << a.getErrorText();
        for (const std::string& path : c.refused)
            EXPECT_FALSE(childPath(a, path).valid()) << c.what << ": " << path;
        if (c.error) {
            EXPECT_NE(a.getErrorText().find(c.error), std::string::npos)
                << c.what << ": " << a.getErrorText();
        } else {
            // Without an expected error, opening every path must leave no error at all.
            EXPECT_EQ(a.getNumErrors(), 0u) << c.what << ": " << a.getErrorText();
        }
    }
}

// One group of 4000 children stands for each of 4000 scalar properties: a
// reader per property would keep 4000 copies of its child table (128 MB out
// of a 100 KB file).
TEST(RobustnessTest, OneBigGroupUnderManyPropertiesIsNotKeptOverAndOver)
{
    constexpr int kChildren = 4000, kProperties = 4000;
    OgawaWriter w;
    // One group of 4000 empty-data entries. Its child table alone is 4000 × 8 = 32000 bytes.
    const uint64_t big = w.group(std::vector<uint64_t>(kChildren, OgawaWriter::kEmptyData));
    std::vector<unsigned char> headers;
    for (int i = 0; i < kProperties; ++i) {
        // int32 scalar, sizes in one byte, no samples, metadata 0, then the name.
        const std::string name = "p" + std::to_string(i);
        headers.insert(headers.end(), {0x61, 0x10, 0, 0, 0, static_cast<unsigned char>(name.size())});
        headers.insert(headers.end(), name.begin(), name.end());
    }
    // Every property points at the same big group, and the header block goes last, as in any
    // compound.
    std::vector<uint64_t> compound(kProperties, big);
    compound.push_back(w.data(headers));
    const uint64_t props = w.group(compound);
    // The top object group: properties first, then its header block with no children.
    const std::vector<unsigned char> bytes =
        w.finish(w.group({props, w.data(OgawaWriter::objectHeaders({}))}));

    const IArchive a = IArchive::fromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    const ICompoundProperty top = a.getTop().getProperties();
    ASSERT_EQ(top.getNumProperties(), size_t(kProperties));
    int opened = 0;
    for (int i = 0; i < kProperties; ++i)
        opened += IScalarProperty(top, "p" + std::to_string(i)).valid() ? 1 : 0;
    EXPECT_GT(opened, 0);
    // At about 32000 bytes per copy of the table, a budget the size of this roughly 100 KB file
    // lets only a few properties open. The rest are refused with "more groups".
    EXPECT_LT(opened, 10) << "only as many tables as the file can hold";
    EXPECT_NE(a.getErrorText().find("more groups"), std::string::npos) << a.getErrorText();
}

// 4000 children of the top object share one small group whose header block
// lists 4000 entries it does not have: each is refused, but only after the
// block is parsed, so without a bound every attempt would parse it again.
TEST(RobustnessTest, HeaderBlockSharedByManyObjectsIsParsedWithinTheBudget)
{
    constexpr int kChildren = 4000;
    OgawaWriter w;
    std::vector<std::string> names;
    for (int i = 0; i < kChildren; ++i)
        names.push_back("c" + std::to_string(i));
    // The shared group has only its properties entry, while its header block names 4000 children
    // that it does not list.
    const uint64_t shared = w.group({0, w.data(OgawaWriter::objectHeaders(names))});
    std::vector<uint64_t> top(1, 0);
    // The top object lists the shared group 4000 times, once per name.
    top.insert(top.end(), kChildren, shared);
    top.push_back(w.data(OgawaWriter::objectHeaders(names)));
    const std::vector<unsigned char> bytes = w.finish(w.group(top));
    const IArchive a = IArchive::fromBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(a.valid()) << a.getErrorText();
    ASSERT_EQ(a.getTop().getNumChildren(), size_t(kChildren));
    // The second pass must be refused again, without parsing the shared header block anew beyond
    // the budget.
    for (int pass = 0; pass < 2; ++pass)
        for (const std::string& n : names)
            EXPECT_FALSE(IObject(a.getTop(), n).valid()) << n;
    EXPECT_NE(a.getErrorText().find("more groups"), std::string::npos) << a.getErrorText();
}

// An int32 array property "a" with one sample: the given payload values and
// stored dimensions. Dimensions whose product wraps around 64 bits must not
// pass for the count of an empty payload.
TEST(RobustnessTest, StoredDimensionsMustMultiplyToThePayload)
{
    // A case gives the stored dimensions, how many int32 values the payload holds, and the
    // expected error text, or null for a valid sample.
    struct Case {
        const char* what;
        std::vector<uint64_t> dims;
        int values;
        const char* error; // null: a valid sample of that many values
    } cases[] = {
        {"product wraps to 0", {1ull << 32, 1ull << 32}, 0, "overflow"},
        {"product wraps to the count", {(1ull << 63) + 1, 2}, 2, "overflow"},
        {"too many", {3}, 2, "disagree"},
        {"rank 2 matching", {2, 3}, 6, nullptr},
        {"a zero extent, no values", {0, 5}, 0, nullptr},
    };
    for (const Case& c : cases) {
        OgawaWriter w;
        // The payload starts with a 16-byte key, all zeros here, followed by each value as a
        // little-endian int32.
        std::vector<unsigned char> payload(16, 0); // the key
        for (int i = 0; i < c.values; ++i)
            payload.insert(payload.end(), {static_cast<unsigned char>(i), 0, 0, 0});
        std::vector<unsigned char> dims;
        // Each dimension is written as a little-endian 64-bit word.
        for (uint64_t d : c.dims)
            for (int i = 0; i < 8; ++i)
                dims.push_back(static_cast<unsigned char>(d >> (8 * i)));
        // A sample is a group of two data blocks: the payload first, then its dimensions.
        const uint64_t sample = w.group({w.data(payload), w.data(dims)});
        // int32 array, sizes in one byte, one sample, metadata 0, name "a".
        const uint64_t props = w.group({sample, w.data({0x62, 0x10, 0, 0, 1, 1, 'a'})});
        const std::vector<unsigned char> bytes =
            w.finish(w.group({props, w.data(OgawaWriter::objectHeaders({}))}));
        const IArchive a = IArchive::fromBuffer(bytes.data(), bytes.size());
        ASSERT_TRUE(a.valid()) << c.what << ": " << a.getErrorText();
        const IInt32ArrayProperty prop(a.getTop().getProperties(), "a");
        ASSERT_TRUE(prop.valid()) << c.what << ": " << a.getErrorText();
        const auto value = prop.getValue();
        if (c.error) {
            EXPECT_FALSE(value) << c.what;
            EXPECT_NE(a.getErrorText().find(c.error), std::string::npos)
                << c.what << ": " << a.getErrorText();
            continue;
        }
        ASSERT_TRUE(value) << c.what << ": " << a.getErrorText();
        EXPECT_EQ(value->size(), size_t(c.values)) << c.what;
        // A valid sample must keep its stored dimensions, including a zero extent such as {0, 5}.
        EXPECT_EQ(value->getDimensions().values(), c.dims) << c.what;
    }
}

// Equal samples cost the file nothing, so their count is bounded by a
// multiple of the bytes the file holds (65536 a byte), and changed ones by the
// references they need (8 bytes each): a property claiming more is refused,
// its siblings still read.
TEST(RobustnessTest, SampleCountsAreBoundedByWhatTheFileCanHold)
{
    // The archive's size does not depend on the count it claims, which the loop asserts for each
    // case. The bounds therefore come from these one-sample sizes: 65536 equal samples per byte
    // and one changed sample per 8 bytes. A 200-byte equal archive, for example, allows 13,107,200
    // samples.
    const uint64_t equalSize = abctest::sampleCountArchive(1, false, 0, 0).size();
    const uint64_t changedSize = abctest::sampleCountArchive(1, true, 0, 0).size();
    const uint32_t equalEdge = static_cast<uint32_t>(equalSize * 65536);
    const uint32_t changedEdge = static_cast<uint32_t>(changedSize / 8);
    struct Case {
        const char* what;
        uint32_t count;
        bool changed;
        uint32_t first, last;
        bool valid;
    };
    const Case cases[] = {
        {"equal samples at the bound", equalEdge, false, 0, 0, true},
        {"one equal sample past it", equalEdge + 1, false, 0, 0, false},
        {"2^32-1 equal samples", UINT32_MAX, false, 0, 0, false},
        {"changed samples at the bound", changedEdge + 1, true, 1, changedEdge, true},
        {"one changed sample past it", changedEdge + 2, true, 1, changedEdge + 1, false},
        {"2^32-1 changed samples", UINT32_MAX, true, 1, UINT32_MAX - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> bytes =
            abctest::sampleCountArchive(c.count, c.changed, c.first, c.last);
        ASSERT_EQ(bytes.size(), c.changed ? changedSize : equalSize);
        const IArchive a = IArchive::fromBuffer(bytes.data(), bytes.size());
        ASSERT_TRUE(a.valid()) << a.getErrorText();
        const ICompoundProperty top = a.getTop().getProperties();
        const IInt32Property p(top, "p");
        const IInt32Property q(top, "q");
        // The sibling q must still read 7 whether or not p is refused.
        ASSERT_TRUE(q.valid()) << a.getErrorText();
        EXPECT_EQ(q.getValue(), 7);
        EXPECT_EQ(p.valid(), c.valid) << a.getErrorText();
        if (!c.valid) {
            EXPECT_NE(a.getErrorText().find("Property p claims more samples than the file can hold"),
                std::string::npos)
                << a.getErrorText();
            continue;
        }
        EXPECT_EQ(p.getNumSamples(), c.count);
        // For equal samples the last index returns the same 7 as the first without anything more
        // being stored.
        EXPECT_EQ(p.getValue(ISampleSelector(index_t(0))), 7);
        if (!c.changed) {
            EXPECT_EQ(p.getValue(ISampleSelector(index_t(c.count) - 1)), 7);
        }
    }
}

TEST(RobustnessTest, SampleIndexPastTheCountIsRefusedByTheReader)
{
    const std::string path = fixture("cube_static.ogawa.abc");
    REQUIRE_FIXTURE(path);
    std::string err;
    // Opens the core reader directly, below the interface that clamps indices.
    auto stream = zabc::Ogawa::IStreams::openFile(path, err);
    ASSERT_TRUE(stream) << err;
    auto ar = zabc::AbcCoreOgawa::ArchiveReader::open(stream);
    // The top's first child is the xform, its first compound is the xform schema, and that
    // schema's first scalar is .inherits, as opened again by name below.
    auto xf = ar->getTop()->getChild(0);
    auto xform = xf->getProperties()->getCompoundProperty(0);
    auto inherits = xform->getScalarProperty(0);
    ASSERT_EQ(inherits->getNumSamples(), 1u);
    unsigned char v = 0;
    // With one sample, only index 0 is valid: both 1 and -1 must throw ReadError instead of
    // reading past the table.
    EXPECT_THROW(inherits->getSample(1, &v), zabc::ReadError);
    EXPECT_THROW(inherits->getSample(-1, &v), zabc::ReadError);
    inherits->getSample(0, &v);
    EXPECT_EQ(v, 1);
    // Through the interface the index is clamped instead.
    const IBoolProperty prop(ICompoundProperty(xform), ".inherits");
    // Index 7 is clamped to the last sample, so it reads the stored true.
    EXPECT_TRUE(prop.getValue(ISampleSelector(index_t(7))));
}

TEST(RobustnessTest, FileTruncatedAfterOpeningGivesNullSamples)
{
    // Small reads may still come from the window read before the cut; the
    // mesh's large arrays are read afresh and must fail cleanly.
    const std::string path = fixture("large_grid.ogawa.abc");
    REQUIRE_FIXTURE(path);
    const ztest::TempDir dir("zabc_trunc");
    // Works on a copy so that the truncation cannot damage the fixture.
    const std::string copy = dir.file("large_grid.abc");
    ASSERT_TRUE(ztest::writeFile(copy, ztest::readTextFile(path)));

    const IArchive a(copy);
    ASSERT_TRUE(a.valid());
    IObject mesh = a.getTop();
    // Descends through first children until it finds a poly mesh. Reaching an invalid object ends
    // the loop, and the ASSERT below then fails.
    while (mesh.valid() && !IPolyMesh::matches(mesh.getHeader()))
        mesh = mesh.getChild(0);
    const IPolyMesh grid(mesh, kWrapExisting);
    ASSERT_TRUE(grid.valid());
    // Cuts the open file to 64 bytes. Reads that still come from data already held may succeed,
    // but the mesh's large arrays must fail with "file truncated".
    ASSERT_EQ(::truncate(copy.c_str(), 64), 0);
    IPolyMeshSchema::Sample s;
    grid.getSchema().get(s);
    EXPECT_FALSE(s.getPositions());
    EXPECT_FALSE(s.getFaceIndices());
    EXPECT_NE(a.getErrorText().find("file truncated"), std::string::npos) << a.getErrorText();
    // Walking the rest of the archive fails quietly too.
    zabc::dump::dumpArchive(a, "truncated");
}

} // namespace
