// Behaviours of the reader's interface that the mesh-file code relies on and
// that the reference dumps do not show directly.
#include "abc/alembic.h"
#include "abc/util/error.h"
#include "tests/abc/abc_fixture.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

using namespace zabc::AbcGeom;
using zabc::AbcA::MetaData;
using zabc::AbcA::MetaDataSharer;

namespace {

using abctest::exists;
using abctest::fixture;

// Walks from the archive's top object down a path of child names, building one IObject per step;
// with no names it returns the top itself. An absent name gives an invalid object, as the
// missing-child test shows, so callers check valid() before using the result.
IObject at(const IArchive& a, std::initializer_list<const char*> names)
{
    IObject o = a.getTop();
    for (const char* n : names)
        o = IObject(o, n);
    return o;
}

// Declares the archive in the enclosing scope rather than inside a do-while, so that the test body
// can use it afterwards. GTEST_SKIP and ASSERT_TRUE both return from the enclosing function, so
// this macro only works in a void body such as a TEST, and must come before anything that needs
// the archive.
#define OPEN_OR_SKIP(var, rel)                                                                               \
    if (!exists(fixture(rel)))                                                                               \
        GTEST_SKIP() << "fixture missing: " << rel;                                                          \
    const IArchive var(fixture(rel));                                                                        \
    ASSERT_TRUE(var.valid()) << var.getErrorText()

TEST(ApiTest, TopObjectAndMissingChildren)
{
    // The top object is named "ABC" but its full name is "/", so paths built from it start at "/"
    // rather than "/ABC".
    OPEN_OR_SKIP(a, "cube_static.ogawa.abc");
    const IObject top = a.getTop();
    EXPECT_EQ(top.getName(), "ABC");
    EXPECT_EQ(top.getFullName(), "/");
    EXPECT_EQ(top.getMetaData().get("_ai_Application"), "abc-fixture-gen");
    // A child that is absent still gives an object that answers every query: no children, an empty
    // header name, and an invalid mesh when wrapped, rather than a throw.
    const IObject missing(top, "no_such_child");
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(missing.getNumChildren(), 0u);
    EXPECT_EQ(missing.getChildHeader(0).getName(), "");
    EXPECT_FALSE(IPolyMesh(missing, kWrapExisting).valid());
    // A lookup by name hands back a pointer, and that pointer is null for a name with no child, so
    // callers must test it before dereferencing.
    EXPECT_EQ(top.getChildHeader("root_xf")->getFullName(), "/root_xf");
    EXPECT_EQ(top.getChildHeader("nope"), nullptr);
}

TEST(ApiTest, InstancesShowTheirTargetUnderTheirOwnName)
{
    OPEN_OR_SKIP(a, "parts/instances.abc");
    // An instance keeps its own name and path (/inst/mesh), while its header, and so schema
    // matching and reading, come from the target /src/mesh.
    const IObject inst = at(a, {"inst", "mesh"});
    ASSERT_TRUE(inst.valid()) << a.getErrorText();
    EXPECT_TRUE(inst.isInstanceRoot());
    EXPECT_EQ(inst.instanceSourcePath(), "/src/mesh");
    EXPECT_EQ(inst.getName(), "mesh");
    EXPECT_EQ(inst.getFullName(), "/inst/mesh");
    EXPECT_EQ(inst.getHeader().getFullName(), "/src/mesh");
    EXPECT_TRUE(IPolyMesh::matches(inst.getHeader()));
    const IPolyMesh mesh(inst, kWrapExisting);
    ASSERT_TRUE(mesh.valid());
    // The 50 face counts are read through the instance, which shows that the target's geometry is
    // what gets read.
    EXPECT_EQ(mesh.getSchema().getValue().getFaceCounts()->size(), 50u); // quads

    // Property hashes follow content rather than path: the instance equals its source, copy1 has
    // the same data and so the same hash, and a different mesh differs.
    zabc::Util::Digest instHash, srcHash, copyHash, otherHash;
    ASSERT_TRUE(inst.getPropertiesHash(instHash));
    ASSERT_TRUE(at(a, {"src", "mesh"}).getPropertiesHash(srcHash));
    ASSERT_TRUE(at(a, {"copy1", "mesh"}).getPropertiesHash(copyHash));
    ASSERT_TRUE(at(a, {"other", "mesh2"}).getPropertiesHash(otherHash));
    EXPECT_EQ(instHash, srcHash);
    EXPECT_EQ(copyHash, srcHash);
    EXPECT_NE(otherHash, srcHash);
    // Pins the digest's text form, so any change in how it is computed or printed fails here.
    EXPECT_EQ(srcHash.str(), "d3864138ea28257f3c7f630888620456");

    // The stored instance itself stays reachable.
    const IObject proxy = inst.getInstanceProxy();
    // The proxy is the stored object itself: its metadata marks it as an instance and it carries
    // the .instanceSource property that names the target.
    EXPECT_EQ(proxy.getMetaData().get("isInstance"), "1");
    EXPECT_NE(proxy.getProperties().getPropertyHeader(".instanceSource"), nullptr);
}

TEST(ApiTest, SchemaMatchingIsStrictOnTheObjectTitle)
{
    struct Case {
        const char* md;
        bool poly;
    } cases[] = {
        {"schema=AbcGeom_PolyMesh_v1;schemaObjTitle=AbcGeom_PolyMesh_v1:.geom", true},
        {"schemaObjTitle=AbcGeom_PolyMesh_v1:.geom", true},
        {"schema=AbcGeom_PolyMesh_v1:.geom", true},
        {"schema=AbcGeom_PolyMesh_v1", false},
        {"schemaObjTitle=AbcGeom_SubD_v1:.geom", false},
        {"", false},
    };
    // Matching needs the object title. The title can come from schemaObjTitle or from a schema
    // value ending in ":.geom". The bare "schema=AbcGeom_PolyMesh_v1" fails, as does a SubD title.
    // kNoMatching accepts anything, including empty metadata.
    for (const Case& c : cases) {
        const MetaData md = MetaData::parse(c.md);
        EXPECT_EQ(IPolyMesh::matches(md), c.poly) << c.md;
        EXPECT_TRUE(IPolyMesh::matches(md, kNoMatching)) << c.md;
    }
    EXPECT_TRUE(IXform::matches(MetaData::parse("schemaObjTitle=AbcGeom_Xform_v3:.xform")));
    EXPECT_TRUE(IFaceSet::matches(MetaData::parse("schemaObjTitle=AbcGeom_FaceSet_v1:.faceset")));
}

TEST(ApiTest, MetaDataParsingKeepsTheFirstOfRepeatedKeys)
{
    // Trace: "b=2" and "a=1" are kept. The second "b=3" is dropped because the first key wins.
    // "noequals" has no '=' and "=novalue" has an empty key, so both are dropped, as are the empty
    // pieces from ";;". "c=x=y" splits at its first '='. That leaves three pairs, serialized in
    // key order.
    const MetaData md = MetaData::parse("b=2;a=1;b=3;noequals;=novalue;c=x=y;;");
    EXPECT_EQ(md.get("a"), "1");
    EXPECT_EQ(md.get("b"), "2");
    EXPECT_EQ(md.get("c"), "x=y");
    EXPECT_EQ(md.get("noequals"), "");
    EXPECT_EQ(md.size(), 3u);
    EXPECT_EQ(md.serialize(), "a=1;b=2;c=x=y");
}

// Headers share their metadata: a change to one copy is that copy's own.
TEST(ApiTest, ChangingACopyOfMetaDataLeavesTheOriginal)
{
    const MetaData original = MetaData::parse("a=1;b=2");
    // Copies share their pairs until one of them is changed. Here set() replaces a's value and
    // setUnique() adds the new key c only in the copy.
    MetaData copy = original;
    copy.set("a", "9");
    copy.setUnique("c", "3");
    // The empty case is checked too, so a default-constructed MetaData must also stay unchanged
    // when a copy of it is changed.
    MetaData blank;
    MetaData blankCopy = blank;
    blankCopy.set("x", "1");
    EXPECT_EQ(original.serialize(), "a=1;b=2");
    EXPECT_EQ(copy.serialize(), "a=9;b=2;c=3");
    EXPECT_EQ(blank.size(), 0u);
    EXPECT_EQ(blankCopy.get("x"), "1");
}

// The headers of one list share one copy of each text met again, and a
// copy changed is still its own; past the texts it keeps, each is read anew,
// and right.
TEST(ApiTest, MetaDataOfAListIsSharedByText)
{
    // The sharer hands the same text one shared pair list, and an address comparison is how the
    // test checks this. Changing a copy must not reach the shared list, so a later parse of that
    // text still gives x=1.
    MetaDataSharer sharer;
    const MetaData a = sharer.parse("schema=AbcGeom_PolyMesh_v1;x=1");
    const MetaData b = sharer.parse("schema=AbcGeom_Xform_v3");
    const MetaData again = sharer.parse("schema=AbcGeom_PolyMesh_v1;x=1");
    EXPECT_EQ(&again.pairs(), &a.pairs()) << "the same text shares one list";
    EXPECT_NE(&b.pairs(), &a.pairs());
    EXPECT_EQ(b.get("schema"), "AbcGeom_Xform_v3");
    MetaData changed = again;
    changed.set("x", "2");
    EXPECT_EQ(sharer.parse("schema=AbcGeom_PolyMesh_v1;x=1").get("x"), "1");
    // share() keys by the caller's string, not by content. The second call with the same key
    // returns the first MetaData (k=1), even though the new one says k=other.
    EXPECT_EQ(sharer.share("key", MetaData::parse("k=1")).get("k"), "1");
    EXPECT_EQ(sharer.share("key", MetaData::parse("k=other")).get("k"), "1")
        << "a key keeps what it named first";
    // Parses 2 * kMaxKept distinct texts, each twice, so the sharer runs past what it keeps. Every
    // result must still read back its own value.
    for (size_t i = 0; i < 2 * MetaDataSharer::kMaxKept; ++i) {
        const std::string v = std::to_string(i);
        EXPECT_EQ(sharer.parse("n=" + v).get("n"), v);
        EXPECT_EQ(sharer.parse("n=" + v).get("n"), v);
    }
}

// Metadata is archive bytes: a megabyte of it must not stall a load. Reading
// it once took seconds per such block (every piece searched the rest of the
// text for '=', every key was compared with all earlier ones); how its time
// grows with its length is bench_metadata_parse_bench's. Here such blocks
// are read whole and right.
TEST(ApiTest, LongMetaDataReadsWhole)
{
    // noValues is 400000 "ab;" pieces, about 1.2 MB, none with '=', so it yields no pairs.
    // manyKeys holds 100000 distinct keys with empty values.
    std::string noValues, manyKeys;
    for (int i = 0; i < 400000; ++i)
        noValues += "ab;";
    for (int i = 0; i < 100000; ++i)
        manyKeys += "k" + std::to_string(i) + "=;";
    const MetaData none = MetaData::parse(noValues);
    // The trailing "k7=again" repeats an earlier key, so the count stays 100000 and k7 keeps its
    // first, empty value.
    const MetaData many = MetaData::parse(manyKeys + "k7=again");
    EXPECT_EQ(none.size(), 0u);
    ASSERT_EQ(many.size(), 100000u);
    EXPECT_EQ(many.pairs().back().first, "k99999");
    EXPECT_NE(many.find("k7"), nullptr);
    EXPECT_EQ(many.get("k7"), "") << "the first of a repeated key wins";
}

TEST(ApiTest, TypedMatchingByMetadataAndByHeader)
{
    OPEN_OR_SKIP(a, "props_mesh.ogawa.abc");
    const IPolyMesh mesh(at(a, {"props_xf", "propsMesh"}), kWrapExisting);
    ASSERT_TRUE(mesh.valid());
    const IPolyMeshSchema& s = mesh.getSchema();
    const ICompoundProperty& arb = s.getArbGeomParams();
    ASSERT_TRUE(arb.valid());
    const PropertyHeader& faceWeight =
        *arb.getPropertyHeader("faceWeight"); // float32 array, no interpretation
    const PropertyHeader& cd = *arb.getPropertyHeader("Cd"); // float32 x3 "rgb"
    const PropertyHeader& region = *arb.getPropertyHeader("regionId"); // indexed int32 compound

    // The metadata-only test of traits without interpretation passes for
    // any property without one; the header test also checks the type.
    EXPECT_TRUE(IInt32ArrayProperty::matches(faceWeight.getMetaData()));
    EXPECT_FALSE(IInt32ArrayProperty::matches(faceWeight));
    EXPECT_TRUE(IFloatArrayProperty::matches(faceWeight));
    EXPECT_FALSE(IInt32ArrayProperty::matches(cd.getMetaData()));
    // Cd's "rgb" interpretation fails the V3f metadata test. kNoMatching skips the interpretation,
    // and C3f, whose interpretation agrees, matches outright.
    EXPECT_FALSE(IV3fArrayProperty::matches(cd.getMetaData()));
    EXPECT_TRUE(IV3fArrayProperty::matches(cd, kNoMatching));
    EXPECT_TRUE(IC3fArrayProperty::matches(cd));

    EXPECT_TRUE(IInt32GeomParam::matches(region));
    EXPECT_FALSE(IFloatGeomParam::matches(region));
    EXPECT_TRUE(IC3fGeomParam::matches(cd));
    EXPECT_FALSE(IV3fGeomParam::matches(cd));
    EXPECT_TRUE(IV3fGeomParam::matches(cd, kNoMatching));
    // .selfBnds is a scalar, so an array-based geom param refuses it even when the interpretation
    // is ignored.
    EXPECT_FALSE(IFloatGeomParam::matches(*s.getPropertyHeader(".selfBnds"), kNoMatching)); // a scalar

    // A type mismatch gives an invalid property rather than a misread one;
    // the interpretation is compared only when asked to.
    EXPECT_FALSE(IInt32ArrayProperty(arb, "faceWeight").valid());
    EXPECT_TRUE(IFloatArrayProperty(arb, "faceWeight").valid());
    EXPECT_TRUE(IV3fArrayProperty(arb, "Cd").valid());
    EXPECT_FALSE(IV3fArrayProperty(arb, "Cd", kStrictMatching).valid());
    EXPECT_TRUE(IV3fGeomParam(arb, "Cd").valid());
}

TEST(ApiTest, GeomParamsGiveIndicesEitherWay)
{
    OPEN_OR_SKIP(a, "props_mesh.ogawa.abc");
    const IPolyMesh mesh(at(a, {"props_xf", "propsMesh"}), kWrapExisting);
    const ICompoundProperty& arb = mesh.getSchema().getArbGeomParams();

    const IInt32GeomParam region(arb, "regionId");
    ASSERT_TRUE(region.valid());
    // regionId is stored indexed: 2 values referenced by 5 indices, with the indices in their own
    // property of one sample.
    EXPECT_TRUE(region.isIndexed());
    EXPECT_EQ(region.getScope(), kUniformScope);
    const IInt32GeomParam::Sample rs = region.getIndexedValue();
    ASSERT_TRUE(rs.valid());
    EXPECT_EQ(rs.getVals()->size(), 2u);
    ASSERT_EQ(rs.getIndices()->size(), 5u);
    EXPECT_EQ((*rs.getIndices())[1], 1u);
    EXPECT_EQ(region.getIndexProperty().getNumSamples(), 1u);

    const IFloatGeomParam weight(arb, "faceWeight");
    ASSERT_TRUE(weight.valid());
    EXPECT_FALSE(weight.isIndexed());
    // For a geom param that is not indexed, getIndexedValue still supplies indices, 0 through 4,
    // one per value, so callers can read both kinds the same way.
    const IFloatGeomParam::Sample ws = weight.getIndexedValue();
    ASSERT_EQ(ws.getIndices()->size(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ((*ws.getIndices())[i], i);
    EXPECT_FLOAT_EQ((*ws.getVals())[4], 2.5f);
}

TEST(ApiTest, OptionalCompoundsAreInvalidWhenAbsent)
{
    OPEN_OR_SKIP(a, "cube_static.ogawa.abc");
    const IPolyMesh mesh(at(a, {"root_xf", "child_xf", "cubeShape"}), kWrapExisting);
    ASSERT_TRUE(mesh.valid());
    // The mesh has no arbGeomParams compound. It reads as invalid yet still reports zero
    // properties instead of failing.
    EXPECT_FALSE(mesh.getSchema().getArbGeomParams().valid());
    EXPECT_EQ(mesh.getSchema().getArbGeomParams().getNumProperties(), 0u);
    EXPECT_FALSE(mesh.getSchema().getVelocitiesProperty().valid());
    std::vector<std::string> sets;
    mesh.getSchema().getFaceSetNames(sets);
    // Face set names come back in name order: bottom, sides, top.
    EXPECT_EQ(sets, (std::vector<std::string> {"bottom", "sides", "top"}));
    IFaceSetSchema::Sample fs;
    mesh.getSchema().getFaceSet("top").getSchema().get(fs);
    ASSERT_TRUE(fs.valid());
    EXPECT_EQ((*fs.getFaces())[0], 4);
    // An absent face set name gives an invalid object rather than a throw.
    EXPECT_FALSE(mesh.getSchema().getFaceSet("nope").valid());
}

TEST(ApiTest, SelectionsClampAndFollowTime)
{
    OPEN_OR_SKIP(a, "anim_mesh.ogawa.abc");
    const IPolyMesh mesh(at(a, {"anim_xf", "waveShape"}), kWrapExisting);
    ASSERT_TRUE(mesh.valid());
    const IPolyMeshSchema& s = mesh.getSchema();
    ASSERT_EQ(s.getNumSamples(), 24u);
    const auto ts = s.getTimeSampling();
    const IP3fArrayProperty& P = s.getPositionsProperty();

    struct Case {
        ISampleSelector sel;
        index_t index;
    } cases[] = {
        {ISampleSelector(index_t(-5)), 0},
        {ISampleSelector(index_t(3)), 3},
        {ISampleSelector(index_t(99)), 23},
        {ISampleSelector(ts->getSampleTime(5)), 5},
        {ISampleSelector(ts->getSampleTime(5) + 0.3 / 24, ISampleSelector::kFloorIndex), 5},
        {ISampleSelector(ts->getSampleTime(5) + 0.3 / 24, ISampleSelector::kCeilIndex), 6},
        {ISampleSelector(ts->getSampleTime(5) + 0.3 / 24, ISampleSelector::kNearIndex), 5},
        {ISampleSelector(-10.0), 0},
        {ISampleSelector(1e6), 23},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sel.getIndex(ts, 24), c.index);
        AbcA::ArraySampleKey want, got;
        // Comparing sample keys confirms that a selector reads the very sample at the index it
        // resolves to, not merely that getIndex agrees.
        ASSERT_TRUE(P.getKey(want, ISampleSelector(c.index)));
        ASSERT_TRUE(P.getKey(got, c.sel));
        EXPECT_EQ(std::memcmp(want.digest, got.digest, 16), 0) << c.index;
    }
    // With no samples, any selector resolves to index 0.
    EXPECT_EQ(ISampleSelector(index_t(4)).getIndex(ts, 0), 0);
}

TEST(ApiTest, SchemaSampleCountsFollowTheirRules)
{
    OPEN_OR_SKIP(a, "points.ogawa.abc");
    const IPoints pts(at(a, {"particles"}), kWrapExisting);
    ASSERT_TRUE(pts.valid());
    // A points schema counts as many samples as the longer of its positions and ids properties.
    EXPECT_EQ(pts.getSchema().getNumSamples(),
        std::max(pts.getSchema().getPositionsProperty().getNumSamples(),
            pts.getSchema().getIdsProperty().getNumSamples()));
    EXPECT_EQ(pts.getSchema().getValue(ISampleSelector(index_t(5))).getPositions()->size(), 20u);

    // An xform wraps only with its schema compound; its count is that of .inherits.
    const IXform xf(at(a, {"particles"}), kWrapExisting);
    // The particles object holds no .xform compound, so wrapping it as an xform fails instead of
    // misreading it.
    EXPECT_FALSE(xf.valid());
}

TEST(ApiTest, XformMatrixComposesOpsInOrder)
{
    XformOp t(0x10), r(0x20), s(0x00);
    // t gets channels 1, 2 and 3, and s gets 2 on each of its three channels. r gets the axis (0,
    // 2, 0) in channels 0 to 2 and 90 degrees in channel 3.
    for (size_t i = 0; i < 3; ++i) {
        t.setChannelValue(i, double(i + 1));
        s.setChannelValue(i, 2.0);
    }
    r.setChannelValue(1, 2.0); // axis (0, 2, 0): normalised
    r.setChannelValue(3, 90.0);
    XformSample x;
    x.addOp(t);
    x.addOp(r);
    x.addOp(s);
    const zabc::M44d m = x.getMatrix();
    // Row vectors: p' = p * S * R * T; the x axis scales by 2, turns to -z.
    EXPECT_NEAR(m[0][0], 0.0, 1e-15);
    EXPECT_NEAR(m[0][2], -2.0, 1e-15);
    EXPECT_EQ(m[1][1], 2.0);
    EXPECT_EQ(m[3][0], 1.0);
    EXPECT_EQ(m[3][1], 2.0);
    EXPECT_EQ(m[3][2], 3.0);
    // A type code the constructor refuses throws ReadError instead of building an operation.
    EXPECT_THROW(XformOp(0x70), zabc::ReadError);

    // A default operation is a whole translation by zero, not one without channels.
    const XformOp none;
    ASSERT_EQ(none.getNumChannels(), 3u);
    EXPECT_EQ(none.getType(), kTranslateOperation);
    EXPECT_EQ(none.getMatrix(), zabc::M44d::identity());
    XformSample one;
    one.addOp(none);
    EXPECT_EQ(one.getMatrix(), zabc::M44d::identity());
}

TEST(ApiTest, PodTableAndHalfConversion)
{
    EXPECT_STREQ(AbcA::podName(AbcA::kBooleanPOD), "bool_t");
    EXPECT_STREQ(AbcA::podName(AbcA::kFloat16POD), "float16_t");
    EXPECT_STREQ(AbcA::podName(AbcA::kWstringPOD), "wstring");
    EXPECT_EQ(AbcA::podFromName("float64_t"), AbcA::kFloat64POD);
    EXPECT_EQ(AbcA::podNumBytes(AbcA::kUint64POD), 8u);
    struct H {
        uint16_t bits;
        float value;
    } halves[] = {{0x3c00, 1.0f}, {0xc000, -2.0f}, {0x3555, 0.333251953125f},
        {0x0001, 5.9604644775390625e-08f}, {0x7bff, 65504.0f}, {0x0000, 0.0f}};
    for (const H& h : halves)
        EXPECT_EQ(zabc::halfToFloat(h.bits), h.value) << h.bits;
    // The all-ones exponent with a zero fraction must give infinity rather than a large finite
    // value.
    EXPECT_TRUE(std::isinf(zabc::halfToFloat(0x7c00)));
}

} // namespace
