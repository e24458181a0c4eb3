#pragma once
// The tests' archive builder: writes an Ogawa archive by hand, data blocks
// and groups appended in order, then the root group, whose offset goes into
// the file header. Sample keys are left zero (the reader does not check
// them).
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace abctest {

struct OgawaWriter {
    static constexpr uint64_t kEmptyData = 0x8000000000000000ULL;
    std::vector<unsigned char> out = std::vector<unsigned char>(16, 0);

    // The archive's time samplings, index 0 first; none writes an empty
    // block, which reads as the default sampling holding no samples.
    struct TimeSampling {
        uint32_t maxSamples;
        double timePerCycle;
        std::vector<double> storedTimes;
    };
    std::vector<TimeSampling> timeSamplings;

    void put64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    // With shareEqualData, a payload of more than 64 bytes equal to one
    // written before is that one again, as the library's writer stores
    // equal array samples once.
    bool shareEqualData = false;
    std::map<std::vector<unsigned char>, uint64_t> written;

    uint64_t data(const std::vector<unsigned char>& payload)
    {
        if (shareEqualData && payload.size() > 64) {
            const auto found = written.find(payload);
            if (found != written.end())
                return found->second;
            written.emplace(payload, out.size() | kEmptyData);
        }
        const uint64_t at = out.size();
        put64(payload.size());
        out.insert(out.end(), payload.begin(), payload.end());
        return at | kEmptyData;
    }
    uint64_t group(const std::vector<uint64_t>& children)
    {
        const uint64_t at = out.size();
        put64(children.size());
        for (uint64_t c : children)
            put64(c);
        return at;
    }
    // Child headers of an object: name length, name, metadata index (0, the
    // empty metadata, unless given); then the two hashes.
    static std::vector<unsigned char> objectHeaders(
        const std::vector<std::string>& names, const std::vector<unsigned char>& metadata = {})
    {
        std::vector<unsigned char> h;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& n = names[i];
            h.insert(h.end(), {static_cast<unsigned char>(n.size()), 0, 0, 0});
            h.insert(h.end(), n.begin(), n.end());
            h.push_back(i < metadata.size() ? metadata[i] : 0);
        }
        h.insert(h.end(), 32, 0);
        return h;
    }
    // The archive around its top object; indexedMetaData are the entries of
    // the metadata table, numbered from 1.
    std::vector<unsigned char> finish(
        uint64_t topObject, const std::vector<std::string>& indexedMetaData = {})
    {
        uint64_t table = kEmptyData;
        if (!indexedMetaData.empty()) {
            std::vector<unsigned char> t;
            for (const std::string& m : indexedMetaData) {
                t.push_back(static_cast<unsigned char>(m.size()));
                t.insert(t.end(), m.begin(), m.end());
            }
            table = data(t);
        }
        const uint64_t samplings = timeSamplings.empty() ? kEmptyData : data(timeSamplingsBlock());
        const uint64_t root =
            group({data({0, 0, 0, 0}), data({0xd5, 0x29, 0, 0}), topObject, kEmptyData, samplings, table});
        std::memcpy(out.data(), "Ogawa", 5);
        out[5] = 0xff;
        out[7] = 1;
        for (int i = 0; i < 8; ++i)
            out[8 + i] = static_cast<unsigned char>(root >> (8 * i));
        return out;
    }

private:
    // Per sampling: max sample count (u32), time per cycle (f64), the number
    // of stored times (u32) and the times (f64 each).
    std::vector<unsigned char> timeSamplingsBlock() const
    {
        std::vector<unsigned char> b;
        auto put = [&b](const void* v, size_t n) {
            const unsigned char* p = static_cast<const unsigned char*>(v);
            b.insert(b.end(), p, p + n);
        };
        for (const TimeSampling& ts : timeSamplings) {
            const uint32_t k = static_cast<uint32_t>(ts.storedTimes.size());
            put(&ts.maxSamples, 4);
            put(&ts.timePerCycle, 8);
            put(&k, 4);
            put(ts.storedTimes.data(), 8 * ts.storedTimes.size());
        }
        return b;
    }
};

// Archives of plain objects, instances and one-triangle poly meshes, for the
// tests of instance resolution. Each object is a path ("/A", "/A/i1"); an
// instance names its source.
// The bytes of n values, appended as they lie in memory.
template <class T> void appendValues(std::vector<unsigned char>& out, const T* values, size_t n)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(values);
    out.insert(out.end(), b, b + n * sizeof(T));
}
// A property header: the info word, the sample count (scalars and arrays),
// the name; sizes in one byte.
inline void propertyHeader(std::vector<unsigned char>& out, uint32_t info, const std::string& name)
{
    appendValues(out, &info, 1);
    if (info & 3)
        out.push_back(1);
    out.push_back(static_cast<unsigned char>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}
// Info words: kind, POD << 4, all samples equal (0x800), extent << 12,
// metadata << 20.
inline uint32_t infoWord(uint32_t kind, uint32_t pod, uint32_t extent, uint32_t metadata)
{
    return kind | pod << 4 | 0x800 | extent << 12 | metadata << 20;
}

// The top object's int32 scalar properties "p", whose header claims count
// samples (all equal, or changed from first to last where changed is set),
// and "q", one sample; sizes in four bytes, so the file's size does not
// depend on the count. Every stored sample holds 7.
inline std::vector<unsigned char> sampleCountArchive(
    uint32_t count, bool changed, uint32_t first, uint32_t last)
{
    OgawaWriter w;
    std::vector<unsigned char> seven(16, 0); // the key
    seven.insert(seven.end(), {7, 0, 0, 0});
    const uint64_t slot = w.data(seven);
    std::vector<unsigned char> headers;
    auto header = [&](uint32_t info, const std::vector<uint32_t>& sizes, const std::string& name) {
        appendValues(headers, &info, 1);
        appendValues(headers, sizes.data(), sizes.size());
        const uint32_t length = static_cast<uint32_t>(name.size());
        appendValues(headers, &length, 1);
        headers.insert(headers.end(), name.begin(), name.end());
    };
    // Scalar, sizes in four bytes, int32, extent 1; changed range given or all equal.
    const uint32_t info = 0x1 | 0x8 | 0x60 | 0x1000 | (changed ? 0x200 : 0x800);
    if (changed)
        header(info, {count, first, last}, "p");
    else
        header(info, {count}, "p");
    header(0x1 | 0x8 | 0x60 | 0x1000 | 0x800, {1}, "q");
    const uint64_t props = w.group({w.group({slot, slot}), w.group({slot}), w.data(headers)});
    return w.finish(w.group({props, w.data(OgawaWriter::objectHeaders({}))}));
}

struct InstanceTree {
    struct Node {
        std::string name;
        std::string source; // an instance of this path when not empty
        bool triangle = false;
        std::vector<Node> children;
        int params = 0; // per-vertex float parameters of the triangle
    };
    // Entries of the metadata table, numbered from 1.
    enum MetaData : unsigned char { kInstance = 1, kMeshObject, kMeshSchema, kBox, kPoints, kVertexParam };

    Node top;

    // Adds the object at path (its parents must exist): an instance of
    // source when that is not empty.
    void add(const std::string& path, const std::string& source = "") { place(path).source = source; }
    // Adds a poly mesh of one triangle, (0,0,0) (1,0,0) (0,1,0), at path.
    // With params, it carries that many per-vertex float parameters p0, p1...
    void addTriangle(const std::string& path, int params = 0)
    {
        Node& n = place(path);
        n.triangle = true;
        n.params = params;
    }

    std::vector<unsigned char> bytes() const
    {
        OgawaWriter w;
        const uint64_t topGroup = write(w, top);
        return w.finish(topGroup,
            {"isInstance=1",
                "schema=AbcGeom_PolyMesh_v1;schemaBaseType=AbcGeom_GeomBase_v1;"
                "schemaObjTitle=AbcGeom_PolyMesh_v1:.geom",
                "schema=AbcGeom_PolyMesh_v1;schemaBaseType=AbcGeom_GeomBase_v1", "interpretation=box",
                "geoScope=vtx;interpretation=point", "geoScope=vtx"});
    }

private:
    Node& place(const std::string& path)
    {
        Node* at = &top;
        size_t pos = 1;
        for (;;) {
            const size_t end = path.find('/', pos);
            const std::string name =
                path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (end == std::string::npos) {
                at->children.push_back(Node {name, "", false, {}, 0});
                return at->children.back();
            }
            for (Node& c : at->children)
                if (c.name == name) {
                    at = &c;
                    break;
                }
            pos = end + 1;
        }
    }

    template <class T> static void append(std::vector<unsigned char>& out, std::initializer_list<T> values)
    {
        for (T v : values) {
            unsigned char b[sizeof(T)];
            std::memcpy(b, &v, sizeof(T));
            out.insert(out.end(), b, b + sizeof(T));
        }
    }

    static uint64_t properties(OgawaWriter& w, const Node& n)
    {
        std::vector<unsigned char> h;
        if (!n.source.empty()) {
            // One scalar string ".instanceSource": key, then the text and its 0.
            std::vector<unsigned char> value(16, 0);
            value.insert(value.end(), n.source.begin(), n.source.end());
            value.push_back(0);
            propertyHeader(h, infoWord(1, 12, 1, 0), ".instanceSource");
            return w.group({w.group({w.data(value)}), w.data(h)});
        }
        if (!n.triangle)
            return 0;
        std::vector<unsigned char> bounds(16, 0), points(16, 0), indices(16, 0), counts(16, 0);
        append<double>(bounds, {0, 0, 0, 1, 1, 0});
        append<float>(points, {0, 0, 0, 1, 0, 0, 0, 1, 0});
        append<int32_t>(indices, {0, 1, 2});
        append<int32_t>(counts, {3});
        propertyHeader(h, infoWord(1, 11, 6, kBox), ".selfBnds");
        propertyHeader(h, infoWord(2, 10, 3, kPoints), "P");
        propertyHeader(h, infoWord(2, 6, 1, 0), ".faceIndices");
        propertyHeader(h, infoWord(2, 6, 1, 0), ".faceCounts");
        std::vector<uint64_t> geomChildren {w.group({w.data(bounds)}),
            w.group({w.data(points), OgawaWriter::kEmptyData}),
            w.group({w.data(indices), OgawaWriter::kEmptyData}),
            w.group({w.data(counts), OgawaWriter::kEmptyData})};
        if (n.params > 0) {
            std::vector<uint64_t> params;
            std::vector<unsigned char> ph;
            for (int k = 0; k < n.params; ++k) {
                std::vector<unsigned char> values(16, 0);
                append<float>(values, {float(k), float(k) + 0.5f, float(k) + 0.25f});
                params.push_back(w.group({w.data(values), OgawaWriter::kEmptyData}));
                propertyHeader(ph, infoWord(2, 10, 1, kVertexParam), "p" + std::to_string(k));
            }
            params.push_back(w.data(ph));
            geomChildren.push_back(w.group(params));
            propertyHeader(h, infoWord(0, 0, 0, 0) & ~0x800u, ".arbGeomParams");
        }
        geomChildren.push_back(w.data(h));
        const uint64_t geom = w.group(geomChildren);
        std::vector<unsigned char> top;
        propertyHeader(top, infoWord(0, 0, 0, kMeshSchema) & ~0x800u, ".geom");
        return w.group({geom, w.data(top)});
    }

    static uint64_t write(OgawaWriter& w, const Node& n)
    {
        std::vector<uint64_t> children {properties(w, n)};
        std::vector<std::string> names;
        std::vector<unsigned char> metadata;
        for (const Node& c : n.children) {
            children.push_back(write(w, c));
            names.push_back(c.name);
            metadata.push_back(!c.source.empty() ? kInstance : c.triangle ? kMeshObject : 0);
        }
        children.push_back(w.data(OgawaWriter::objectHeaders(names, metadata)));
        return w.group(children);
    }
};

} // namespace abctest
