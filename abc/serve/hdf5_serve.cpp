// zabc_hdf5_serve: reads HDF5 archives for the process that started it, so
// that libhdf5 never runs in that process (factory/hdf5_server.h). It reads
// requests from descriptor wire::kServerSocket (core_hdf5/wire.h) one at a
// time, writes each answer as a record at the end of the archive's cache
// file and replies with where it lies. It ends when its socket closes.
//
// libhdf5 crashes and hangs inside itself on some damaged files; here that
// ends this process, which the reading process sees and reports for the
// archive it asked about. A C++ allocation that fails (the data segment is
// bounded, see kServerMemoryMiB) ends it with wire::kExitMemory.
#include "abc/core_hdf5/archive_reader.h"
#include "abc/core_hdf5/property_readers.h"
#include "abc/core_hdf5/wire.h"
#include "abc/serve/hdf5_serve_faults.h"
#include "abc/serve/node_table.h"
#include "abc/util/error.h"
#include "abc/util/interrupted.h"
#include "abc/util/place_index.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <malloc.h>
#include <memory>
#include <new>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZABC_SERVE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZABC_SERVE_SANITIZED 1
#endif

namespace zabc::serve {

bool sendMessage(const std::string& message)
{
    const ssize_t w = retryInterrupted([&] {
        return ::send(AbcCoreHDF5::wire::kServerSocket, message.data(), message.size(), MSG_NOSIGNAL);
    });
    return w == static_cast<ssize_t>(message.size());
}

} // namespace zabc::serve

namespace {

using namespace zabc;
namespace wire = AbcCoreHDF5::wire;

// The records of one answer, built in memory, written in one go. Parts
// that a length or a flag goes before are written in place, the length
// filled in once they are (beginLength, endLength): built apart and copied
// in, every sub-compound of a tree was made, copied and freed once more.
class Record {
public:
    void u8(uint8_t v) { raw(&v, 1); }
    void u32(uint32_t v) { raw(&v, 4); }
    void u64(uint64_t v) { raw(&v, 8); }
    void i32(int32_t v) { raw(&v, 4); }
    void i64(int64_t v) { raw(&v, 8); }
    void f64(double v) { raw(&v, 8); }
    void str(const std::string& s)
    {
        u32(static_cast<uint32_t>(s.size()));
        raw(s.data(), s.size());
    }
    void wstr(const std::wstring& s)
    {
        u32(static_cast<uint32_t>(s.size()));
        for (wchar_t c : s)
            u32(static_cast<uint32_t>(c));
    }
    void metaData(const AbcA::MetaData& md)
    {
        u32(static_cast<uint32_t>(md.size()));
        for (const auto& kv : md.pairs()) {
            str(kv.first);
            str(kv.second);
        }
    }
    static size_t metaDataBytes(const AbcA::MetaData& md)
    {
        size_t n = 4;
        for (const auto& kv : md.pairs())
            n += 8 + kv.first.size() + kv.second.size();
        return n;
    }
    void raw(const void* p, size_t n) { m_bytes.append(static_cast<const char*>(p), n); }
    // Room for n bytes more, in one allocation where they are many: grown
    // by doubling, the record of an object's 100,000 children held its
    // last two sizes at once, 24 MB where it needed 10.
    void reserve(size_t n) { m_bytes.reserve(m_bytes.size() + n); }
    // n bytes more, to be written in place.
    unsigned char* grow(size_t n)
    {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + n);
        return reinterpret_cast<unsigned char*>(&m_bytes[at]);
    }
    std::string& bytes() { return m_bytes; }
    const std::string& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }
    // Room for a u64 length of what follows, filled in by endLength.
    size_t beginLength()
    {
        const size_t at = m_bytes.size();
        u64(0);
        return at;
    }
    void endLength(size_t at)
    {
        const uint64_t n = m_bytes.size() - at - 8;
        std::memcpy(&m_bytes[at], &n, 8);
    }
    void setU8(size_t at, uint8_t v) { m_bytes[at] = static_cast<char>(v); }
    void setU32(size_t at, uint32_t v) { std::memcpy(&m_bytes[at], &v, 4); }
    void truncate(size_t n) { m_bytes.resize(n); }
    // Empty again, keeping its storage for the next answer, unless an
    // answer far larger than most made it large.
    void reuse()
    {
        if (m_bytes.capacity() > kKeptCapacity)
            std::string().swap(m_bytes);
        m_bytes.clear();
    }

private:
    static constexpr size_t kKeptCapacity = 1 << 20;
    std::string m_bytes;
};

// What a node path resolves to: the reader of an object or a property.
struct Node {
    AbcA::ObjectReaderPtr object;
    AbcA::CompoundPropertyReaderPtr compound;
    AbcA::ScalarPropertyReaderPtr scalar;
    AbcA::ArrayPropertyReaderPtr array;
    // The reader of an object or a compound, which reads the headers of
    // its whole group when made; a property's is made from its compound's.
    bool group() const { return object || compound; }
};

// Readers made for the reading process are kept for its next requests; the
// ones it has not asked about for longest go once there are more than this,
// and are made again from their parents when asked about again (a walk
// moves on; keeping every reader kept every group of the archive open).
// Enough for the objects reading ahead runs past while the reading process
// is still at one: a dump reads an object's properties, then reads them
// again through its schema, and with room for 64 its compounds had been
// forgotten by then and were made again, at 1.6 times the dump's cost.
// Objects and compounds are bounded apart from the properties below them:
// a compound made again reads every header of its group anew, a property
// only its own sample group, and under one bound the many properties of
// the objects read ahead pushed out the compounds that their samples were
// read through next (a read of every sample of 1,000 small meshes made
// each compound 2.6 times over, with twice the peer library's attribute
// reads, where each is now made about once).
constexpr size_t kKeptGroups = 1024;
constexpr size_t kKeptProperties = 1024;

struct Archive {
    int fileFd = -1;
    std::string name;
    AbcA::ArchiveReaderPtr reader;
    serve::NodeTable<Node> nodes {kKeptGroups, kKeptProperties};
    // The path of the object or compound whose record is being built,
    // which its sub-compounds' paths extend as they are kept.
    std::vector<uint32_t> path;
    uint64_t used = 0;
    // Whether the reading process asked for a key of an array sample: one
    // that asks for one (a dump) asks for the key of every sample it reads.
    bool keysAsked = false;
    // Whether it asked for a sample of a scalar, of an array property: one
    // that reads only arrays never uses the scalars that go along.
    bool scalarsAsked = false, arraysAsked = false;
    // The archive file's size, and the entries and bytes of the bundles
    // sent about it so far (wire::mostEntriesAlong, mostBytesAlong).
    uint64_t fileBytes = 0;
    uint64_t alongEntries = 0, alongBytes = 0;
};

// Archives whose files this server holds open; the ones asked about least
// recently are closed past this many, their descriptors given back, and
// opened again when asked about (the reading process gives the descriptor
// again, wire::kReopen): kept, the descriptors of a scene of a thousand
// archives passed the process's limit of 1,024.
constexpr size_t kOpenArchives = 64;
// The descriptors this process keeps for itself besides the archives' (its
// standard ones, its socket and status, the cache and transfer files) and
// the three a request to open an archive brings, with room to spare.
constexpr size_t kOwnDescriptors = 16;
// The archives open at most where the process may hold limit descriptors,
// two for each open archive (the one it was given, and libhdf5's copy of
// it): fewer than kOpenArchives where they would not leave its own room.
size_t openArchivesWithin(rlim_t limit)
{
    if (limit == RLIM_INFINITY || limit >= 2 * kOpenArchives + kOwnDescriptors)
        return kOpenArchives;
    return limit >= kOwnDescriptors + 2 ? (static_cast<size_t>(limit) - kOwnDescriptors) / 2 : 1;
}

// The archives asked about, by the reading process's numbers for them.
using Archives = std::unordered_map<uint32_t, Archive>;

// Where answers are written: the reading process's cache file, which holds
// every record, and its end; its transfer file, for big samples.
struct Output {
    serve::CacheFile cache;
    int transferFd = -1;
};

[[noreturn]] void outOfMemory()
{
    _exit(wire::kExitMemory);
}

// Runs read, which writes a part of r from start on; what it throws
// replaces that part (the text of why), and false. An allocation that
// failed ends the server (outOfMemory).
template <class Read> bool recordedIn(Record& r, size_t start, AbcA::ArraySamplePtr& tail, Read&& read)
{
    try {
        read();
        return true;
    } catch (const std::bad_alloc&) {
        outOfMemory();
    } catch (const std::exception& e) {
        r.truncate(start);
        r.raw(e.what(), std::strlen(e.what()));
        tail.reset();
    }
    return false;
}

// Appends bytes (then more) at the end of the cache file; false when the
// file cannot take them.
bool append(Output& out, const std::string& bytes, const void* more, uint64_t moreBytes, wire::Reply& reply)
{
    iovec parts[2] = {{const_cast<char*>(bytes.data()), bytes.size()}, {const_cast<void*>(more), moreBytes}};
    const bool transfer = moreBytes > wire::kTransferBytes && out.transferFd >= 0;
    const int fd = transfer ? out.transferFd : out.cache.fd;
    if (transfer)
        reply.place = wire::kTransfer;
    reply.offset = transfer ? 0 : out.cache.end;
    reply.length = bytes.size() + moreBytes;
    if (!transfer && !serve::faults().cacheTakes(out.cache))
        return false;
    uint64_t at = reply.offset;
    int n = moreBytes ? 2 : 1;
    iovec* p = parts;
    while (n > 0 && p->iov_len == 0) {
        ++p;
        --n;
    }
    while (n > 0) {
        const ssize_t w = retryInterrupted([&] { return ::pwritev(fd, p, n, static_cast<off_t>(at)); });
        if (w <= 0)
            return false;
        at += static_cast<uint64_t>(w);
        size_t left = static_cast<size_t>(w);
        while (n > 0 && left >= p->iov_len) {
            left -= p->iov_len;
            ++p;
            --n;
        }
        if (n > 0) {
            p->iov_base = static_cast<char*>(p->iov_base) + left;
            p->iov_len -= left;
        }
    }
    if (!transfer)
        out.cache.end = at;
    return true;
}

// The compound c at the archive's path (Archive::path), and the records of
// its sub-compounds after its own, each with its length: whoever reads a
// compound's headers reads its sub-compounds' next, so one round trip
// serves the whole tree; they are kept as nodes for the samples asked
// about next.
void compoundRecord(Record& r, const AbcA::CompoundPropertyReader& c, Archive& a)
{
    const auto* core = dynamic_cast<const AbcCoreHDF5::CompoundPropertyReader*>(&c);
    const size_t n = c.getNumProperties();
    r.u32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const AbcA::PropertyHeader& h = c.getPropertyHeader(i);
        r.str(h.getName());
        r.u8(static_cast<uint8_t>(h.getPropertyType()));
        r.metaData(h.getMetaData());
        if (h.isCompound())
            continue;
        r.u8(static_cast<uint8_t>(h.getDataType().getPod()));
        r.u8(h.getDataType().getExtent());
        AbcCoreHDF5::SampleInfo info = core ? core->sampleInfo(i) : AbcCoreHDF5::SampleInfo();
        serve::faults().samples(info);
        r.u32(info.timeSampling);
        r.u32(info.numSamples);
        r.u32(info.firstChanged);
        r.u32(info.lastChanged);
        r.u8(info.scalarLike ? 1 : 0);
    }
    for (size_t i = 0; i < n; ++i) {
        if (!c.getPropertyHeader(i).isCompound())
            continue;
        const size_t flag = r.size();
        r.u8(0);
        const size_t length = r.beginLength();
        AbcA::ArraySamplePtr none;
        const size_t depth = a.path.size();
        const bool read = recordedIn(r, length + 8, none, [&] {
            Node made;
            made.compound = c.getCompoundProperty(i);
            a.path.push_back(wire::kSubCompound);
            a.path.push_back(static_cast<uint32_t>(i));
            a.nodes.keep(a.path.data(), a.path.size(), made);
            compoundRecord(r, *made.compound, a);
        });
        a.path.resize(depth);
        r.setU8(flag, read ? 1 : 0);
        r.endLength(length);
    }
}

// The object o at the archive's path (Archive::path).
void objectRecord(Record& r, const AbcA::ObjectReader& o, Archive& a)
{
    const size_t n = o.getNumChildren();
    size_t bytes = 4;
    for (size_t i = 0; i < n; ++i) {
        const AbcA::ObjectHeader& h = o.getChildHeader(i);
        bytes += 4 + h.getName().size() + Record::metaDataBytes(h.getMetaData());
    }
    // With room for the object's properties after its children's headers.
    r.reserve(bytes + bytes / 32 + (64 << 10));
    r.u32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const AbcA::ObjectHeader& h = o.getChildHeader(i);
        r.str(h.getName());
        r.metaData(h.getMetaData());
    }
    // The top compound goes with its object: a walk that reads one reads
    // the other, and one round trip serves both.
    const size_t flag = r.size();
    r.u8(1);
    AbcA::ArraySamplePtr none;
    const size_t depth = a.path.size();
    const bool read = recordedIn(r, flag + 1, none, [&] {
        Node made;
        made.compound = o.getProperties();
        a.path.push_back(wire::kProperties);
        a.path.push_back(0);
        a.nodes.keep(a.path.data(), a.path.size(), made);
        compoundRecord(r, *made.compound, a);
    });
    a.path.resize(depth);
    if (!read) {
        // Why, as a string.
        const std::string why = r.bytes().substr(flag + 1);
        r.truncate(flag);
        r.u8(0);
        r.str(why);
    }
}

void archiveRecord(Record& r, Archive& archive)
{
    const AbcA::ArchiveReader& a = *archive.reader;
    r.i32(a.getArchiveVersion());
    r.metaData(a.getMetaData());
    const size_t n = a.getNumTimeSamplings();
    r.u32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const AbcA::TimeSamplingPtr ts = a.getTimeSampling(i);
        r.u8(ts ? 1 : 0);
        if (!ts)
            continue;
        r.f64(ts->getTimeSamplingType().getTimePerCycle());
        r.u32(static_cast<uint32_t>(ts->getNumStoredTimes()));
        for (double t : ts->getStoredTimes())
            r.f64(t);
    }
    const auto* core = dynamic_cast<const AbcCoreHDF5::ArchiveReader*>(&a);
    const uint32_t maxCount = static_cast<uint32_t>(core ? core->getNumMaxSamples() : 0);
    r.u32(maxCount);
    for (uint32_t i = 0; i < maxCount; ++i)
        r.i64(a.getMaxNumSamplesForTimeSamplingIndex(i));
    archive.path.clear();
    objectRecord(r, *a.getTop(), archive);
}

// The node at path (steps of two u32 each), made from its parent where the
// archive keeps no reader for it.
Node& resolve(Archive& a, const uint32_t* steps, uint32_t count)
{
    if (Node* kept = a.nodes.find(steps, count * 2u))
        return *kept;
    Node made;
    if (count == 0) {
        made.object = a.reader->getTop();
    } else {
        const Node parent = resolve(a, steps, count - 1);
        const uint32_t step = steps[2 * (count - 1)];
        const uint32_t i = steps[2 * (count - 1) + 1];
        switch (step) {
        case wire::kChild:
            if (!parent.object || i >= parent.object->getNumChildren())
                throwReadError("No object at that place");
            made.object = parent.object->getChild(i);
            break;
        case wire::kProperties:
            if (!parent.object)
                throwReadError("No object at that place");
            made.compound = parent.object->getProperties();
            break;
        case wire::kSubCompound:
        case wire::kSimple: {
            if (!parent.compound || i >= parent.compound->getNumProperties())
                throwReadError("No property at that place");
            const AbcA::PropertyHeader& h = parent.compound->getPropertyHeader(i);
            if (step == wire::kSubCompound)
                made.compound = parent.compound->getCompoundProperty(i);
            else if (h.isScalar())
                made.scalar = parent.compound->getScalarProperty(i);
            else
                made.array = parent.compound->getArrayProperty(i);
            break;
        }
        default:
            throwReadError("No such step");
        }
    }
    return a.nodes.keep(steps, count * 2u, std::move(made));
}

// The values of a fixed-size scalar, or its strings.
void scalarSample(Record& r, const AbcA::ScalarPropertyReader& p, AbcA::index_t i)
{
    const AbcA::DataType& dt = p.getHeader().getDataType();
    const size_t length = r.beginLength();
    if (dt.getPod() == AbcA::kStringPOD) {
        std::vector<std::string> s;
        p.getStringSample(i, s);
        for (const std::string& v : s)
            r.str(v);
    } else if (dt.getPod() == AbcA::kWstringPOD) {
        std::vector<std::wstring> s;
        p.getWstringSample(i, s);
        for (const std::wstring& v : s)
            r.wstr(v);
    } else {
        p.getSample(i, r.grow(dt.getNumBytes()));
    }
    r.endLength(length);
}

void dimensions(Record& r, const AbcA::Dimensions& d)
{
    r.u32(static_cast<uint32_t>(d.rank()));
    for (uint64_t v : d.values())
        r.u64(v);
}

// Answers one request into r; a sample's values may follow it unbuffered
// (tail, tailBytes).
void answer(Archive& a, const wire::Request& q, const uint32_t* steps, Record& r, AbcA::ArraySamplePtr& tail)
{
    // A copy: keeping the nodes a record reads may forget this one.
    const Node n = resolve(a, steps, q.steps);
    const auto index = static_cast<AbcA::index_t>(q.index);
    switch (q.op) {
    case wire::kObject:
        if (!n.object)
            throwReadError("No object at that place");
        serve::faults().answering(*n.object);
        a.path.assign(steps, steps + 2 * q.steps);
        objectRecord(r, *n.object, a);
        return;
    case wire::kCompound:
        if (!n.compound)
            throwReadError("No compound at that place");
        a.path.assign(steps, steps + 2 * q.steps);
        compoundRecord(r, *n.compound, a);
        return;
    case wire::kScalarSample:
        if (!n.scalar)
            throwReadError("No scalar property at that place");
        scalarSample(r, *n.scalar, index);
        return;
    default:
        break;
    }
    if (!n.array)
        throwReadError("No array property at that place");
    const AbcA::ArrayPropertyReader& p = *n.array;
    if (q.op == wire::kKey) {
        a.keysAsked = true;
        AbcA::ArraySampleKey key;
        p.getKey(index, key);
        serve::faults().key(key);
        r.u64(key.numBytes);
        r.raw(key.digest, sizeof key.digest);
    } else if (q.op == wire::kDims) {
        dimensions(r, p.getDimensions(index));
    } else if (q.op == wire::kArraySample) {
        const auto* core = dynamic_cast<const AbcCoreHDF5::ArrayPropertyReader*>(&p);
        AbcA::Dimensions dims;
        uint64_t offset = 0, bytes = 0;
        const AbcA::ArraySamplePtr s =
            core ? core->getSampleOrPlace(index, dims, offset, bytes) : p.getSample(index);
        if (!s) {
            // The values lie whole in the archive file: the reading process
            // reads them there, as they are.
            dimensions(r, dims);
            r.u8(1);
            r.u64(offset);
            r.u64(bytes);
            return;
        }
        dimensions(r, s->getDimensions());
        r.u8(0);
        const AbcA::PlainOldDataType pod = s->getDataType().getPod();
        if (pod == AbcA::kStringPOD || pod == AbcA::kWstringPOD) {
            const size_t length = r.beginLength();
            const uint64_t count = s->size() * s->getDataType().getExtent();
            for (uint64_t k = 0; k < count; ++k) {
                if (pod == AbcA::kStringPOD)
                    r.str(static_cast<const std::string*>(s->getData())[k]);
                else
                    r.wstr(static_cast<const std::wstring*>(s->getData())[k]);
            }
            r.endLength(length);
        } else {
            r.u64(s->numBytes());
            tail = s;
        }
    } else {
        throwReadError("Unknown request");
    }
}

// Sample values of a sibling that go along with another's answer at most.
constexpr uint64_t kBundledBytes = 64 << 10;

// The answers written for the reading process lately, asked for, read
// ahead or sent along with another (by their requests' keys' hashes): a
// schema reads its changing properties sample after sample, and each of
// those answers took along the one stored sample of every constant sibling
// again, which the reading process already held (a read of 3 samples of
// each of 1,000 meshes built every such answer three times), or read
// again one too large to go along. A key whose hash is here by chance, or
// forgotten, costs only its request when it is wanted.
class Written {
public:
    // Whether the answer to the request k was written already (or was too
    // large to go along); notes that it is now.
    bool sent(std::string_view k)
    {
        const uint64_t h = hashBytes(k.data(), k.size());
        if (has(h))
            return true;
        if (m_tables[0].size() >= kSlots / 2) {
            // The older table goes, the newer becomes the older: the
            // latest kSlots / 2 answers at least are always known.
            std::swap(m_tables[0], m_tables[1]);
            m_tables[0].reset();
        }
        m_tables[0].add(h, high(h));
        return false;
    }
    bool has(std::string_view k) const { return has(hashBytes(k.data(), k.size())); }

private:
    // The hashes in two indexes (a hash's low half as its bits, its high
    // half standing for its place), the newer grown up to kSlots slots as
    // it takes kSlots / 2 hashes, then made the older and the older
    // emptied: a set of them made and freed a node an answer, and emptied
    // whole, it forgot the answers written just before.
    static constexpr size_t kSlots = 1 << 13;
    // Below the places an index keeps for itself.
    static uint32_t high(uint64_t h) { return static_cast<uint32_t>(h >> 33); }
    bool has(uint64_t h) const
    {
        const auto is = [&](uint32_t place) { return place == high(h); };
        return m_tables[0].find(h, is) != PlaceIndex::kNone || m_tables[1].find(h, is) != PlaceIndex::kNone;
    }
    PlaceIndex m_tables[2];
};
using wire::requestKey;

// The head of a bundle's entry (wire::kBundleEntryHead) for the answer
// that follows: what it answers, then its flag (failed, until set) and the
// room for its length, where the flag lies.
size_t bundleEntryHead(Record& b, uint32_t property, uint32_t op, uint64_t stored)
{
    b.u32(property);
    b.u32(op);
    b.u64(stored);
    const size_t flag = b.size();
    b.u8(0);
    b.beginLength();
    return flag;
}

// One entry of a bundle: an answer and what it answers.
void bundleEntry(Record& b, uint32_t property, uint32_t op, uint64_t stored, bool ok, const Record& r,
    const AbcA::ArraySamplePtr& tail)
{
    const size_t flag = bundleEntryHead(b, property, op, stored);
    b.raw(r.bytes().data(), r.bytes().size());
    if (tail)
        b.raw(tail->getData(), tail->numBytes());
    b.setU8(flag, ok ? 1 : 0);
    b.endLength(flag + 1);
}

// The answer to a request for a sample of a compound's property, with the
// same sample of the compound's other properties, into b (empty, and left
// so when there is nothing to add): a schema reads them side by side, one
// round trip each. Where the reading process asks for keys, each array
// sample's key goes along with it, read while its dataset is still open
// (the reader keeps it for that): asked for on its own, each key cost
// another open of its sample and a round trip. Only small answers go
// along, each answered in place.
void bundle(Archive& a, const wire::Request& q, const uint32_t* steps, const Record& r,
    const AbcA::ArraySamplePtr& tail, Written& written, Record& b)
{
    const uint32_t last = steps[2 * (q.steps - 1) + 1];
    std::vector<uint32_t> path(steps, steps + 2 * q.steps);
    const Node parent = resolve(a, steps, q.steps - 1);
    const auto* core = dynamic_cast<const AbcCoreHDF5::CompoundPropertyReader*>(parent.compound.get());
    if (!core)
        return;
    // What the archive's bundles may still take: past it, nothing more goes
    // along in this server.
    const uint64_t entriesLeft = wire::mostEntriesAlong(a.fileBytes) - a.alongEntries;
    const uint64_t bytesLeft = wire::mostBytesAlong(a.fileBytes) - a.alongBytes;
    uint32_t count = 1;
    b.u32(0);
    bundleEntry(b, last, q.op, q.index, true, r, tail);
    bool full = b.size() > bytesLeft;
    const auto add = [&](uint32_t property, uint32_t op, uint64_t stored) {
        if (full || count + 1 > entriesLeft) {
            full = true;
            return;
        }
        path[2 * (q.steps - 1) + 1] = property;
        if (written.sent(requestKey(q.archive, op, stored, path.data(), q.steps)))
            return;
        wire::Request sq = q;
        sq.op = op;
        sq.index = stored;
        const size_t entry = b.size();
        const size_t flag = bundleEntryHead(b, property, op, stored);
        const size_t length = flag + 1;
        AbcA::ArraySamplePtr st;
        const bool ok = recordedIn(b, length + 8, st, [&] { answer(a, sq, path.data(), b, st); });
        const uint64_t tailBytes = st ? st->numBytes() : 0;
        if (b.size() - (length + 8) + tailBytes > kBundledBytes) {
            b.truncate(entry);
            return;
        }
        if (b.size() + tailBytes > bytesLeft) {
            b.truncate(entry);
            full = true;
            return;
        }
        if (tailBytes)
            b.raw(st->getData(), tailBytes);
        b.setU8(flag, ok ? 1 : 0);
        b.endLength(length);
        ++count;
    };
    if (a.keysAsked && q.op == wire::kArraySample)
        add(last, wire::kKey, q.index);
    for (size_t i = 0; i < core->getNumProperties(); ++i) {
        const AbcA::PropertyHeader& h = core->getPropertyHeader(i);
        if (i == last || h.isCompound() || !(h.isScalar() ? a.scalarsAsked : a.arraysAsked))
            continue;
        // The stored sample that the same sample index reads there.
        const AbcCoreHDF5::SampleInfo& info = core->sampleInfo(i);
        uint64_t stored = q.index;
        if (stored >= info.numSamples)
            continue;
        if (stored > info.lastChanged)
            stored = info.lastChanged;
        else if (stored < info.firstChanged)
            stored = 0;
        add(static_cast<uint32_t>(i), h.isScalar() ? wire::kScalarSample : wire::kArraySample, stored);
        if (a.keysAsked && h.isArray())
            add(static_cast<uint32_t>(i), wire::kKey, stored);
    }
    if (count == 1 || b.size() > bytesLeft) {
        b.truncate(0);
        return;
    }
    b.setU32(0, count);
    a.alongEntries += count;
    a.alongBytes += b.size();
}

// What answering a request uses besides its archive.
struct Answering {
    Archives archives;
    // Archives open at most (openArchivesWithin).
    size_t openArchives = kOpenArchives;
    Output out;
    Written written;
    // The storage of the answers, kept from one to the next: an answer
    // lives only until it is written.
    Record answered, bundled;
};

// Closes what libhdf5 holds of the archive; its descriptor stays.
void closeReaders(Archive& a)
{
    a.nodes.clear();
    a.reader.reset();
}

// Opens the reader of a, first closing that of the archive asked about
// least recently, and giving its descriptor back, where the archives that
// hold theirs would be more than s.openArchives.
void openReader(Answering& s, Archive& a)
{
    size_t held = 0;
    Archive* oldest = nullptr;
    for (auto& other : s.archives) {
        Archive& o = other.second;
        if (&o == &a || o.fileFd < 0)
            continue;
        ++held;
        if (!oldest || o.used < oldest->used)
            oldest = &o;
    }
    if (oldest && held >= s.openArchives) {
        closeReaders(*oldest);
        ::close(oldest->fileFd);
        oldest->fileFd = -1;
    }
    a.reader = AbcCoreHDF5::ArchiveReader::open(a.name, a.fileFd);
}

// Opens the archive of a kOpen request with its descriptors (the cache
// file, the archive file, the transfer file), and writes its record (a
// first open) into r. cut: not all of them came, this process holding as
// many descriptors as it may (those that came are used where they can be:
// the cache file, to say why).
void openArchive(
    Answering& s, Archive& a, const wire::Request& q, const char* name, const int* fds, bool cut, Record& r)
{
    closeReaders(a);
    if (a.fileFd >= 0)
        ::close(a.fileFd);
    a.fileFd = cut ? -1 : fds[1];
    if (cut && fds[1] >= 0)
        ::close(fds[1]);
    if (s.out.cache.fd < 0) {
        s.out.cache.fd = fds[0];
        s.out.transferFd = fds[2];
        struct stat st;
        s.out.cache.end = ::fstat(s.out.cache.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    } else {
        for (int fd : {fds[0], fds[2]})
            if (fd >= 0)
                ::close(fd);
    }
    if (s.out.cache.fd < 0)
        return;
    a.name.assign(name, q.nameBytes);
    if (cut) {
        rlimit files;
        const std::string limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
            ? ", " + std::to_string(files.rlim_cur)
            : std::string();
        throwReadError("Could not open file: " + a.name +
            " (too many open files: its reader holds as many as it may" + limit + ")");
    }
    struct stat st;
    a.fileBytes = ::fstat(a.fileFd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    openReader(s, a);
    if (q.index == 0)
        archiveRecord(r, a);
}

// Answers a request other than kOpen into the cache (or transfer) file;
// ahead: nobody asked yet, and an answer for the transfer file (which
// holds only the next answer asked for) is not written (false).
bool respond(
    Answering& s, Archive& a, const wire::Request& q, const uint32_t* steps, wire::Reply& reply, bool ahead)
{
    s.answered.reuse();
    s.bundled.reuse();
    Record& r = s.answered;
    Record& bundled = s.bundled;
    AbcA::ArraySamplePtr tail;
    s.written.sent(requestKey(q.archive, q.op, q.index, steps, q.steps));
    const bool done = recordedIn(r, 0, tail, [&] {
        if (a.fileFd < 0)
            throwReadError("The archive is not open");
        if (!a.reader)
            openReader(s, a);
        answer(a, q, steps, r, tail);
    });
    reply = wire::Reply();
    if (!done)
        reply.status = wire::kFailed;
    if (reply.status == wire::kDone && (!tail || tail->numBytes() <= kBundledBytes) &&
        (q.op == wire::kScalarSample || q.op == wire::kArraySample) && q.steps > 0 &&
        steps[2 * (q.steps - 1)] == wire::kSimple) {
        bundle(a, q, steps, r, tail, s.written, bundled);
        if (bundled.size() > 0) {
            reply.place = wire::kBundle;
            tail.reset();
        }
    }
    if (ahead && tail && tail->numBytes() > wire::kTransferBytes)
        return false;
    const Record& out = bundled.size() > 0 ? bundled : r;
    if (!append(s.out, out.bytes(), tail ? tail->getData() : nullptr, tail ? tail->numBytes() : 0, reply)) {
        reply.status = wire::kFailed;
        reply.length = 0;
    }
    return true;
}

// ---------------------------------------------------------------- reading ahead

// A request as the reading process makes it: its op, sample and path.
struct Asked {
    uint32_t op = 0;
    uint64_t index = 0;
    std::vector<uint32_t> steps;
};

// Something to read ahead: a request, or the object a walk reaches after
// the one at steps (with the requests it will make there).
struct Planned {
    bool next = false;
    Asked asked;
};

// Answers read ahead at most, waiting to be asked for; the ones read
// longest ago go first.
constexpr size_t kAheadAnswers = 64;
// Requests remembered of one object, and kinds of objects remembered.
constexpr size_t kScriptLength = 256;
constexpr size_t kScripts = 64;
// Reading ahead costs a credit a piece and earns two whenever an answer
// read ahead is used (asked for, or used where it went along with a
// reply): what is read for nothing stays bounded by what was read ahead to
// some use, and while all of it is used, reading ahead goes further each
// time, up to kMostCredit pieces.
constexpr int kStartCredit = 8;
constexpr int kMostCredit = 64;
constexpr int kCreditPerUse = 2;
// Pieces read ahead between a request and its reply at most.
constexpr int kAheadBeforeReply = 64;

struct ReadAhead {
    uint32_t archive = 0;
    // The object asked for last, its kind (its schema), and the requests
    // made under it since: what the next object of that kind is asked.
    std::vector<uint32_t> object;
    std::string kind;
    std::vector<Asked> script;
    std::unordered_map<std::string, std::vector<Asked>> scripts;
    std::deque<Planned> plan;
    // Request key -> its answer and when it was read.
    std::unordered_map<std::string, std::pair<wire::Reply, uint64_t>> answered;
    uint64_t clock = 0;
    int credit = kStartCredit;
    wire::AheadStatus* status = nullptr;
};
// Everything the server keeps from one request to the next: made by main
// and handed to what uses it, so that what each function reads and
// changes shows in its signature.
struct Server {
    Answering answering;
    ReadAhead ahead;
    // Orders the archives by when each was last asked about (Archive::used).
    uint64_t clock = 0;
    // The status file (wire::AheadStatus), where there is one.
    wire::AheadStatus* status = nullptr;
    // The message of a reply, its storage kept from one to the next
    // (replyMessage).
    std::string message;
};

// Names in the status file the request that the work done while it lives
// is for, other than the one asked last: what ends the server in between
// is that request's fault, not the one the reading process has in flight.
class Busy {
public:
    Busy(wire::AheadStatus& st, uint32_t archive, uint32_t op, uint64_t index,
        const std::vector<uint32_t>& steps)
        : m_st(st)
    {
        // A path too deep to name names no request (op 0): the archive is
        // then only read nothing ahead of from then on.
        const bool named = steps.size() / 2 <= wire::kMaxAheadSteps;
        m_st.archive = archive;
        m_st.op = named ? op : 0;
        m_st.index = index;
        m_st.steps = named ? static_cast<uint32_t>(steps.size() / 2) : 0;
        if (named && !steps.empty())
            std::memcpy(m_st.path, steps.data(), steps.size() * 4);
        __atomic_store_n(&m_st.reading, 1u, __ATOMIC_SEQ_CST);
    }
    ~Busy() { __atomic_store_n(&m_st.reading, 0u, __ATOMIC_SEQ_CST); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    wire::AheadStatus& m_st;
};

std::vector<uint32_t> joined(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    std::vector<uint32_t> out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The schema of the object at steps, from its parent's list of children.
std::string kindOf(Archive& a, const std::vector<uint32_t>& steps)
{
    if (steps.empty())
        return a.reader->getTop()->getHeader().getMetaData().get("schema");
    const Node parent = resolve(a, steps.data(), static_cast<uint32_t>(steps.size() / 2 - 1));
    const uint32_t i = steps.back();
    if (!parent.object || i >= parent.object->getNumChildren())
        throwReadError("No object at that place");
    return parent.object->getChildHeader(i).getMetaData().get("schema");
}

// The object a depth-first walk reaches after the one at steps: its first
// child, else the next child of the nearest parent that has one more.
bool nextObject(Archive& a, std::vector<uint32_t> steps, std::vector<uint32_t>& next)
{
    const Node n = resolve(a, steps.data(), static_cast<uint32_t>(steps.size() / 2));
    if (n.object && n.object->getNumChildren() > 0) {
        next = steps;
        next.push_back(wire::kChild);
        next.push_back(0);
        return true;
    }
    while (steps.size() >= 2) {
        const uint32_t i = steps.back();
        steps.pop_back();
        if (steps.back() != wire::kChild)
            return false;
        steps.pop_back();
        const Node parent = resolve(a, steps.data(), static_cast<uint32_t>(steps.size() / 2));
        if (parent.object && i + 1 < parent.object->getNumChildren()) {
            next = steps;
            next.push_back(wire::kChild);
            next.push_back(i + 1);
            return true;
        }
    }
    return false;
}

// Plans what comes after the object at steps is asked for: the requests
// made of the last object of its kind, then the next object.
void planAfterObject(ReadAhead& r, const std::vector<uint32_t>& steps, const std::string& kind)
{
    const auto s = r.scripts.find(kind);
    if (s != r.scripts.end())
        for (const Asked& q : s->second)
            r.plan.push_back({false, {q.op, q.index, joined(steps, q.steps)}});
    Planned next;
    next.next = true;
    next.asked.steps = steps;
    r.plan.push_back(std::move(next));
}

// Notes a request the reading process made (answered here or ahead).
void noteAsked(ReadAhead& r, Archive& a, const wire::Request& q, const uint32_t* steps)
{
    if (q.archive != r.archive) {
        r.archive = q.archive;
        r.object.clear();
        r.kind.clear();
        r.script.clear();
        r.scripts.clear();
        r.plan.clear();
    }
    if ((q.flags & wire::kNoReadAhead) || !r.status || !a.reader || q.steps > wire::kMaxAheadSteps) {
        r.plan.clear();
        return;
    }
    const std::vector<uint32_t> path(steps, steps + 2 * q.steps);
    // The object the requests that follow are made of: what the next one
    // of its kind will be asked is learnt from them.
    const auto objectAsked = [&](const std::vector<uint32_t>& object) {
        if (!r.script.empty() && (r.scripts.size() < kScripts || r.scripts.count(r.kind)))
            r.scripts[r.kind] = std::move(r.script);
        r.script.clear();
        r.object = object;
        r.plan.clear();
        try {
            // Its parent's reader may have to be made again.
            Busy busy(*r.status, q.archive, wire::kObject, 0, object);
            r.kind = kindOf(a, object);
            planAfterObject(r, object, r.kind);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        } catch (const std::exception&) {
            r.kind.clear();
        }
    };
    if ((q.op == wire::kOpen && q.index == 0) || q.op == wire::kObject) {
        objectAsked(path);
        return;
    }
    if (q.op == wire::kOpen)
        return;
    // A request under the properties of another object than the last one
    // asked for, whose answer went ahead: that object is the one asked now.
    size_t below = 0;
    while (below + 1 < path.size() && path[below] == wire::kChild)
        below += 2;
    if (below < path.size() && path[below] == wire::kProperties &&
        (below != r.object.size() || !std::equal(r.object.begin(), r.object.end(), path.begin())))
        objectAsked(std::vector<uint32_t>(path.begin(), path.begin() + below));
    // Asked before it was read ahead: what was planned up to it is past.
    for (auto p = r.plan.begin(); p != r.plan.end(); ++p)
        if (!p->next && p->asked.op == q.op && p->asked.index == q.index && p->asked.steps == path) {
            r.plan.erase(r.plan.begin(), std::next(p));
            break;
        }
    // A request under the object's properties: its path from the object.
    if (path.size() > r.object.size() && std::equal(r.object.begin(), r.object.end(), path.begin()) &&
        path[r.object.size()] == wire::kProperties && r.script.size() < kScriptLength)
        r.script.push_back(
            {q.op, q.index, std::vector<uint32_t>(path.begin() + r.object.size(), path.end())});
}

// The answer read ahead for a request, taken (false when none was).
bool takeAnswered(ReadAhead& r, const wire::Request& q, const uint32_t* steps, wire::Reply& reply)
{
    const auto it = r.answered.find(requestKey(q.archive, q.op, q.index, steps, q.steps));
    if (it == r.answered.end())
        return false;
    reply = it->second.first;
    r.answered.erase(it);
    r.credit = std::min(r.credit + kCreditPerUse, kMostCredit);
    return true;
}

// The message of a reply into out: the reply, then the answers read ahead
// in its archive, which go along with it (and are forgotten here: the
// reading process keeps them, and says when it uses one, see
// wire::Request). out keeps its storage from one reply to the next: made
// anew and grown by each answer, every message of a walk allocated its
// largest blocks again, each of which had malloc sort the small blocks
// that libhdf5 had freed meanwhile.
void replyMessage(ReadAhead& ahead, wire::Reply reply, uint32_t archive, std::string& out)
{
    out.assign(sizeof reply, '\0');
    uint32_t n = 0;
    for (auto it = ahead.answered.begin(); it != ahead.answered.end() && n < wire::kMostAhead;) {
        const wire::KeyParts key = wire::keyParts(it->first);
        if (key.archive != archive) {
            ++it;
            continue;
        }
        const wire::Reply& r = it->second.first;
        wire::Ahead e;
        e.op = key.op;
        e.index = key.index;
        e.steps = key.steps;
        e.status = r.status;
        e.place = r.place;
        e.offset = r.offset;
        e.length = r.length;
        out.append(reinterpret_cast<const char*>(&e), sizeof e);
        out.append(key.path, key.steps * 8ull);
        ++n;
        // Not read ahead again: Answering::written knows it.
        it = ahead.answered.erase(it);
    }
    reply.ahead = n;
    std::memcpy(&out[0], &reply, sizeof reply);
}

// Whether anything planned may be read ahead now.
bool mayReadAhead(const ReadAhead& r)
{
    return !r.plan.empty() && r.credit > 0;
}

// Answers one planned request ahead of being asked (true: some work was
// done, look for a request before the next).
bool readAheadOne(Server& s)
{
    ReadAhead& r = s.ahead;
    while (mayReadAhead(r)) {
        Planned p = std::move(r.plan.front());
        r.plan.pop_front();
        const auto found = s.answering.archives.find(r.archive);
        if (found == s.answering.archives.end() || !found->second.reader) {
            r.plan.clear();
            return false;
        }
        Archive& a = found->second;
        if (p.next) {
            std::vector<uint32_t> next;
            std::string kind;
            try {
                // The readers of the object and its parents may have to be
                // made again.
                Busy busy(*r.status, r.archive, wire::kObject, 0, p.asked.steps);
                // Past the depth a status can name, the walk is not
                // followed further.
                if (!nextObject(a, p.asked.steps, next) || next.size() / 2 > wire::kMaxAheadSteps)
                    continue;
                kind = kindOf(a, next);
            } catch (const std::bad_alloc&) {
                outOfMemory();
            } catch (const std::exception&) {
                continue;
            }
            // The object first, then what will be asked there, in order.
            std::deque<Planned> rest;
            rest.swap(r.plan);
            r.plan.push_back({false, {wire::kObject, 0, next}});
            planAfterObject(r, next, kind);
            r.plan.insert(r.plan.end(), rest.begin(), rest.end());
            continue;
        }
        const Asked& q = p.asked;
        const uint32_t count = static_cast<uint32_t>(q.steps.size() / 2);
        if (count > wire::kMaxAheadSteps)
            continue;
        std::string key = requestKey(r.archive, q.op, q.index, q.steps.data(), count);
        if (r.answered.count(key) || s.answering.written.has(key))
            continue;
        if (r.answered.size() >= kAheadAnswers) {
            auto oldest = r.answered.begin();
            for (auto it = r.answered.begin(); it != r.answered.end(); ++it)
                if (it->second.second < oldest->second.second)
                    oldest = it;
            r.answered.erase(oldest);
        }
        --r.credit;
        wire::Request rq;
        rq.op = q.op;
        rq.archive = r.archive;
        rq.index = q.index;
        rq.steps = count;
        wire::Reply reply;
        bool kept = false;
        {
            Busy busy(*r.status, rq.archive, rq.op, rq.index, q.steps);
            kept = respond(s.answering, a, rq, q.steps.data(), reply, true);
        }
        if (kept)
            r.answered.emplace(std::move(key), std::make_pair(reply, ++r.clock));
        return true;
    }
    return false;
}

// Whether the reading process has sent a request not yet taken.
bool requestWaiting()
{
    pollfd p = {wire::kServerSocket, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

// Handles one request; false when the reading process is gone.
bool serveOne(Server& s, std::vector<char>& buffer)
{
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
    iovec iov = {buffer.data(), buffer.size()};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Blocked until the request comes: a waiter that spins holds the core
    // the reading process may need.
    const ssize_t got =
        retryInterrupted([&] { return ::recvmsg(wire::kServerSocket, &msg, MSG_CMSG_CLOEXEC); });
    if (got <= 0)
        return false;
    int fds[3] = {-1, -1, -1};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(fds, CMSG_DATA(c), std::min<size_t>(c->cmsg_len - CMSG_LEN(0), sizeof fds));
    // Descriptors dropped on the way: this process holds as many as it may.
    const bool cut = (msg.msg_flags & MSG_CTRUNC) != 0;

    wire::Request q;
    if (static_cast<size_t>(got) < sizeof q)
        return false;
    std::memcpy(&q, buffer.data(), sizeof q);
    if (q.steps > wire::kMaxSteps || q.nameBytes > wire::kMaxNameBytes ||
        sizeof q + q.steps * 8ull + q.nameBytes != static_cast<uint64_t>(got))
        return false;
    // Taken: from here on, an end of this server is this request's fault
    // (or the one read ahead meanwhile).
    if (s.status)
        __atomic_store_n(&s.status->received, q.number, __ATOMIC_SEQ_CST);
    std::vector<uint32_t> steps(q.steps * 2);
    if (q.steps)
        std::memcpy(steps.data(), buffer.data() + sizeof q, q.steps * 8ull);

    s.ahead.credit =
        std::min(s.ahead.credit + kCreditPerUse * static_cast<int>(std::min<uint32_t>(q.taken, kMostCredit)),
            kMostCredit);
    wire::Reply reply;
    Archive& a = s.answering.archives[q.archive];
    a.used = ++s.clock;
    if (q.op == wire::kOpen) {
        Record r;
        AbcA::ArraySamplePtr none;
        const bool done = recordedIn(r, 0, none,
            [&] { openArchive(s.answering, a, q, buffer.data() + sizeof q + q.steps * 8ull, fds, cut, r); });
        // Nowhere to say why: the status says it.
        if (s.answering.out.cache.fd < 0 && cut)
            _exit(wire::kExitFiles);
        if (s.answering.out.cache.fd < 0)
            return false;
        if (!done)
            reply.status = wire::kFailed;
        if (!append(s.answering.out, r.bytes(), nullptr, 0, reply)) {
            reply.status = wire::kFailed;
            reply.length = 0;
        }
    } else {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
        if (s.answering.out.cache.fd < 0)
            return false;
        a.scalarsAsked = a.scalarsAsked || q.op == wire::kScalarSample;
        a.arraysAsked = a.arraysAsked || q.op == wire::kArraySample;
        const bool taken = takeAnswered(s.ahead, q, steps.data(), reply);
        if (!taken && a.fileFd < 0) {
            // Its descriptor was given back: the reading process gives it
            // again.
            reply = wire::Reply();
            reply.status = wire::kReopen;
        } else if (!taken) {
            respond(s.answering, a, q, steps.data(), reply, false);
        }
        serve::faults().answered(q, reply, s.answering.out.cache);
    }
    reply.number = q.number;
    noteAsked(s.ahead, a, q, steps.data());
    // What the next requests will ask goes along with this reply, read
    // now: the reading process waits for it without cost, and each answer
    // sent along is an exchange saved.
    for (int k = 0; k < kAheadBeforeReply && mayReadAhead(s.ahead) && readAheadOne(s); ++k) { }
    replyMessage(s.ahead, reply, q.archive, s.message);
    if (!serve::faults().replying(s.message, a.fileFd, s.answering.out.cache))
        return false;
    return serve::sendMessage(s.message);
}

} // namespace

int main()
{
    // Ends with the reading process, even while stopped (SIGSTOP keeps a
    // process from seeing its socket close, and a stopped server held its
    // descriptors and the cache file until it was continued): the kernel
    // kills it when the thread that started it ends, the reading process's
    // main thread or one it keeps until the server has ended
    // (factory/hdf5_server.cpp). One that ended before this took hold
    // finds its socket closed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::set_new_handler(outOfMemory);
    Server server;
    // Blocks of 1 MiB and more (the record of a wide object's children, a
    // sample read here) are mapped apart and given back when freed. Left
    // to raise that bound to the largest block freed so far, malloc kept
    // in its heap what they had held, and the server of a walk of 100,000
    // objects grew 15 MB past the most it ever held at once. Smaller ones
    // stay in the heap to be used again: libhdf5 zeroes a structure of
    // about half a megabyte for every file it opens, and with the bound at
    // 128 KiB each was mapped afresh, every page of it a page fault, which
    // doubled the server's page faults of a scene of 300 small archives
    // (42,400 where 12,200 are now).
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // A write past the file size limit the reading process was given fails
    // here (and the archive says there is no room) instead of ending us.
    std::signal(SIGXFSZ, SIG_IGN);
#ifndef ZABC_SERVE_SANITIZED
    const rlimit data = {wire::kServerMemoryMiB << 20, wire::kServerMemoryMiB << 20};
    ::setrlimit(RLIMIT_DATA, &data);
#endif
    // Each archive holds a few descriptors here; a scene may name hundreds.
    rlimit files;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        ::getrlimit(RLIMIT_NOFILE, &files);
        server.answering.openArchives = openArchivesWithin(files.rlim_cur);
    }
    // Without a status file to say what it reads ahead, it reads nothing
    // ahead: a fault there would be blamed on another request.
    struct stat st;
    if (::fstat(wire::kServerStatus, &st) == 0 &&
        static_cast<uint64_t>(st.st_size) >= sizeof(wire::AheadStatus)) {
        void* page = ::mmap(
            nullptr, sizeof(wire::AheadStatus), PROT_READ | PROT_WRITE, MAP_SHARED, wire::kServerStatus, 0);
        if (page != MAP_FAILED)
            server.status = server.ahead.status = static_cast<wire::AheadStatus*>(page);
    }
    if (!serve::faults().readsAhead())
        server.ahead.status = nullptr;
    std::vector<char> buffer(sizeof(wire::Request) + wire::kMaxSteps * 8ull + wire::kMaxNameBytes + 1);
    for (;;) {
        // With nothing to read ahead, the socket is not looked at twice
        // before each request is taken.
        if (mayReadAhead(server.ahead) && !requestWaiting() && readAheadOne(server))
            continue;
        serve::faults().waiting();
        if (!serveOne(server, buffer))
            break;
    }
    for (auto& a : server.answering.archives)
        closeReaders(a.second);
    return 0;
}
