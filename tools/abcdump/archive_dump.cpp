/*
 * Walks an opened archive and writes it as JSON through a JsonSink: first the archive's header and
 * its time samplings, then each valid object reached from the top, in depth-first order, with its
 * properties, their samples and a geometry view for the schema it matches. Dumper holds the
 * archive, a copy of the options and the sink. run writes the header and starts the object list.
 * walk writes one object and then recurses into its children. properties and property recurse
 * through compounds. The sample writers build one JsonValue per sample and hand it to the sink, so
 * only one sample's values are held at a time. The second dumpArchive writes into a tree-building
 * sink and returns the tree.
 */
#include "tools/abcdump/archive_dump.h"

#include "abc/alembic.h"

#include <algorithm>
#include <cfloat>
#include <locale>

namespace zabc {
namespace dump {

using namespace AbcGeom;

namespace {

// An array of up to 24 elements is listed whole. A longer one shows only its first and last
// kHeadTail (4) elements.
constexpr size_t kMaxListed = 24;
constexpr size_t kHeadTail = 4;
// At most this many sample times are listed for each time sampling, however many samples it has.
constexpr index_t kMaxSampleTimes = 64;

// Encodes each wchar_t by its value in one to four UTF-8 bytes. For example, U+00E9 is below
// 0x800, so it takes two bytes: 0xc0|(0xe9>>6) = 0xc3 and 0x80|(0xe9&0x3f) = 0xa9.
std::string toUtf8(const std::wstring& w)
{
    std::string out;
    for (wchar_t wc : w) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | ((c >> 18) & 0x07));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Copies element i of a T array out by memcpy, so the buffer needs no alignment for T.
template <class T> T load(const void* data, size_t i)
{
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(data) + i * sizeof(T), sizeof(T));
    return v;
}

// Value number i of a buffer of fixed-size PODs.
JsonValue podValue(AbcA::PlainOldDataType pod, const void* data, size_t i)
{
    // Unsigned PODs go to unsignedInteger and signed ones to integer, so no value changes sign. A
    // boolean is true for any nonzero byte. A half is widened to float. A pod not handled here,
    // such as a string, gives a default JsonValue.
    switch (pod) {
    case AbcA::kBooleanPOD:
        return JsonValue::boolean(load<uint8_t>(data, i) != 0);
    case AbcA::kUint8POD:
        return JsonValue::unsignedInteger(load<uint8_t>(data, i));
    case AbcA::kInt8POD:
        return JsonValue::integer(load<int8_t>(data, i));
    case AbcA::kUint16POD:
        return JsonValue::unsignedInteger(load<uint16_t>(data, i));
    case AbcA::kInt16POD:
        return JsonValue::integer(load<int16_t>(data, i));
    case AbcA::kUint32POD:
        return JsonValue::unsignedInteger(load<uint32_t>(data, i));
    case AbcA::kInt32POD:
        return JsonValue::integer(load<int32_t>(data, i));
    case AbcA::kUint64POD:
        return JsonValue::unsignedInteger(load<uint64_t>(data, i));
    case AbcA::kInt64POD:
        return JsonValue::integer(load<int64_t>(data, i));
    case AbcA::kFloat16POD:
        return JsonValue::float32(halfToFloat(load<uint16_t>(data, i)));
    case AbcA::kFloat32POD:
        return JsonValue::float32(load<float>(data, i));
    case AbcA::kFloat64POD:
        return JsonValue::number(load<double>(data, i));
    default:
        return JsonValue();
    }
}

// Element e (extent values) of a sample's values.
JsonValue element(const AbcA::DataType& dt, const void* data, size_t e)
{
    // Element e holds the flat values e*extent to e*extent+extent-1. With extent 3, element 2 is
    // values 6, 7 and 8. Extent 1 gives the bare value and any other extent gives an array. For
    // string pods, data must point at std::string or std::wstring objects, not at bytes.
    const size_t extent = dt.getExtent();
    auto one = [&](size_t k) -> JsonValue {
        const size_t i = e * extent + k;
        if (dt.getPod() == AbcA::kStringPOD)
            return JsonValue::string(static_cast<const std::string*>(data)[i]);
        if (dt.getPod() == AbcA::kWstringPOD)
            return JsonValue::string(toUtf8(static_cast<const std::wstring*>(data)[i]));
        return podValue(dt.getPod(), data, i);
    };
    if (extent == 1)
        return one(0);
    JsonValue a = JsonValue::array();
    for (size_t k = 0; k < extent; ++k)
        a.push(one(k));
    return a;
}

// "values" (up to 24 elements) or "head" and "tail" into obj.
void listElements(JsonValue& obj, const AbcA::DataType& dt, const void* data, size_t count)
{
    // Example: with count 100, "head" holds elements 0 to 3 and "tail" holds 96 to 99. The tail
    // loop only runs with count above 24, so count - kHeadTail cannot wrap.
    if (count <= kMaxListed) {
        JsonValue& v = obj.set("values", JsonValue::array());
        for (size_t e = 0; e < count; ++e)
            v.push(element(dt, data, e));
        return;
    }
    JsonValue& head = obj.set("head", JsonValue::array());
    for (size_t e = 0; e < kHeadTail; ++e)
        head.push(element(dt, data, e));
    JsonValue& tail = obj.set("tail", JsonValue::array());
    for (size_t e = count - kHeadTail; e < count; ++e)
        tail.push(element(dt, data, e));
}

// Writes two lowercase hex digits per byte, high nibble first; a 16-byte digest becomes 32
// characters.
std::string hex(const unsigned char* d, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 0xf];
    }
    return s;
}

// Sorts the pairs by key, then by value, so the JSON's member order does not depend on the order
// the metadata stores them in.
JsonValue metaDataJson(const MetaData& md)
{
    std::vector<std::pair<std::string, std::string>> pairs = md.pairs();
    std::sort(pairs.begin(), pairs.end());
    JsonValue o = JsonValue::object();
    for (const auto& p : pairs)
        o.set(p.first, JsonValue::string(p.second));
    return o;
}

// Writes as it reads: what it holds at any time is one sample's view (and
// the headers of the objects and compounds it is in).
class Dumper {
public:
    // Keeps references to the archive and the sink, which must outlive the Dumper, and copies the
    // options.
    Dumper(const Abc::IArchive& archive, const DumpOptions& options, JsonSink& out)
        : m_archive(archive)
        , m_options(options)
        , m_out(out)
    { }

    void run(const std::string& fileLabel);

private:
    // Finds ts among the archive's time samplings by comparing the pointers, not the times they
    // hold. It returns -1 when ts is not one of them, including when it is null.
    int timeSamplingIndex(const AbcA::TimeSamplingPtr& ts) const
    {
        for (uint32_t i = 0; i < m_archive.getNumTimeSamplings(); ++i)
            if (m_archive.getTimeSampling(i) == ts)
                return static_cast<int>(i);
        return -1;
    }
    // A null time sampling gives time 0 for every sample.
    static double sampleTime(const AbcA::TimeSamplingPtr& ts, index_t i)
    {
        return ts ? ts->getSampleTime(i) : 0.0;
    }

    // One entry of "timeSamplings": its kind, cycle, stored times and up to 64 sample times.
    JsonValue timeSampling(uint32_t i) const;
    void walk(const IObject& obj);
    void properties(const ICompoundProperty& c);
    void property(const ICompoundProperty& parent, const PropertyHeader& h);
    void scalarSamples(const IScalarProperty& sp, const AbcA::TimeSamplingPtr& ts);
    void arraySamples(const IArrayProperty& ap, const AbcA::TimeSamplingPtr& ts);
    // obj's "type", from its metadata.
    static std::string objectType(const IObject& obj);
    // Writes obj's geometry view.
    void geometry(const IObject& obj);

    // A sample's "index" and "time" (every listed sample starts with them).
    static JsonValue sampleHead(size_t i, const AbcA::TimeSamplingPtr& ts);

    // An array sample's "count" and its values, with long arrays cut to a head and a tail.
    template <class PTR> JsonValue typedArray(const PTR& sample);
    // A geometry param's name, whether it is indexed, its scope and its counts, or null when the
    // schema has no such param.
    template <class PARAM> JsonValue paramSummary(const PARAM& p);
    // The param's sample i as values, plus "indices" when the param is indexed.
    template <class PARAM> JsonValue paramSample(const PARAM& p, index_t i);
    // Sets key to the param's sample i when the schema has that param.
    template <class PARAM> void optionalParamSample(JsonValue& o, const char* key, const PARAM& p, index_t i);
    // A box as [[min x, y, z], [max x, y, z]].
    JsonValue bounds(const Box3d& b);
    // The sizes, bounds, positions and topology a mesh sample of either kind lists.
    template <class SAMPLE> void meshTopology(JsonValue& o, const SAMPLE& smp);

    // What every schema view starts with: its "type", "numSamples" and "timeSampling".
    template <class SCHEMA> void schemaHeader(JsonSink& g, const char* type, const SCHEMA& s);
    // The schema's "samples" (up to maxSamples of them): each starts with its
    // "index" and, unless untimed, its "time"; fill(object, sample, index)
    // adds the rest.
    enum SampleTimes { kTimed, kUntimed };
    // Each sample is read into a fresh SAMPLE, so nothing from one sample carries into the next.
    template <class SAMPLE, class SCHEMA, class FILL>
    void schemaSamples(JsonSink& g, const SCHEMA& s, SampleTimes times, FILL fill);

    // The views of the schemas: each adds its own fields and samples to the
    // schema header open in g.
    void polyMesh(const IPolyMeshSchema& s, JsonSink& g);
    void subd(const ISubDSchema& s, JsonSink& g);
    void curves(const ICurvesSchema& s, JsonSink& g);
    void points(const IPointsSchema& s, JsonSink& g);
    void xform(const IXformSchema& s, JsonSink& g);
    void faceSet(const IFaceSetSchema& s, JsonSink& g);
    // When obj holds the schema of view (of type name): writes the view
    // (null for a schema that cannot be read).
    template <class SCHEMA>
    bool schemaView(const IObject& obj, const char* name, void (Dumper::*view)(const SCHEMA&, JsonSink&));

    // Held by reference: the archive must stay open for the whole dump.
    const Abc::IArchive& m_archive;
    DumpOptions m_options;
    // Every member and value goes to this sink in the order it is called. Each begin must be
    // matched by an end.
    JsonSink& m_out;
};

// A null time sampling yields only "index" and "type": "invalid". Otherwise the type is "uniform"
// if uniform, else "cyclic" if cyclic, else "acyclic". "sampleTimes" lists min(maxNumSamples, 64)
// times computed from the sampling, so an archive with 1000 samples still lists 64.
JsonValue Dumper::timeSampling(uint32_t i) const
{
    const AbcA::TimeSamplingPtr ts = m_archive.getTimeSampling(i);
    JsonValue t = JsonValue::object();
    t.set("index", JsonValue::integer(i));
    if (!ts) {
        t.set("type", JsonValue::string("invalid"));
        return t;
    }
    const AbcA::TimeSamplingType& type = ts->getTimeSamplingType();
    t.set("type", JsonValue::string(type.isUniform() ? "uniform" : type.isCyclic() ? "cyclic" : "acyclic"));
    t.set("timePerCycle", JsonValue::number(type.getTimePerCycle()));
    t.set("samplesPerCycle", JsonValue::unsignedInteger(type.getNumSamplesPerCycle()));
    JsonValue& stored = t.set("storedTimes", JsonValue::array());
    for (double s : ts->getStoredTimes())
        stored.push(JsonValue::number(s));
    const index_t maxSamples = m_archive.getMaxNumSamplesForTimeSamplingIndex(i);
    t.set("maxNumSamples", JsonValue::integer(maxSamples));
    JsonValue& times = t.set("sampleTimes", JsonValue::array());
    for (index_t k = 0; k < std::min(maxSamples, kMaxSampleTimes); ++k)
        times.push(JsonValue::number(ts->getSampleTime(k)));
    return t;
}

// The sink writes members as they come, so the order of these calls is the member order of the
// dump. The object list stays open while walk writes every object into it. The two closing ends
// close "objects" and then the top object.
void Dumper::run(const std::string& fileLabel)
{
    m_out.beginObject();
    m_out.member("file", JsonValue::string(fileLabel));
    m_out.member("core", JsonValue::string(m_archive.getCoreName()));
    m_out.member("archiveVersion", JsonValue::integer(m_archive.getArchiveVersion()));
    m_out.member("metadata", metaDataJson(m_archive.getMetaData()));
    m_out.key("timeSamplings");
    m_out.beginArray(JsonSink::kContainerItems);
    for (uint32_t i = 0; i < m_archive.getNumTimeSamplings(); ++i)
        m_out.value(timeSampling(i));
    m_out.end();
    // Both times start at 0 before the archive is asked for its time range.
    double start = 0, end = 0;
    Abc::GetArchiveStartAndEndTime(m_archive, start, end);
    m_out.member("startTime", JsonValue::number(start));
    m_out.member("endTime", JsonValue::number(end));
    m_out.key("objects");
    m_out.beginArray(JsonSink::kContainerItems);
    walk(m_archive.getTop());
    m_out.end();
    m_out.end();
}

// An invalid object writes nothing at all. Names always come from obj, the path it is reached by.
// For an instance root, the metadata, child names and properties come from raw, the stored source.
void Dumper::walk(const IObject& obj)
{
    if (!obj.valid())
        return;
    // Instances are listed as stored: their own header and properties.
    const IObject raw = obj.isInstanceRoot() ? obj.getInstanceProxy() : obj;
    m_out.beginObject();
    m_out.member("fullName", JsonValue::string(obj.getFullName()));
    m_out.member("name", JsonValue::string(obj.getName()));
    m_out.member("metadata", metaDataJson(raw.getMetaData()));
    JsonValue children = JsonValue::array();
    for (size_t i = 0; i < raw.getNumChildren(); ++i)
        children.push(JsonValue::string(raw.getChildHeader(i).getName()));
    m_out.member("children", std::move(children));
    // An instance root gets type "Instance", null geometry and no recursion into its children, so
    // an instanced subtree is listed once, at its source.
    if (obj.isInstanceRoot()) {
        m_out.member("instanceSourcePath", JsonValue::string(obj.instanceSourcePath()));
        m_out.member("resolvedTargetFullName", JsonValue::string(obj.getHeader().getFullName()));
        m_out.member("type", JsonValue::string("Instance"));
        m_out.key("properties");
        properties(raw.getProperties());
        m_out.member("geometry", JsonValue::null());
    } else {
        // The type is known from the metadata alone, so the geometry view
        // is read where it is listed, after the properties, and written as
        // it is read.
        m_out.member("type", JsonValue::string(objectType(obj)));
        m_out.key("properties");
        properties(obj.getProperties());
        m_out.key("geometry");
        geometry(obj);
    }
    // Visibility is listed only when a scalar property named "visible" exists, with one char value
    // per sample up to maxSamples.
    const ICompoundProperty top = raw.getProperties();
    const PropertyHeader* vis = top.getPropertyHeader("visible");
    if (vis && vis->isScalar()) {
        ICharProperty visible(top, "visible", kNoMatching);
        m_out.key("visibility");
        m_out.beginArray(JsonSink::kPlainItems);
        for (size_t i = 0; i < std::min(visible.getNumSamples(), m_options.maxSamples); ++i)
            m_out.value(JsonValue::integer(visible.getValue(ISampleSelector(i))));
        m_out.end();
    }
    // Each hash is null when the archive cannot give it. The same Digest is reused for both, and
    // its text is taken right after each call.
    if (m_options.hashes) {
        Util::Digest d;
        m_out.member(
            "propertiesHash", raw.getPropertiesHash(d) ? JsonValue::string(d.str()) : JsonValue::null());
        m_out.member("childrenHash", raw.getChildrenHash(d) ? JsonValue::string(d.str()) : JsonValue::null());
    }
    // The object is closed before its children are written, so "objects" is a flat pre-order list.
    // It links parents to children only through the "children" names.
    m_out.end();
    if (obj.isInstanceRoot())
        return;
    for (size_t i = 0; i < obj.getNumChildren(); ++i)
        walk(obj.getChild(i));
}

// Lists the compound's properties in their stored order, each written by property.
void Dumper::properties(const ICompoundProperty& c)
{
    m_out.beginArray(JsonSink::kContainerItems);
    for (size_t i = 0; i < c.getNumProperties(); ++i)
        property(c, c.getPropertyHeader(i));
    m_out.end();
}

// A compound writes its kind, metadata and nested properties, then closes without samples. A
// scalar or array property also writes its pod, extent, interpretation, time sampling index (-1
// when not the archive's) and its samples.
void Dumper::property(const ICompoundProperty& parent, const PropertyHeader& h)
{
    m_out.beginObject();
    m_out.member("name", JsonValue::string(h.getName()));
    if (h.isCompound()) {
        m_out.member("kind", JsonValue::string("compound"));
        m_out.member("metadata", metaDataJson(h.getMetaData()));
        m_out.key("properties");
        properties(ICompoundProperty(parent, h.getName()));
        m_out.end();
        return;
    }
    const AbcA::DataType hdt = h.getDataType();
    m_out.member("kind", JsonValue::string(h.isScalar() ? "scalar" : "array"));
    m_out.member("pod", JsonValue::string(AbcA::podName(hdt.getPod())));
    m_out.member("extent", JsonValue::integer(hdt.getExtent()));
    m_out.member("interpretation", JsonValue::string(h.getMetaData().get("interpretation")));
    m_out.member("metadata", metaDataJson(h.getMetaData()));
    m_out.member("timeSampling", JsonValue::integer(timeSamplingIndex(h.getTimeSampling())));
    const AbcA::TimeSamplingPtr ts = h.getTimeSampling();
    if (h.isScalar()) {
        IScalarProperty sp(parent, h.getName());
        m_out.member("numSamples", JsonValue::unsignedInteger(sp.getNumSamples()));
        m_out.member("isConstant", JsonValue::boolean(sp.isConstant()));
        scalarSamples(sp, ts);
    } else {
        IArrayProperty ap(parent, h.getName());
        m_out.member("numSamples", JsonValue::unsignedInteger(ap.getNumSamples()));
        m_out.member("isConstant", JsonValue::boolean(ap.isConstant()));
        m_out.member("isScalarLike", JsonValue::boolean(ap.isScalarLike()));
        arraySamples(ap, ts);
    }
    m_out.end();
}

// Strings and wide strings are read into vectors. Other pods are read into a buffer of the data
// type's byte size. A read that fails leaves that sample's "values" empty, but the sample is still
// listed with its index and time.
void Dumper::scalarSamples(const IScalarProperty& sp, const AbcA::TimeSamplingPtr& ts)
{
    const AbcA::DataType dt = sp.getDataType();
    m_out.key("samples");
    m_out.beginArray(JsonSink::kContainerItems);
    for (size_t i = 0; i < std::min(sp.getNumSamples(), m_options.maxSamples); ++i) {
        JsonValue s = sampleHead(i, ts);
        JsonValue& values = s.set("values", JsonValue::array());
        if (dt.getPod() == AbcA::kStringPOD) {
            std::vector<std::string> v;
            if (sp.getStrings(v, ISampleSelector(i)))
                values.push(element(dt, v.data(), 0));
        } else if (dt.getPod() == AbcA::kWstringPOD) {
            std::vector<std::wstring> v;
            if (sp.getWstrings(v, ISampleSelector(i)))
                values.push(element(dt, v.data(), 0));
        } else {
            std::vector<unsigned char> buf(dt.getNumBytes());
            if (sp.get(buf.data(), ISampleSelector(i)))
                values.push(element(dt, buf.data(), 0));
        }
        m_out.value(std::move(s));
    }
    m_out.end();
}

// A sample that cannot be read lists only its index and time. The key is added only when getKey
// succeeds, with its 16-byte digest written as 32 hex digits.
void Dumper::arraySamples(const IArrayProperty& ap, const AbcA::TimeSamplingPtr& ts)
{
    m_out.key("samples");
    m_out.beginArray(JsonSink::kContainerItems);
    for (size_t i = 0; i < std::min(ap.getNumSamples(), m_options.maxSamples); ++i) {
        JsonValue s = sampleHead(i, ts);
        AbcA::ArraySamplePtr sample;
        ap.get(sample, ISampleSelector(i));
        AbcA::ArraySampleKey key;
        if (sample) {
            JsonValue& dims = s.set("dims", JsonValue::array());
            for (uint64_t d : sample->getDimensions().values())
                dims.push(JsonValue::unsignedInteger(d));
            s.set("count", JsonValue::unsignedInteger(sample->size()));
            if (ap.getKey(key, ISampleSelector(i))) {
                s.set("key", JsonValue::string(hex(key.digest, 16)));
                s.set("keyNumBytes", JsonValue::unsignedInteger(key.numBytes));
            }
            listElements(s, sample->getDataType(), sample->getData(), static_cast<size_t>(sample->size()));
        }
        m_out.value(std::move(s));
    }
    m_out.end();
}

// Tests the schemas in this order, and the first match names the type. Camera, Light and NuPatch
// are recognised only by their exact "schema" metadata value. Anything else is "Object".
std::string Dumper::objectType(const IObject& obj)
{
    const MetaData& md = obj.getMetaData();
    if (IPolyMesh::matches(md))
        return "PolyMesh";
    if (ISubD::matches(md))
        return "SubD";
    if (ICurves::matches(md))
        return "Curves";
    if (IPoints::matches(md))
        return "Points";
    if (IXform::matches(md))
        return "Xform";
    if (IFaceSet::matches(md))
        return "FaceSet";
    const std::string schema = md.get("schema");
    if (schema == "AbcGeom_Camera_v1")
        return "Camera";
    if (schema == "AbcGeom_Light_v1")
        return "Light";
    if (schema == "AbcGeom_NuPatch_v2")
        return "NuPatch";
    return "Object";
}

// Exactly one value is written under "geometry". The first schemaView whose schema matches writes
// it, and the && chain stops there. When none matches, null is written.
void Dumper::geometry(const IObject& obj)
{
    if (!schemaView(obj, "PolyMesh", &Dumper::polyMesh) && !schemaView(obj, "SubD", &Dumper::subd) &&
        !schemaView(obj, "Curves", &Dumper::curves) && !schemaView(obj, "Points", &Dumper::points) &&
        !schemaView(obj, "Xform", &Dumper::xform) && !schemaView(obj, "FaceSet", &Dumper::faceSet))
        m_out.value(JsonValue::null());
}

// The sample's time comes from ts, so with a null ts every time is 0.
JsonValue Dumper::sampleHead(size_t i, const AbcA::TimeSamplingPtr& ts)
{
    JsonValue s = JsonValue::object();
    s.set("index", JsonValue::unsignedInteger(i));
    s.set("time", JsonValue::number(sampleTime(ts, static_cast<index_t>(i))));
    return s;
}

// A null sample gives {"count": 0} with no values key. Otherwise the element count comes first,
// then "values", or "head" and "tail".
template <class PTR> JsonValue Dumper::typedArray(const PTR& sample)
{
    JsonValue o = JsonValue::object();
    if (!sample) {
        o.set("count", JsonValue::integer(0));
        return o;
    }
    o.set("count", JsonValue::unsignedInteger(sample->size()));
    listElements(o, sample->getDataType(), sample->untyped()->getData(), sample->size());
    return o;
}

template <class PARAM> JsonValue Dumper::paramSummary(const PARAM& p)
{
    if (!p.valid())
        return JsonValue::null();
    JsonValue o = JsonValue::object();
    o.set("name", JsonValue::string(p.getName()));
    o.set("indexed", JsonValue::boolean(p.isIndexed()));
    o.set("scope", JsonValue::string(geometryScopeName(p.getScope())));
    o.set("numSamples", JsonValue::unsignedInteger(p.getNumSamples()));
    o.set("arrayExtent", JsonValue::unsignedInteger(p.getArrayExtent()));
    return o;
}

// getIndexed fills both the values and the indices. The indices are listed only for an indexed
// param, since otherwise they add nothing.
template <class PARAM> JsonValue Dumper::paramSample(const PARAM& p, index_t i)
{
    typename PARAM::Sample s;
    p.getIndexed(s, ISampleSelector(i));
    JsonValue o = typedArray(s.getVals());
    if (p.isIndexed())
        o.set("indices", typedArray(s.getIndices()));
    return o;
}

template <class PARAM>
void Dumper::optionalParamSample(JsonValue& o, const char* key, const PARAM& p, index_t i)
{
    if (p.valid())
        o.set(key, paramSample(p, i));
}

// Writes b.min and b.max as-is, even for an empty box.
JsonValue Dumper::bounds(const Box3d& b)
{
    JsonValue a = JsonValue::array();
    JsonValue lo = JsonValue::array();
    JsonValue hi = JsonValue::array();
    for (int k = 0; k < 3; ++k) {
        lo.push(JsonValue::number(b.min[k]));
        hi.push(JsonValue::number(b.max[k]));
    }
    a.push(std::move(lo));
    a.push(std::move(hi));
    return a;
}

// The element count of an array sample, 0 for none.
template <class PTR> uint64_t countOf(const PTR& sample)
{
    return sample ? sample->size() : 0;
}

// Counts that come from a null array are 0. "numVertices" is the number of positions, not of face
// indices.
template <class SAMPLE> void Dumper::meshTopology(JsonValue& o, const SAMPLE& smp)
{
    o.set("numVertices", JsonValue::unsignedInteger(countOf(smp.getPositions())));
    o.set("numFaces", JsonValue::unsignedInteger(countOf(smp.getFaceCounts())));
    o.set("numFaceIndices", JsonValue::unsignedInteger(countOf(smp.getFaceIndices())));
    o.set("selfBounds", bounds(smp.getSelfBounds()));
    o.set("P", typedArray(smp.getPositions()));
    o.set("faceCounts", typedArray(smp.getFaceCounts()));
    o.set("faceIndices", typedArray(smp.getFaceIndices()));
}

// Returns true as soon as the metadata matches, even when the wrapped object is not valid and only
// null is written. This keeps geometry from trying the remaining schemas.
template <class SCHEMA>
bool Dumper::schemaView(const IObject& obj, const char* name, void (Dumper::*view)(const SCHEMA&, JsonSink&))
{
    using Object = ISchemaObject<SCHEMA>;
    if (!Object::matches(obj.getMetaData()))
        return false;
    JsonSink& g = m_out;
    const Object typed(obj, kWrapExisting);
    if (!typed.valid()) {
        g.value(JsonValue::null());
        return true;
    }
    g.beginObject();
    schemaHeader(g, name, typed.getSchema());
    (this->*view)(typed.getSchema(), g);
    g.end();
    return true;
}

template <class SCHEMA> void Dumper::schemaHeader(JsonSink& g, const char* type, const SCHEMA& s)
{
    g.member("type", JsonValue::string(type));
    g.member("numSamples", JsonValue::unsignedInteger(s.getNumSamples()));
    g.member("timeSampling", JsonValue::integer(timeSamplingIndex(s.getTimeSampling())));
}

// Untimed samples get only "index". Timed samples get "index" and "time" through sampleHead. Both
// are capped at options.maxSamples.
template <class SAMPLE, class SCHEMA, class FILL>
void Dumper::schemaSamples(JsonSink& g, const SCHEMA& s, SampleTimes times, FILL fill)
{
    g.key("samples");
    g.beginArray(JsonSink::kContainerItems);
    const AbcA::TimeSamplingPtr ts = s.getTimeSampling();
    for (size_t i = 0; i < std::min(s.getNumSamples(), m_options.maxSamples); ++i) {
        SAMPLE smp;
        s.get(smp, ISampleSelector(i));
        JsonValue o = times == kTimed ? sampleHead(i, ts) : JsonValue::object();
        if (times == kUntimed)
            o.set("index", JsonValue::unsignedInteger(i));
        fill(o, smp, static_cast<index_t>(i));
        g.value(std::move(o));
    }
    g.end();
}

// Any variance other than constant or homogeneous is named "heterogeneous".
const char* varianceName(MeshTopologyVariance v)
{
    switch (v) {
    case kConstantTopology:
        return "constant";
    case kHomogenousTopology:
        return "homogeneous";
    default:
        return "heterogeneous";
    }
}

// The face set names the mesh schema reports, in the order it gives them.
JsonValue faceSetNames(const IMeshSchemaCommon& schema)
{
    std::vector<std::string> names;
    schema.getFaceSetNames(names);
    JsonValue a = JsonValue::array();
    for (const std::string& n : names)
        a.push(JsonValue::string(n));
    return a;
}

// Whether the mesh has velocities is decided once for the schema. Each sample then lists them or
// not to match, along with its topology and any UV and normal samples.
void Dumper::polyMesh(const IPolyMeshSchema& s, JsonSink& g)
{
    g.member("topologyVariance", JsonValue::string(varianceName(s.getTopologyVariance())));
    g.member("faceSetNames", faceSetNames(s));
    g.member("uv", paramSummary(s.getUVsParam()));
    g.member("N", paramSummary(s.getNormalsParam()));
    const bool hasVelocities = s.getVelocitiesProperty().valid();
    g.member("hasVelocities", JsonValue::boolean(hasVelocities));
    schemaSamples<IPolyMeshSchema::Sample>(
        g, s, kTimed, [&](JsonValue& o, const IPolyMeshSchema::Sample& smp, index_t i) {
            meshTopology(o, smp);
            if (hasVelocities)
                o.set("velocities", typedArray(smp.getVelocities()));
            optionalParamSample(o, "uv", s.getUVsParam(), i);
            optionalParamSample(o, "N", s.getNormalsParam(), i);
        });
}

// Lists each sample's subdivision settings before its topology, then its creases, corners and
// holes. A null array among them still gives its "count": 0.
void Dumper::subd(const ISubDSchema& s, JsonSink& g)
{
    g.member("topologyVariance", JsonValue::string(varianceName(s.getTopologyVariance())));
    g.member("faceSetNames", faceSetNames(s));
    g.member("uv", paramSummary(s.getUVsParam()));
    schemaSamples<ISubDSchema::Sample>(
        g, s, kTimed, [&](JsonValue& o, const ISubDSchema::Sample& smp, index_t i) {
            o.set("scheme", JsonValue::string(smp.getSubdivisionScheme()));
            o.set("interpolateBoundary", JsonValue::integer(smp.getInterpolateBoundary()));
            o.set("faceVaryingInterpolateBoundary",
                JsonValue::integer(smp.getFaceVaryingInterpolateBoundary()));
            o.set("faceVaryingPropagateCorners", JsonValue::integer(smp.getFaceVaryingPropagateCorners()));
            meshTopology(o, smp);
            o.set("creaseIndices", typedArray(smp.getCreaseIndices()));
            o.set("creaseLengths", typedArray(smp.getCreaseLengths()));
            o.set("creaseSharpnesses", typedArray(smp.getCreaseSharpnesses()));
            o.set("cornerIndices", typedArray(smp.getCornerIndices()));
            o.set("cornerSharpnesses", typedArray(smp.getCornerSharpnesses()));
            o.set("holes", typedArray(smp.getHoles()));
            optionalParamSample(o, "uv", s.getUVsParam(), i);
        });
}

// A value outside the listed enumerators falls through the switch to "unknown"; the same holds for
// basisName and opTypeName.
const char* curveTypeName(CurveType t)
{
    switch (t) {
    case kCubic:
        return "cubic";
    case kLinear:
        return "linear";
    case kVariableOrder:
        return "variableOrder";
    }
    return "unknown";
}

const char* basisName(BasisType b)
{
    switch (b) {
    case kNoBasis:
        return "none";
    case kBezierBasis:
        return "bezier";
    case kBsplineBasis:
        return "b-spline";
    case kCatmullromBasis:
        return "catmull-rom";
    case kHermiteBasis:
        return "hermite";
    case kPowerBasis:
        return "power";
    }
    return "unknown";
}

void Dumper::curves(const ICurvesSchema& s, JsonSink& g)
{
    g.member("topologyVariance", JsonValue::string(varianceName(s.getTopologyVariance())));
    g.member("width", paramSummary(s.getWidthsParam()));
    g.member("uv", paramSummary(s.getUVsParam()));
    g.member("N", paramSummary(s.getNormalsParam()));
    const bool hasVelocities = s.getVelocitiesProperty().valid();
    g.member("hasVelocities", JsonValue::boolean(hasVelocities));
    schemaSamples<ICurvesSchema::Sample>(
        g, s, kTimed, [&](JsonValue& o, const ICurvesSchema::Sample& smp, index_t i) {
            o.set("numCurves", JsonValue::unsignedInteger(smp.getNumCurves()));
            o.set("numVertices", JsonValue::unsignedInteger(countOf(smp.getPositions())));
            o.set("curveType", JsonValue::string(curveTypeName(smp.getType())));
            // Any wrap other than periodic is named "nonPeriodic".
            o.set("wrap", JsonValue::string(smp.getWrap() == kPeriodic ? "periodic" : "nonPeriodic"));
            o.set("basis", JsonValue::string(basisName(smp.getBasis())));
            o.set("selfBounds", bounds(smp.getSelfBounds()));
            o.set("nVertices", typedArray(smp.getCurvesNumVertices()));
            o.set("P", typedArray(smp.getPositions()));
            if (hasVelocities)
                o.set("velocities", typedArray(smp.getVelocities()));
            optionalParamSample(o, "width", s.getWidthsParam(), i);
            optionalParamSample(o, "uv", s.getUVsParam(), i);
            optionalParamSample(o, "N", s.getNormalsParam(), i);
        });
}

void Dumper::points(const IPointsSchema& s, JsonSink& g)
{
    g.member("widths", paramSummary(s.getWidthsParam()));
    const bool hasVelocities = s.getVelocitiesProperty().valid();
    g.member("hasVelocities", JsonValue::boolean(hasVelocities));
    schemaSamples<IPointsSchema::Sample>(
        g, s, kTimed, [&](JsonValue& o, const IPointsSchema::Sample& smp, index_t i) {
            o.set("numPoints", JsonValue::unsignedInteger(countOf(smp.getPositions())));
            o.set("selfBounds", bounds(smp.getSelfBounds()));
            o.set("P", typedArray(smp.getPositions()));
            o.set("ids", typedArray(smp.getIds()));
            if (hasVelocities)
                o.set("velocities", typedArray(smp.getVelocities()));
            optionalParamSample(o, "widths", s.getWidthsParam(), i);
        });
}

const char* opTypeName(XformOperationType t)
{
    switch (t) {
    case kScaleOperation:
        return "scale";
    case kTranslateOperation:
        return "translate";
    case kRotateOperation:
        return "rotate";
    case kMatrixOperation:
        return "matrix";
    case kRotateXOperation:
        return "rotateX";
    case kRotateYOperation:
        return "rotateY";
    case kRotateZOperation:
        return "rotateZ";
    }
    return "unknown";
}

// "channels" holds every channel's value and "animatedChannels" holds the indices of the animated
// ones. A translate with only y animated gives three numbers and [1].
JsonValue xformOp(const XformOp& op)
{
    JsonValue j = JsonValue::object();
    j.set("type", JsonValue::string(opTypeName(op.getType())));
    j.set("hint", JsonValue::unsignedInteger(op.getHint()));
    j.set("encoding", JsonValue::unsignedInteger(op.getOpEncoding()));
    JsonValue ch = JsonValue::array();
    JsonValue anim = JsonValue::array();
    for (size_t c = 0; c < op.getNumChannels(); ++c) {
        ch.push(JsonValue::number(op.getChannelValue(c)));
        if (op.isChannelAnimated(c))
            anim.push(JsonValue::unsignedInteger(c));
    }
    j.set("channels", std::move(ch));
    j.set("animatedChannels", std::move(anim));
    return j;
}

// Each sample lists its ops and its local matrix as four rows of four numbers, m[r][c] with r the
// row.
void Dumper::xform(const IXformSchema& s, JsonSink& g)
{
    g.member("isConstant", JsonValue::boolean(s.isConstant()));
    g.member("isConstantIdentity", JsonValue::boolean(s.isConstantIdentity()));
    g.member("numOps", JsonValue::unsignedInteger(s.getNumOps()));
    schemaSamples<XformSample>(g, s, kTimed, [&](JsonValue& o, const XformSample& smp, index_t) {
        o.set("inherits", JsonValue::boolean(smp.getInheritsXforms()));
        JsonValue& ops = o.set("ops", JsonValue::array());
        for (const XformOp& op : smp.getOps())
            ops.push(xformOp(op));
        const M44d m = smp.getMatrix();
        JsonValue& rows = o.set("localMatrix", JsonValue::array());
        for (int r = 0; r < 4; ++r) {
            JsonValue row = JsonValue::array();
            for (int c = 0; c < 4; ++c)
                row.push(JsonValue::number(m[r][c]));
            rows.push(std::move(row));
        }
    });
}

// Any exclusivity other than kFaceSetExclusive is named "nonExclusive".
void Dumper::faceSet(const IFaceSetSchema& s, JsonSink& g)
{
    g.member("exclusivity",
        JsonValue::string(s.getFaceExclusivity() == kFaceSetExclusive ? "exclusive" : "nonExclusive"));
    // A face set's samples carry no time of their own in the reference dumps.
    schemaSamples<IFaceSetSchema::Sample>(
        g, s, kUntimed, [&](JsonValue& o, const IFaceSetSchema::Sample& smp, index_t) {
            o.set("faces", typedArray(smp.getFaces()));
        });
}

} // namespace

// Streams the dump into out as it reads the archive.
void dumpArchive(
    const Abc::IArchive& archive, const std::string& fileLabel, JsonSink& out, const DumpOptions& options)
{
    Dumper(archive, options, out).run(fileLabel);
}

// Builds the whole dump in memory by giving a tree-building sink to the streaming overload. It
// then moves the finished tree out.
JsonValue dumpArchive(const Abc::IArchive& archive, const std::string& fileLabel, const DumpOptions& options)
{
    JsonSink tree;
    dumpArchive(archive, fileLabel, tree, options);
    return std::move(tree.tree());
}

} // namespace dump
} // namespace zabc
