#include "abc/factory/hdf5_readers.h"

#include "abc/factory/hdf5_client.h"
#include "abc/factory/hdf5_records.h"
#include "abc/factory/hdf5_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zabc {
namespace AbcCoreFactory {

using namespace AbcA;

namespace {

// What the readers of one open archive share.
class Shared {
public:
    Shared(Hdf5FilePtr file, std::shared_ptr<FileHandle> handle, std::string name)
        : handle(std::move(handle))
        , name(std::move(name))
        , archiveBytes(file->key.size)
        , m_file(std::move(file))
    { }

    // The index of its archive file's records: the process's HDF5 state,
    // which the lock guards.
    Hdf5File& file(const Hdf5Locked&) const { return *m_file; }

    // The answer to a request about its archive file (answerFor).
    Extent answer(const Hdf5Locked& locked, wire::Op op, uint32_t node, uint64_t index) const
    {
        return answerFor(locked, *m_file, handle.get(), op, node, index);
    }

    const std::shared_ptr<FileHandle> handle;
    const std::string name;
    // The size of the archive file as it was opened, which bounds what its
    // records may claim.
    const uint64_t archiveBytes;
    BasicErrorLog errors;
    // Set by the archive's reader as it is made, and only read afterwards.
    std::vector<TimeSamplingPtr> timeSamplings;

private:
    const Hdf5FilePtr m_file;
};
using SharedPtr = std::shared_ptr<Shared>;

// One entry of a compound record.
struct PropertyEntry {
    std::shared_ptr<const PropertyHeader> header;
    uint32_t numSamples = 0, firstChanged = 0, lastChanged = 0;
    bool scalarLike = false;
    mutable std::weak_ptr<void> reader;
};

// The entries of the compound record at c (first: its node's record is
// read for the first time, and what it makes here is charged).
std::vector<PropertyEntry> parseCompound(RecordCursor& c, const Shared& s, Hdf5File& f, bool first)
{
    std::vector<PropertyEntry> out;
    // Every property is an attribute of more than 8 bytes in the file.
    const uint32_t n = c.count(9, s.archiveBytes / 8);
    if (first)
        f.charge(n, Hdf5File::kEntryBytes);
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        PropertyEntry e;
        std::string name = c.str();
        if (first)
            f.charge(name.size());
        const uint8_t kind = c.u8();
        MetaData md = f.metaDataAt(c, first);
        if (kind == kCompoundProperty) {
            e.header = std::make_shared<PropertyHeader>(
                std::move(name), kCompoundProperty, std::move(md), DataType(), nullptr);
        } else if (kind == kScalarProperty || kind == kArrayProperty) {
            const uint8_t pod = c.u8();
            const uint8_t extent = c.u8();
            const uint32_t ts = c.u32();
            e.numSamples = c.u32();
            e.firstChanged = c.u32();
            e.lastChanged = c.u32();
            e.scalarLike = c.u8() != 0;
            if (pod >= kNumPlainOldDataTypes || extent == 0 ||
                !wire::sampleCountFits(e.numSamples, e.firstChanged, e.lastChanged, s.archiveBytes))
                RecordCursor::bad();
            e.header = std::make_shared<PropertyHeader>(std::move(name), static_cast<PropertyType>(kind),
                std::move(md), DataType(static_cast<PlainOldDataType>(pod), extent),
                timeSamplingIn(s.timeSamplings, ts));
        } else {
            RecordCursor::bad();
        }
        out.push_back(std::move(e));
    }
    return out;
}

// The places of entries (each with a header) in the order of their names,
// the first of equal names first: one array to look a name up in, where a
// map of names made an entry and a copy of the name for each.
template <class ENTRY> std::vector<uint32_t> byName(const std::vector<ENTRY>& entries)
{
    std::vector<uint32_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
        [&](uint32_t a, uint32_t b) { return entries[a].header->getName() < entries[b].header->getName(); });
    return order;
}
// The place of the first of entries named wanted, or -1.
template <class ENTRY>
long findByName(
    const std::vector<uint32_t>& order, const std::vector<ENTRY>& entries, const std::string& wanted)
{
    const auto it = std::lower_bound(order.begin(), order.end(), wanted,
        [&](uint32_t i, const std::string& w) { return entries[i].header->getName() < w; });
    return it != order.end() && entries[*it].header->getName() == wanted ? static_cast<long>(*it) : -1;
}

// The reader a slot holds, or one made now and kept there weakly. make()
// allocates the reader apart from its count (no make_shared): the weak slot
// keeps only the count of a reader no one holds, not its memory, which in a
// wide archive was most of what a walk left behind. The slots are the
// readers' shared state: the lock guards them.
template <class READER, class MAKE>
std::shared_ptr<READER> kept(const Hdf5Locked&, std::weak_ptr<void>& slot, MAKE make)
{
    if (std::shared_ptr<void> r = slot.lock())
        return std::static_pointer_cast<READER>(r);
    std::shared_ptr<READER> r = make();
    slot = r;
    return r;
}

// What scalar and array readers share: their header, samples and node.
template <class Base> class ClientSimple : public Base {
public:
    ClientSimple(SharedPtr s, uint32_t node, const PropertyEntry& e)
        : m_s(std::move(s))
        , m_node(node)
        , m_header(e.header)
        , m_numSamples(e.numSamples)
        , m_firstChanged(e.firstChanged)
        , m_lastChanged(e.lastChanged)
        , m_scalarLike(e.scalarLike)
    { }
    const PropertyHeader& getHeader() const override { return *m_header; }
    ErrorLog* errorLog() const override { return &m_s->errors; }
    uint64_t getNumSamples() const override { return m_numSamples; }
    bool isConstant() const override { return m_firstChanged == 0; }

protected:
    // The stored sample that sample i reads: samples before the first
    // change read sample 0, after the last change the last changed one.
    uint64_t stored(index_t i) const
    {
        if (i < 0 || static_cast<uint64_t>(i) >= m_numSamples)
            throwReadError(
                "Sample index " + std::to_string(i) + " past the sample count of " + m_header->getName());
        if (i > static_cast<index_t>(m_lastChanged))
            return m_lastChanged;
        if (i < static_cast<index_t>(m_firstChanged))
            return 0;
        return static_cast<uint64_t>(i);
    }
    // Parses the record of the answer to op for sample i where it lies (in
    // the cache file's window, which stays as it is until parse returns).
    template <class PARSE> void parseRecord(wire::Op op, index_t i, PARSE parse) const
    {
        const uint64_t s = stored(i);
        const Hdf5Locked locked;
        const Extent e = m_s->answer(locked, op, m_node, s);
        RecordCursor c = Hdf5Client::of(locked).cursor(m_s->file(locked), e);
        parse(c);
    }

    SharedPtr m_s;
    uint32_t m_node;
    std::shared_ptr<const PropertyHeader> m_header;
    uint32_t m_numSamples, m_firstChanged, m_lastChanged;
    bool m_scalarLike;
};

// count strings that fill the rest of c.
template <class STRING> std::vector<STRING> readStrings(RecordCursor& c, uint64_t count)
{
    if (count > c.left() / 4)
        RecordCursor::bad();
    std::vector<STRING> out;
    out.reserve(static_cast<size_t>(count));
    for (uint64_t k = 0; k < count; ++k) {
        if constexpr (std::is_same<STRING, std::string>::value)
            out.push_back(c.str());
        else
            out.push_back(c.wstr());
    }
    c.end();
    return out;
}

class ClientScalar final : public ClientSimple<ScalarPropertyReader> {
public:
    using ClientSimple::ClientSimple;
    void getSample(index_t i, void* dst) const override
    {
        const uint64_t expected = m_header->getDataType().getNumBytes();
        if (expected == 0)
            throwReadError("Scalar property " + m_header->getName() + " does not hold fixed-size values");
        parseRecord(wire::kScalarSample, i, [&](RecordCursor& c) {
            if (c.u64() != expected)
                RecordCursor::bad();
            std::memcpy(dst, c.take(expected), expected);
            c.end();
        });
    }
    void getStringSample(index_t i, std::vector<std::string>& out) const override
    {
        if (m_header->getDataType().getPod() != kStringPOD)
            throwReadError("Scalar property " + m_header->getName() + " is not a string");
        out = strings<std::string>(i);
    }
    void getWstringSample(index_t i, std::vector<std::wstring>& out) const override
    {
        if (m_header->getDataType().getPod() != kWstringPOD)
            throwReadError("Scalar property " + m_header->getName() + " is not a wide string");
        out = strings<std::wstring>(i);
    }

private:
    template <class STRING> std::vector<STRING> strings(index_t i) const
    {
        std::vector<STRING> out;
        parseRecord(wire::kScalarSample, i, [&](RecordCursor& c) {
            if (c.u64() != c.left())
                RecordCursor::bad();
            out = readStrings<STRING>(c, m_header->getDataType().getExtent());
        });
        return out;
    }
};

Dimensions readDimensions(RecordCursor& c)
{
    const uint32_t rank = c.u32();
    if (rank > kMaxRank)
        RecordCursor::bad();
    std::vector<uint64_t> d(rank);
    for (uint64_t& v : d)
        v = c.u64();
    return Dimensions(std::move(d));
}

// The elements dims describe; a count that overflows is damage.
uint64_t pointsOf(const Dimensions& d)
{
    if (d.rank() == 0)
        return 0;
    uint64_t n = 1;
    for (uint64_t v : d.values())
        if (__builtin_mul_overflow(n, v, &n))
            RecordCursor::bad();
    return n;
}

class ClientArray final : public ClientSimple<ArrayPropertyReader> {
public:
    using ClientSimple::ClientSimple;
    bool isScalarLike() const override { return m_scalarLike; }
    ArraySamplePtr getSample(index_t i) const override
    {
        const DataType& dt = m_header->getDataType();
        const uint64_t s = stored(i);
        const Hdf5Locked locked;
        Hdf5Client& client = Hdf5Client::of(locked);
        const Hdf5File& f = m_s->file(locked);
        const Extent e = m_s->answer(locked, wire::kArraySample, m_node, s);
        // The head (dimensions and byte count) first, where it lies:
        // fixed-size values are read straight into the sample's own storage.
        constexpr uint64_t kMostHead = 4 + 8 * kMaxRank + 1 + 16;
        const uint64_t headBytes = std::min<uint64_t>(e.length, kMostHead);
        char copy[kMostHead];
        const char* head = e.transfer ? nullptr : client.view(e.offset, headBytes);
        if (!head) {
            client.read(f, e, e.offset, copy, headBytes);
            head = copy;
        }
        RecordCursor c(head, static_cast<size_t>(headBytes));
        const Dimensions dims = readDimensions(c);
        const uint8_t inArchive = c.u8();
        if (inArchive > 1 || (inArchive && (dt.getPod() == kStringPOD || dt.getPod() == kWstringPOD)))
            RecordCursor::bad();
        if (inArchive)
            return valuesInArchive(c, dims, e);
        const uint64_t bytes = c.u64();
        const uint64_t valuesAt = c.offset();
        if (bytes != e.length - valuesAt)
            RecordCursor::bad();
        const uint64_t points = pointsOf(dims);
        if (dt.getPod() == kStringPOD || dt.getPod() == kWstringPOD) {
            uint64_t count = 0;
            if (__builtin_mul_overflow(points, uint64_t(dt.getExtent()), &count))
                RecordCursor::bad();
            Extent values = e;
            values.offset += valuesAt;
            values.length = bytes;
            RecordCursor v = client.cursor(f, values);
            if (dt.getPod() == kStringPOD)
                return std::make_shared<ArraySample>(dt, dims, readStrings<std::string>(v, count));
            return std::make_shared<ArraySample>(dt, dims, readStrings<std::wstring>(v, count));
        }
        // The server reads no sample larger than the archive.
        uint64_t expected = 0;
        if (__builtin_mul_overflow(points, uint64_t(dt.getNumBytes()), &expected) || expected != bytes ||
            bytes > m_s->archiveBytes)
            RecordCursor::bad();
        auto sample = std::make_shared<ArraySample>(dt, dims, bytes);
        client.read(f, e, e.offset + valuesAt, sample->writableData(), bytes);
        return sample;
    }
    // Values the server found whole in the archive file, read there.
    ArraySamplePtr valuesInArchive(RecordCursor& c, const Dimensions& dims, const Extent& e) const
    {
        const DataType& dt = m_header->getDataType();
        const uint64_t offset = c.u64();
        const uint64_t bytes = c.u64();
        uint64_t expected = 0;
        const int fd = m_s->handle ? m_s->handle->fd : -1;
        // Within the archive as it was opened (a file cut since then makes
        // the read come short).
        const uint64_t size = m_s->archiveBytes;
        if (c.offset() != e.length ||
            __builtin_mul_overflow(pointsOf(dims), uint64_t(dt.getNumBytes()), &expected) ||
            expected != bytes || fd < 0 || offset > size || bytes > size - offset)
            RecordCursor::bad();
        auto sample = std::make_shared<ArraySample>(dt, dims, bytes);
        if (!readFully(fd, sample->writableData(), bytes, offset))
            throwReadError("Could not read the array sample of " + m_header->getName());
        return sample;
    }

    void getKey(index_t i, ArraySampleKey& key) const override
    {
        parseRecord(wire::kKey, i, [&](RecordCursor& c) {
            key = ArraySampleKey();
            key.numBytes = c.u64();
            // The server reads no sample larger than the archive.
            if (key.numBytes > m_s->archiveBytes)
                RecordCursor::bad();
            std::memcpy(key.digest, c.take(sizeof key.digest), sizeof key.digest);
            c.end();
        });
    }
    Dimensions getDimensions(index_t i) const override
    {
        Dimensions d;
        parseRecord(wire::kDims, i, [&](RecordCursor& c) {
            d = readDimensions(c);
            c.end();
        });
        return d;
    }
};

class ClientCompound final : public CompoundPropertyReader {
public:
    // The compound whose record lies at e, as node.
    ClientCompound(const Hdf5Locked& locked, SharedPtr s, uint32_t node,
        std::shared_ptr<const PropertyHeader> header, const Extent& e)
        : m_s(std::move(s))
        , m_node(node)
        , m_header(std::move(header))
    {
        Hdf5File& f = m_s->file(locked);
        const bool first = f.firstRead(m_node);
        RecordCursor c = Hdf5Client::of(locked).cursor(f, e);
        m_entries = parseCompound(c, *m_s, f, first);
        // The sub-compounds' records follow: their answers, asked for by
        // nobody yet (and charged when they are read).
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (!m_entries[i].header->isCompound())
                continue;
            const uint8_t read = c.u8();
            const uint64_t length = c.u64();
            const uint64_t at = c.offset();
            c.skip(length);
            if (read > 1)
                RecordCursor::bad();
            const uint32_t sub = f.node(m_node, wire::kSubCompound, i);
            f.keepAnswer(
                Hdf5File::AnswerKey {sub, wire::kCompound, 0}, Extent {e.offset + at, length, read == 0});
        }
        c.end();
        m_byName = byName(m_entries);
    }

    const PropertyHeader& getHeader() const override { return *m_header; }
    ErrorLog* errorLog() const override { return &m_s->errors; }
    size_t getNumProperties() const override { return m_entries.size(); }
    const PropertyHeader& getPropertyHeader(size_t i) const override { return *m_entries[i].header; }
    const PropertyHeader* getPropertyHeader(const std::string& name) const override
    {
        const long i = findProperty(name);
        return i < 0 ? nullptr : m_entries[static_cast<size_t>(i)].header.get();
    }
    long findProperty(const std::string& name) const override
    {
        return findByName(m_byName, m_entries, name);
    }
    ScalarPropertyReaderPtr getScalarProperty(size_t i) const override
    {
        if (i >= m_entries.size() || !m_entries[i].header->isScalar())
            throwReadError("No scalar property at that place");
        return simple<ClientScalar>(i);
    }
    ArrayPropertyReaderPtr getArrayProperty(size_t i) const override
    {
        if (i >= m_entries.size() || !m_entries[i].header->isArray())
            throwReadError("No array property at that place");
        return simple<ClientArray>(i);
    }
    CompoundPropertyReaderPtr getCompoundProperty(size_t i) const override
    {
        if (i >= m_entries.size() || !m_entries[i].header->isCompound())
            throwReadError("No compound property at that place");
        const Hdf5Locked locked;
        const PropertyEntry& e = m_entries[i];
        return kept<ClientCompound>(locked, e.reader, [&] {
            const uint32_t node = m_s->file(locked).node(m_node, wire::kSubCompound, i);
            return std::shared_ptr<ClientCompound>(new ClientCompound(
                locked, m_s, node, e.header, m_s->answer(locked, wire::kCompound, node, 0)));
        });
    }

private:
    template <class READER> std::shared_ptr<READER> simple(size_t i) const
    {
        const Hdf5Locked locked;
        const PropertyEntry& e = m_entries[i];
        return kept<READER>(locked, e.reader, [&] {
            return std::shared_ptr<READER>(
                new READER(m_s, m_s->file(locked).node(m_node, wire::kSimple, i), e));
        });
    }

    SharedPtr m_s;
    uint32_t m_node;
    std::shared_ptr<const PropertyHeader> m_header;
    std::vector<PropertyEntry> m_entries;
    std::vector<uint32_t> m_byName;
};

class ClientObject final : public ObjectReader {
public:
    // The object whose record lies at e, as node.
    ClientObject(
        const Hdf5Locked& locked, SharedPtr s, uint32_t node, ObjectHeaderPtr header, const Extent& e)
        : m_s(std::move(s))
        , m_node(node)
        , m_header(std::move(header))
    {
        Hdf5File& f = m_s->file(locked);
        const bool first = f.firstRead(m_node);
        RecordCursor c = Hdf5Client::of(locked).cursor(f, e);
        // Every child is a link of more than 8 bytes in the file.
        const uint32_t n = c.count(8, m_s->archiveBytes / 8);
        const std::string& full = m_header->getFullName();
        const std::string prefix = full == "/" ? "/" : full + "/";
        // Each child's full name repeats this one's: a long name above many
        // children costs here what they are times what it is.
        if (first)
            f.charge(n, Hdf5File::kEntryBytes + prefix.size());
        m_children.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            std::string name = c.str();
            // Its name, and again in its full name.
            if (first)
                f.charge(2, name.size());
            std::string fullName;
            fullName.reserve(prefix.size() + name.size());
            fullName.append(prefix).append(name);
            MetaData md = f.metaDataAt(c, first);
            m_children[i].header =
                std::make_shared<ObjectHeader>(std::move(name), std::move(fullName), std::move(md));
        }
        // The top compound's record follows; it is read when asked for.
        m_propertiesRead = c.u8() != 0;
        const uint64_t at = c.offset();
        m_properties = {e.offset + at, e.length - at, !m_propertiesRead};
        if (!m_propertiesRead) {
            m_propertiesError = serverText(f.name, c.str());
            c.end();
        }
        m_byName = byName(m_children);
    }

    const ObjectHeader& getHeader() const override { return *m_header; }
    const ObjectHeaderPtr& getHeaderPtr() const override { return m_header; }
    size_t getNumChildren() const override { return m_children.size(); }
    const ObjectHeader& getChildHeader(size_t i) const override { return *m_children[i].header; }
    long findChild(const std::string& name) const override { return findByName(m_byName, m_children, name); }
    ObjectReaderPtr getChild(size_t i) const override
    {
        if (i >= m_children.size())
            throwReadError("Child index out of range");
        const Hdf5Locked locked;
        const Child& c = m_children[i];
        return kept<ClientObject>(locked, c.reader, [&] {
            const uint32_t node = m_s->file(locked).node(m_node, wire::kChild, i);
            return std::shared_ptr<ClientObject>(
                new ClientObject(locked, m_s, node, c.header, m_s->answer(locked, wire::kObject, node, 0)));
        });
    }
    CompoundPropertyReaderPtr getProperties() const override
    {
        if (!m_propertiesRead)
            throwReadError(m_propertiesError);
        const Hdf5Locked locked;
        return kept<ClientCompound>(locked, m_propertiesReader, [&] {
            auto header = std::make_shared<PropertyHeader>(
                "", kCompoundProperty, m_header->getMetaData(), DataType(), nullptr);
            return std::shared_ptr<ClientCompound>(new ClientCompound(locked, m_s,
                m_s->file(locked).node(m_node, wire::kProperties, 0), std::move(header), m_properties));
        });
    }
    // HDF5 archives store no hashes.
    const unsigned char* propertiesHash() const override { return nullptr; }
    const unsigned char* childrenHash() const override { return nullptr; }
    ErrorLog* errorLog() const override { return &m_s->errors; }

private:
    struct Child {
        ObjectHeaderPtr header;
        mutable std::weak_ptr<void> reader;
    };
    SharedPtr m_s;
    uint32_t m_node;
    ObjectHeaderPtr m_header;
    std::vector<Child> m_children;
    std::vector<uint32_t> m_byName;
    bool m_propertiesRead = false;
    Extent m_properties;
    std::string m_propertiesError;
    mutable std::weak_ptr<void> m_propertiesReader;
};

class ClientArchive final : public ArchiveReader {
public:
    // The archive whose record lies at e.
    ClientArchive(const Hdf5Locked& locked, SharedPtr s, const Extent& e)
        : m_s(std::move(s))
    {
        Hdf5File& f = m_s->file(locked);
        // Charged once for the process: the same archive opened again (the
        // next frame's load) makes what it made before.
        const bool first = !f.recordRead;
        f.recordRead = true;
        RecordCursor c = Hdf5Client::of(locked).cursor(f, e);
        m_version = c.value<int32_t>();
        MetaData md = f.metaDataAt(c, first);
        const uint64_t most = m_s->archiveBytes / 8;
        const uint32_t n = c.count(1, most);
        if (first)
            f.charge(n, kTimeSamplingBytes);
        for (uint32_t i = 0; i < n; ++i) {
            TimeSamplingPtr ts;
            if (c.u8()) {
                const double tpc = c.value<double>();
                const uint32_t count = c.count(8, most);
                if (first)
                    f.charge(count, sizeof(chrono_t));
                std::vector<chrono_t> times(count);
                for (double& t : times)
                    t = c.value<double>();
                if (!TimeSampling::isValidDefinition(tpc, times))
                    RecordCursor::bad();
                ts = std::make_shared<TimeSampling>(tpc, std::move(times));
            }
            m_s->timeSamplings.push_back(std::move(ts));
        }
        const uint32_t maxCount = c.count(8, most);
        if (first)
            f.charge(maxCount, sizeof(index_t));
        m_maxSamples.resize(maxCount);
        for (index_t& v : m_maxSamples) {
            v = c.value<int64_t>();
            if (v < 0 || static_cast<uint64_t>(v) > m_s->archiveBytes)
                RecordCursor::bad();
        }
        const uint64_t at = c.offset();
        auto header = std::make_shared<ObjectHeader>("ABC", "/", std::move(md));
        m_top = std::make_shared<ClientObject>(
            locked, m_s, 0, std::move(header), Extent {e.offset + at, e.length - at});
    }

    const char* getCoreName() const override { return "HDF5"; }
    const std::string& getName() const override { return m_s->name; }
    int32_t getArchiveVersion() const override { return m_version; }
    const MetaData& getMetaData() const override { return m_top->getHeader().getMetaData(); }
    ObjectReaderPtr getTop() const override { return m_top; }
    size_t getNumTimeSamplings() const override { return m_s->timeSamplings.size(); }
    TimeSamplingPtr getTimeSampling(size_t i) const override
    {
        return i < m_s->timeSamplings.size() ? m_s->timeSamplings[i] : nullptr;
    }
    index_t getMaxNumSamplesForTimeSamplingIndex(size_t i) const override
    {
        return i < m_maxSamples.size() ? m_maxSamples[i] : 0;
    }
    ErrorLog* errorLog() const override { return &m_s->errors; }

private:
    // A time sampling here, with its place among the archive's.
    static constexpr uint64_t kTimeSamplingBytes = 96;
    SharedPtr m_s;
    int32_t m_version = 0;
    std::vector<index_t> m_maxSamples;
    ObjectReaderPtr m_top;
};

} // namespace

ArchiveReaderPtr openHdf5Archive(int fd, const std::string& fileName, std::string& error)
{
    auto handle = std::make_shared<FileHandle>();
    handle->fd = fd;
    struct stat st;
    if (handle->fd < 0 || ::fstat(handle->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Could not open file: " + fileName;
        // Why, where the system says (out of descriptors, no access).
        if (handle->fd < 0)
            error += std::string(" (") + std::strerror(errno) + ")";
        return nullptr;
    }
    FileKey key;
    key.dev = st.st_dev;
    key.ino = st.st_ino;
    key.size = static_cast<uint64_t>(st.st_size);
    key.mtimeSec = st.st_mtim.tv_sec;
    key.mtimeNsec = st.st_mtim.tv_nsec;
    key.ctimeSec = st.st_ctim.tv_sec;
    key.ctimeNsec = st.st_ctim.tv_nsec;

    try {
        const Hdf5Locked locked;
        Hdf5Client& client = Hdf5Client::of(locked);
        if (!client.haveFiles()) {
            error = endedText(fileName, std::string("no room for what it reads: ") + std::strerror(errno));
            return nullptr;
        }
        Hdf5FilePtr& f = client.file(key, fileName);
        // One descriptor of the file while any reader of it lives.
        if (std::shared_ptr<FileHandle> open = f->file.lock())
            handle = std::move(open);
        else
            f->file = handle;
        if (!f->ended.empty()) {
            error = f->ended;
            return nullptr;
        }
        if (!f->hasRecord) {
            f->record = ask(locked, *f, handle.get(), wire::kOpen, 0, {}, std::string());
            f->hasRecord = true;
        }
        if (f->record.failed)
            throwAnswer(client, *f, f->record);
        auto s = std::make_shared<Shared>(f, std::move(handle), fileName);
        return std::make_shared<ClientArchive>(locked, std::move(s), f->record);
    } catch (const std::exception& e) {
        error = e.what();
    }
    return nullptr;
}

} // namespace AbcCoreFactory
} // namespace zabc
