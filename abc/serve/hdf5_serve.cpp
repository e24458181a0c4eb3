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
#include "abc/util/error.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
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

namespace {

using namespace zabc;
namespace wire = AbcCoreHDF5::wire;

// The records of one answer, built in memory, written in one go.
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
    void raw(const void* p, size_t n) { m_bytes.append(static_cast<const char*>(p), n); }
    std::string& bytes() { return m_bytes; }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// What a node path resolves to: the reader of an object or a property.
struct Node {
    AbcA::ObjectReaderPtr object;
    AbcA::CompoundPropertyReaderPtr compound;
    AbcA::ScalarPropertyReaderPtr scalar;
    AbcA::ArrayPropertyReaderPtr array;
    uint64_t used = 0;
};

// Readers made for the reading process are kept for its next requests; the
// ones it has not asked about for longest go once there are more than this,
// and are made again from their parents when asked about again (a walk
// moves on; keeping every reader kept every group of the archive open).
constexpr size_t kKeptNodes = 64;

struct Archive {
    int fileFd = -1;
    std::string name;
    AbcA::ArchiveReaderPtr reader;
    std::unordered_map<std::string, Node> nodes;
    uint64_t clock = 0;
    uint64_t used = 0;
};

// Archives whose files this server holds open; the ones asked about least
// recently are closed past this many, and opened again when asked about
// (their descriptors stay: the reading process gave them once).
constexpr size_t kOpenArchives = 64;

std::unordered_map<uint32_t, Archive> g_archives;
// The reading process's cache file, which holds every record, and its end;
// its transfer file, for big samples.
int g_cacheFd = -1;
int g_transferFd = -1;
uint64_t g_end = 0;
uint64_t g_clock = 0;

[[noreturn]] void outOfMemory()
{
    _exit(wire::kExitMemory);
}

// Runs read, which writes a record into r; what it throws becomes the
// record instead (the text of why), and false. An allocation that failed
// ends the server (outOfMemory).
template <class Read> bool recorded(Record& r, AbcA::ArraySamplePtr& tail, Read&& read)
{
    try {
        read();
        return true;
    } catch (const std::bad_alloc&) {
        outOfMemory();
    } catch (const std::exception& e) {
        r = Record();
        r.raw(e.what(), std::strlen(e.what()));
        tail.reset();
    }
    return false;
}

// Appends bytes (then more) at the end of the cache file; false when the
// file cannot take them.
bool append(const std::string& bytes, const void* more, uint64_t moreBytes, wire::Reply& reply)
{
    iovec parts[2] = {{const_cast<char*>(bytes.data()), bytes.size()}, {const_cast<void*>(more), moreBytes}};
    const bool transfer = moreBytes > wire::kTransferBytes && g_transferFd >= 0;
    const int fd = transfer ? g_transferFd : g_cacheFd;
    if (transfer)
        reply.place = wire::kTransfer;
    reply.offset = transfer ? 0 : g_end;
    reply.length = bytes.size() + moreBytes;
    uint64_t at = reply.offset;
    int n = moreBytes ? 2 : 1;
    iovec* p = parts;
    while (n > 0 && p->iov_len == 0) {
        ++p;
        --n;
    }
    while (n > 0) {
        const ssize_t w = ::pwritev(fd, p, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR)
            continue;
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
        g_end = at;
    return true;
}

// Keeps made as the node at key for the next requests.
Node& keep(Archive& a, const std::string& key, Node made)
{
    if (a.nodes.size() >= kKeptNodes) {
        // Forget the older half: a walk that comes back to them makes them
        // again from their parents.
        std::vector<uint64_t> stamps;
        stamps.reserve(a.nodes.size());
        for (const auto& n : a.nodes)
            stamps.push_back(n.second.used);
        std::nth_element(stamps.begin(), stamps.begin() + stamps.size() / 2, stamps.end());
        const uint64_t cut = stamps[stamps.size() / 2];
        for (auto n = a.nodes.begin(); n != a.nodes.end();)
            n = n->second.used < cut ? a.nodes.erase(n) : std::next(n);
    }
    made.used = ++a.clock;
    return a.nodes[key] = std::move(made);
}

std::string stepKey(const std::string& key, uint32_t step, uint32_t index)
{
    const uint32_t pair[2] = {step, index};
    return key + std::string(reinterpret_cast<const char*>(pair), sizeof pair);
}

// The compound c at key, and the records of its sub-compounds after its
// own, each with its length: whoever reads a compound's headers reads its
// sub-compounds' next, so one round trip serves the whole tree; they are
// kept as nodes for the samples asked about next.
void compoundRecord(Record& r, const AbcA::CompoundPropertyReader& c, Archive& a, const std::string& key)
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
        const AbcCoreHDF5::SampleInfo info = core ? core->sampleInfo(i) : AbcCoreHDF5::SampleInfo();
        r.u32(info.timeSampling);
        r.u32(info.numSamples);
        r.u32(info.firstChanged);
        r.u32(info.lastChanged);
        r.u8(info.scalarLike ? 1 : 0);
    }
    for (size_t i = 0; i < n; ++i) {
        if (!c.getPropertyHeader(i).isCompound())
            continue;
        Record sub;
        AbcA::ArraySamplePtr none;
        const bool read = recorded(sub, none, [&] {
            Node made;
            made.compound = c.getCompoundProperty(i);
            const std::string subKey = stepKey(key, wire::kSubCompound, static_cast<uint32_t>(i));
            keep(a, subKey, made);
            compoundRecord(sub, *made.compound, a, subKey);
        });
        r.u8(read ? 1 : 0);
        r.u64(sub.bytes().size());
        r.raw(sub.bytes().data(), sub.bytes().size());
    }
}

void objectRecord(Record& r, const AbcA::ObjectReader& o, Archive& a, const std::string& key)
{
    const size_t n = o.getNumChildren();
    r.u32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const AbcA::ObjectHeader& h = o.getChildHeader(i);
        r.str(h.getName());
        r.metaData(h.getMetaData());
    }
    // The top compound goes with its object: a walk that reads one reads
    // the other, and one round trip serves both.
    Record c;
    AbcA::ArraySamplePtr none;
    const bool read = recorded(c, none, [&] {
        Node made;
        made.compound = o.getProperties();
        const std::string propsKey = stepKey(key, wire::kProperties, 0);
        keep(a, propsKey, made);
        compoundRecord(c, *made.compound, a, propsKey);
    });
    r.u8(read ? 1 : 0);
    if (read)
        r.raw(c.bytes().data(), c.bytes().size());
    else
        r.str(c.bytes());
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
    objectRecord(r, *a.getTop(), archive, std::string());
}

// The node at path (steps of two u32 each), made from its parent where the
// archive keeps no reader for it.
Node& resolve(Archive& a, const uint32_t* steps, uint32_t count)
{
    const std::string key(reinterpret_cast<const char*>(steps), count * 8u);
    auto it = a.nodes.find(key);
    if (it != a.nodes.end()) {
        it->second.used = ++a.clock;
        return it->second;
    }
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
    return keep(a, key, std::move(made));
}

// The values of a fixed-size scalar, or its strings.
void scalarSample(Record& r, const AbcA::ScalarPropertyReader& p, AbcA::index_t i)
{
    const AbcA::DataType& dt = p.getHeader().getDataType();
    Record values;
    if (dt.getPod() == AbcA::kStringPOD) {
        std::vector<std::string> s;
        p.getStringSample(i, s);
        for (const std::string& v : s)
            values.str(v);
    } else if (dt.getPod() == AbcA::kWstringPOD) {
        std::vector<std::wstring> s;
        p.getWstringSample(i, s);
        for (const std::wstring& v : s)
            values.wstr(v);
    } else {
        std::vector<unsigned char> v(dt.getNumBytes());
        p.getSample(i, v.data());
        values.raw(v.data(), v.size());
    }
    r.u64(values.bytes().size());
    r.raw(values.bytes().data(), values.bytes().size());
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
    const std::string key(reinterpret_cast<const char*>(steps), q.steps * 8u);
    const auto index = static_cast<AbcA::index_t>(q.index);
    switch (q.op) {
    case wire::kObject:
        if (!n.object)
            throwReadError("No object at that place");
        objectRecord(r, *n.object, a, key);
        return;
    case wire::kCompound:
        if (!n.compound)
            throwReadError("No compound at that place");
        compoundRecord(r, *n.compound, a, key);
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
        AbcA::ArraySampleKey key;
        p.getKey(index, key);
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
            Record values;
            const uint64_t count = s->size() * s->getDataType().getExtent();
            for (uint64_t k = 0; k < count; ++k) {
                if (pod == AbcA::kStringPOD)
                    values.str(static_cast<const std::string*>(s->getData())[k]);
                else
                    values.wstr(static_cast<const std::wstring*>(s->getData())[k]);
            }
            r.u64(values.bytes().size());
            r.raw(values.bytes().data(), values.bytes().size());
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

// One entry of a bundle: an answer and what it answers.
void bundleEntry(Record& b, uint32_t property, uint32_t op, uint64_t stored, bool ok, const Record& r,
    const AbcA::ArraySamplePtr& tail)
{
    b.u32(property);
    b.u32(op);
    b.u64(stored);
    b.u8(ok ? 1 : 0);
    const uint64_t tailBytes = tail ? tail->numBytes() : 0;
    b.u64(r.bytes().size() + tailBytes);
    b.raw(r.bytes().data(), r.bytes().size());
    if (tailBytes)
        b.raw(tail->getData(), tailBytes);
}

// The answer to a request for a sample of a compound's property, with the
// same sample of the compound's other properties (and the key of an array
// sample): a schema reads them side by side, one round trip each. Only
// small ones go along; empty when there is nothing to add.
Record bundle(
    Archive& a, const wire::Request& q, const uint32_t* steps, Record& r, AbcA::ArraySamplePtr& tail)
{
    Record b;
    const uint32_t last = steps[2 * (q.steps - 1) + 1];
    std::vector<uint32_t> path(steps, steps + 2 * q.steps);
    const Node parent = resolve(a, steps, q.steps - 1);
    const auto* core = dynamic_cast<const AbcCoreHDF5::CompoundPropertyReader*>(parent.compound.get());
    if (!core)
        return b;
    uint32_t count = 1;
    Record entries;
    bundleEntry(entries, last, q.op, q.index, true, r, tail);
    const auto add = [&](uint32_t property, uint32_t op, uint64_t stored) {
        path[2 * (q.steps - 1) + 1] = property;
        wire::Request sq = q;
        sq.op = op;
        sq.index = stored;
        Record sr;
        AbcA::ArraySamplePtr st;
        const bool ok = recorded(sr, st, [&] { answer(a, sq, path.data(), sr, st); });
        if (sr.bytes().size() + (st ? st->numBytes() : 0) > kBundledBytes)
            return;
        bundleEntry(entries, property, op, stored, ok, sr, st);
        ++count;
    };
    if (q.op == wire::kArraySample)
        add(last, wire::kKey, q.index);
    for (size_t i = 0; i < core->getNumProperties(); ++i) {
        const AbcA::PropertyHeader& h = core->getPropertyHeader(i);
        if (i == last || h.isCompound())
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
    }
    if (count == 1)
        return b;
    b.u32(count);
    b.raw(entries.bytes().data(), entries.bytes().size());
    return b;
}

bool sendReply(const wire::Reply& reply)
{
    for (;;) {
        const ssize_t w = ::send(wire::kServerSocket, &reply, sizeof reply, MSG_NOSIGNAL);
        if (w == static_cast<ssize_t>(sizeof reply))
            return true;
        if (w < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Closes what libhdf5 holds of the archive; its descriptor stays.
void closeReaders(Archive& a)
{
    a.nodes.clear();
    a.reader.reset();
}

void openReader(Archive& a)
{
    a.reader = AbcCoreHDF5::ArchiveReader::open(a.name, "/proc/self/fd/" + std::to_string(a.fileFd));
    size_t open = 0;
    for (const auto& other : g_archives)
        open += other.second.reader ? 1 : 0;
    if (open <= kOpenArchives)
        return;
    Archive* oldest = nullptr;
    for (auto& other : g_archives)
        if (other.second.reader && &other.second != &a && (!oldest || other.second.used < oldest->used))
            oldest = &other.second;
    if (oldest)
        closeReaders(*oldest);
}

// Handles one request; false when the reading process is gone.
bool serveOne(std::vector<char>& buffer)
{
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
    iovec iov = {buffer.data(), buffer.size()};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // The next request of a walk comes soon after the reply: look for it
    // a little while before sleeping (see kSpinBeforeSleeping).
    ssize_t got;
    const auto since = std::chrono::steady_clock::now();
    do {
        got = ::recvmsg(wire::kServerSocket, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    } while ((got < 0 && errno == EINTR) ||
        (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            std::chrono::steady_clock::now() - since < wire::kSpinBeforeSleeping));
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        do {
            got = ::recvmsg(wire::kServerSocket, &msg, MSG_CMSG_CLOEXEC);
        } while (got < 0 && errno == EINTR);
    }
    if (got <= 0)
        return false;
    int fds[3] = {-1, -1, -1};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(fds, CMSG_DATA(c), std::min<size_t>(c->cmsg_len - CMSG_LEN(0), sizeof fds));

    wire::Request q;
    if (static_cast<size_t>(got) < sizeof q)
        return false;
    std::memcpy(&q, buffer.data(), sizeof q);
    if (q.steps > wire::kMaxSteps || q.nameBytes > wire::kMaxNameBytes ||
        sizeof q + q.steps * 8ull + q.nameBytes != static_cast<uint64_t>(got))
        return false;
    std::vector<uint32_t> steps(q.steps * 2);
    if (q.steps)
        std::memcpy(steps.data(), buffer.data() + sizeof q, q.steps * 8ull);

    wire::Reply reply;
    Archive& a = g_archives[q.archive];
    a.used = ++g_clock;
    if (q.op == wire::kOpen) {
        closeReaders(a);
        if (a.fileFd >= 0)
            ::close(a.fileFd);
        a.fileFd = fds[1];
        if (g_cacheFd < 0) {
            g_cacheFd = fds[0];
            g_transferFd = fds[2];
            struct stat st;
            g_end = ::fstat(g_cacheFd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        } else {
            for (int fd : {fds[0], fds[2]})
                if (fd >= 0)
                    ::close(fd);
        }
    } else {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    if (g_cacheFd < 0)
        return false;

    Record r;
    AbcA::ArraySamplePtr tail;
    const bool done = recorded(r, tail, [&] {
        if (q.op == wire::kOpen) {
            a.name.assign(buffer.data() + sizeof q + q.steps * 8ull, q.nameBytes);
            openReader(a);
            if (q.index == 0)
                archiveRecord(r, a);
        } else {
            if (a.fileFd < 0)
                throwReadError("The archive is not open");
            if (!a.reader)
                openReader(a);
            answer(a, q, steps.data(), r, tail);
        }
    });
    if (!done)
        reply.status = wire::kFailed;
    if (reply.status == wire::kDone && (!tail || tail->numBytes() <= kBundledBytes) &&
        (q.op == wire::kScalarSample || q.op == wire::kArraySample) && q.steps > 0 &&
        steps[2 * (q.steps - 1)] == wire::kSimple) {
        Record b = bundle(a, q, steps.data(), r, tail);
        if (b.bytes().size() > 0) {
            reply.place = wire::kBundle;
            r = std::move(b);
            tail.reset();
        }
    }
    if (!append(r.bytes(), tail ? tail->getData() : nullptr, tail ? tail->numBytes() : 0, reply)) {
        reply.status = wire::kFailed;
        reply.length = 0;
    }
    return sendReply(reply);
}

} // namespace

int main()
{
    std::set_new_handler(outOfMemory);
#ifndef ZABC_SERVE_SANITIZED
    const rlimit data = {wire::kServerMemoryMiB << 20, wire::kServerMemoryMiB << 20};
    ::setrlimit(RLIMIT_DATA, &data);
#endif
    // Each archive holds a few descriptors here; a scene may name hundreds.
    rlimit files;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::vector<char> buffer(sizeof(wire::Request) + wire::kMaxSteps * 8ull + wire::kMaxNameBytes + 1);
    while (serveOne(buffer)) { }
    for (auto& a : g_archives)
        closeReaders(a.second);
    return 0;
}
