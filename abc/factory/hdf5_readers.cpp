#include "abc/factory/hdf5_readers.h"

#include "abc/factory/hdf5_records.h"
#include "abc/factory/hdf5_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <memory>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zabc {
namespace AbcCoreFactory {

namespace wire = AbcCoreHDF5::wire;
using namespace AbcA;

namespace {

// Longest error text taken from the server; the rest is cut.
constexpr uint64_t kMaxErrorBytes = 1 << 16;
// What the answers that wait to be asked for (sent ahead, or along with
// another) may take of the process's memory past the archive's size: each
// is about a distinct object, property or sample that takes more of the
// archive than its entry here, so a sound archive never comes near it.
constexpr uint64_t kWaitingSlackBytes = 64 << 10;

// Where one answer lies in the cache file (or the transfer file, which
// holds only the last answer put there); failed: its text is an error.
struct Extent {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool failed = false;
    bool transfer = false;
    bool bundle = false;
    // Sent ahead by the server and not used yet (see Hdf5Server::tookAhead).
    bool ahead = false;
};

// An archive file's identity: the same one unchanged is read once.
struct FileKey {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const FileKey& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtimeSec == o.mtimeSec &&
            mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec;
    }
};

struct FileKeyHash {
    size_t operator()(const FileKey& k) const
    {
        uint64_t h = 14695981039346656037ull;
        for (uint64_t v : {k.dev, k.ino, k.size, uint64_t(k.mtimeSec), uint64_t(k.mtimeNsec),
                 uint64_t(k.ctimeSec), uint64_t(k.ctimeNsec)})
            h = (h ^ v) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

// A descriptor of the archive file, open while any reader of it lives (the
// server is given it when it opens the archive, so that it reads the very
// file that was looked at here).
struct FileHandle {
    int fd = -1;
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A file with no name in $TMPDIR (or /tmp), else in memory (inMemory).
int makeCacheFile(bool& inMemory)
{
    const char* tmp = std::getenv("TMPDIR");
    for (const char* dir : {tmp && *tmp ? tmp : "/tmp", "/tmp"}) {
        const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            inMemory = false;
            return fd;
        }
    }
    inMemory = true;
    return ::memfd_create("zabc_hdf5", MFD_CLOEXEC);
}

// One archive file as read for this process; kept for the process (the
// index of its records), never dropped.
struct Hdf5File {
    FileKey key;
    uint32_t id = 0;
    // The process's cache file, which holds the records of every archive,
    // and its transfer file.
    int cacheFd = -1;
    int transferFd = -1;
    // The name the server opens it as (the first one it was opened by).
    std::string name;
    std::weak_ptr<FileHandle> file;
    // The server that opened it; another must open it again.
    uint64_t openedIn = 0;
    bool hasRecord = false;
    Extent record;
    // Set once its reader ended on it: why it cannot be read any more.
    std::string ended;

    // The nodes asked about: 0 is the top object, every other one a step
    // from its parent.
    struct Node {
        uint32_t parent;
        uint32_t step;
        uint32_t index;
    };
    std::vector<Node> nodes {{0, 0, 0}};
    std::unordered_map<uint64_t, uint32_t> nodeIndex;
    // (node, request, stored sample) -> its answer, for the requests the
    // readers made (nodes are made only for what the readers reach).
    struct AnswerKey {
        uint32_t node, op;
        uint64_t index;
        bool operator==(const AnswerKey& o) const { return node == o.node && op == o.op && index == o.index; }
    };
    struct AnswerHash {
        size_t operator()(const AnswerKey& k) const
        {
            return std::hash<uint64_t>()((uint64_t(k.node) << 32 | k.op) * 1099511628211ull ^ k.index);
        }
    };
    std::unordered_map<AnswerKey, Extent, AnswerHash> answers;
    // Requests (requestKey) that ended a server which read them ahead, and
    // how: asking one ends the archive as if it had ended that server when
    // asked.
    std::unordered_map<std::string, std::string> fatal;
    // Set once reading ahead in this archive ended a server: the next
    // servers read nothing ahead in it.
    bool noReadAhead = false;
    // Answers not asked for yet (requestKey): read ahead, or sent along
    // with another in a bundle. Nothing is made for them until a reader
    // asks, and the oldest go past what the archive can account for.
    struct Waiting {
        Extent extent;
        std::list<std::string>::iterator at;
    };
    std::list<std::string> waitingOrder;
    std::unordered_map<std::string_view, Waiting> waiting;
    uint64_t waitingBytes = 0;
    static uint64_t waitingCost(const std::string& k) { return k.size() + sizeof(Extent) + 96; }
    void wait(std::string k, const Extent& e)
    {
        if (waiting.count(k))
            return;
        waitingBytes += waitingCost(k);
        waitingOrder.push_back(std::move(k));
        const auto at = std::prev(waitingOrder.end());
        waiting.emplace(std::string_view(*at), Waiting {e, at});
        while (waitingBytes > key.size + kWaitingSlackBytes)
            unwait(waitingOrder.begin());
    }
    // The answer waiting for the request k, taken (false when none is).
    bool takeWaiting(const std::string& k, Extent& e)
    {
        const auto it = waiting.find(k);
        if (it == waiting.end())
            return false;
        e = it->second.extent;
        unwait(it->second.at);
        return true;
    }
    void unwait(std::list<std::string>::iterator at)
    {
        waitingBytes -= waitingCost(*at);
        waiting.erase(std::string_view(*at));
        waitingOrder.erase(at);
    }
    void clearWaiting()
    {
        waiting.clear();
        waitingOrder.clear();
        waitingBytes = 0;
    }

    uint32_t node(uint32_t parent, uint32_t step, uint64_t index)
    {
        if (index >= (1u << 30))
            throwReadError("Too many entries in the HDF5 archive " + name);
        const uint64_t k = uint64_t(parent) << 32 | uint64_t(step) << 30 | index;
        const auto it = nodeIndex.find(k);
        if (it != nodeIndex.end())
            return it->second;
        const uint32_t id = static_cast<uint32_t>(nodes.size());
        nodes.push_back({parent, step, static_cast<uint32_t>(index)});
        nodeIndex.emplace(k, id);
        return id;
    }
    // The node at a step from parent if one was made; UINT32_MAX if not.
    uint32_t found(uint32_t parent, uint32_t step, uint64_t index) const
    {
        if (index >= (1u << 30) || step > wire::kSimple)
            return UINT32_MAX;
        const auto it = nodeIndex.find(uint64_t(parent) << 32 | uint64_t(step) << 30 | index);
        return it == nodeIndex.end() ? UINT32_MAX : it->second;
    }
    // The path of node from the top object: a step and an index each.
    std::vector<uint32_t> steps(uint32_t node) const
    {
        std::vector<uint32_t> out;
        for (uint32_t n = node; n != 0; n = nodes[n].parent) {
            out.push_back(nodes[n].index);
            out.push_back(nodes[n].step);
        }
        std::reverse(out.begin(), out.end());
        return out;
    }
};

// A request of the archive id as the server names it: what a waiting
// answer or a fatal request is kept by.
std::string requestKey(uint32_t id, uint32_t op, uint64_t index, const void* steps, size_t count)
{
    std::string k(16 + count * 8, '\0');
    std::memcpy(&k[0], &id, 4);
    std::memcpy(&k[4], &op, 4);
    std::memcpy(&k[8], &index, 8);
    if (count)
        std::memcpy(&k[16], steps, count * 8);
    return k;
}
using Hdf5FilePtr = std::shared_ptr<Hdf5File>;

// Every archive file read in this process, and the one cache file of all
// their records (hold hdf5Lock()).
struct Files {
    std::unordered_map<FileKey, Hdf5FilePtr, FileKeyHash> byKey;
    std::unordered_map<uint32_t, Hdf5File*> byId;
    uint32_t lastId = 0;
    int cacheFd = -1;
    // Whether the cache file is in memory (no folder for it, or it was
    // moved there when its folder was full).
    bool cacheInMemory = false;
    // The end of the records of the cache file named so far: all of it
    // was written whole before it was named.
    uint64_t cacheEnd = 0;
    // The size the cache file was last seen to have: an answer within it
    // needs no look at the file again (it only grows, and one that shrank
    // makes the read come short).
    uint64_t cacheSeen = 0;
    // The cache file's bytes from windowAt, as read last (windowBytes of
    // kMostWindow): answers are read about in the order they were written,
    // many to a reply and the replies one after another, so the window
    // slides on through the file as they are read, each byte read once.
    uint64_t windowAt = 0;
    uint64_t windowBytes = 0;
    std::unique_ptr<char[]> window;
    int transferFd = -1;
    Files() = default;
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    ~Files()
    {
        for (int fd : {cacheFd, transferFd})
            if (fd >= 0)
                ::close(fd);
    }
};
Files& files()
{
    static Files f;
    return f;
}

std::string endedText(const std::string& name, const std::string& why)
{
    return "HDF5 archive \"" + name + "\" could not be read (" + why + ")";
}

// Reads length bytes at offset of fd; false when the file ends first.
bool readFully(int fd, void* dst, uint64_t length, uint64_t offset)
{
    char* p = static_cast<char*>(dst);
    while (length > 0) {
        const ssize_t r = ::pread(fd, p, length, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        offset += static_cast<uint64_t>(r);
        length -= static_cast<uint64_t>(r);
    }
    return true;
}

// Reads length bytes at offset of the cache file through its window, which
// reads on from where it ends, up to the end of the records named so far
// (written whole before they were named), and drops its oldest half when
// full; false when the bytes are not to be had there: behind the window,
// too large for it (read straight where they go), or not in the file.
bool readCached(int fd, void* dst, uint64_t length, uint64_t offset)
{
    // The window at most, and how far a read of it goes on at least.
    constexpr uint64_t kMostWindow = 1 << 20;
    constexpr uint64_t kReadOn = 256 << 10;
    if (length == 0)
        return true;
    Files& all = files();
    if (offset > all.cacheEnd || length > all.cacheEnd - offset)
        return false;
    uint64_t end = all.windowAt + all.windowBytes;
    if (offset < all.windowAt || (offset + length > end && length > kMostWindow / 4))
        return false;
    if (offset + length > end) {
        if (!all.window)
            all.window.reset(new char[kMostWindow]);
        // Past a gap (records of another archive, read elsewhere, or a
        // big sample read straight where it goes) the window starts again.
        if (offset > end + kReadOn) {
            all.windowAt = end = offset;
            all.windowBytes = 0;
        }
        const uint64_t to = std::min(all.cacheEnd, std::max(offset + length, end + kReadOn));
        if (to - all.windowAt > kMostWindow) {
            const uint64_t from = std::min({offset, end, to - kMostWindow / 2});
            all.windowBytes = end - from;
            std::memmove(all.window.get(), all.window.get() + (from - all.windowAt), all.windowBytes);
            all.windowAt = from;
        }
        if (!readFully(fd, all.window.get() + all.windowBytes, to - end, end))
            return false;
        all.windowBytes = to - all.windowAt;
    }
    std::memcpy(dst, all.window.get() + (offset - all.windowAt), static_cast<size_t>(length));
    return true;
}

// Reads part of an answer of the cache or transfer file (hold hdf5Lock()).
void readAt(const Hdf5File& f, const Extent& e, uint64_t offset, void* dst, uint64_t length)
{
    if (!e.transfer && readCached(f.cacheFd, dst, length, offset))
        return;
    if (!readFully(e.transfer ? f.transferFd : f.cacheFd, dst, length, offset))
        RecordCursor::bad();
}

// An extent the cache file holds for the answer to op; anything else is a
// lie of the server. Checked once, when the answer arrives: the parts of an
// answer lie within it, and a file that shrank since then only makes the
// read come short. Nor is any answer longer than the archive can make one
// of its kind (maxAnswerBytes).
void checkExtent(const Hdf5File& f, const Extent& e, uint32_t op)
{
    if (e.length > maxAnswerBytes(e.failed ? uint32_t(wire::kObject) : op, f.key.size, e.bundle))
        RecordCursor::bad();
    Files& all = files();
    if (e.transfer || e.offset > all.cacheSeen || e.length > all.cacheSeen - e.offset) {
        struct stat st;
        if (::fstat(e.transfer ? f.transferFd : f.cacheFd, &st) != 0 ||
            e.offset > static_cast<uint64_t>(st.st_size) ||
            e.length > static_cast<uint64_t>(st.st_size) - e.offset)
            RecordCursor::bad();
        if (!e.transfer)
            all.cacheSeen = static_cast<uint64_t>(st.st_size);
    }
    if (!e.transfer)
        all.cacheEnd = std::max(all.cacheEnd, e.offset + e.length);
}

// A record, read in parts: what it holds is in memory only once it has
// been read, never just because it was claimed.
std::vector<char> readExtent(const Hdf5File& f, const Extent& e)
{
    constexpr uint64_t kPart = 1 << 20;
    std::vector<char> bytes;
    for (uint64_t done = 0; done < e.length;) {
        const uint64_t part = std::min(kPart, e.length - done);
        bytes.resize(static_cast<size_t>(done + part));
        readAt(f, e, e.offset + done, bytes.data() + done, part);
        done += part;
    }
    return bytes;
}

// A cursor over the record at e, read in parts as they are taken.
RecordCursor cursorOf(const Hdf5File& f, const Extent& e)
{
    return RecordCursor(
        e.length, [&f, e](uint64_t at, char* dst, uint64_t n) { readAt(f, e, e.offset + at, dst, n); });
}

[[noreturn]] void throwAnswer(const Hdf5File& f, Extent e)
{
    e.length = std::min(e.length, kMaxErrorBytes);
    const std::vector<char> text = readExtent(f, e);
    // Never an empty reason: the user must see that, and which, archive failed.
    if (text.empty())
        throwReadError(endedText(f.name, "its reader gave no reason"));
    throwReadError(std::string(text.begin(), text.end()));
}

// Copies length bytes of from at offset into to, at the same place.
bool copyFile(int from, int to, uint64_t offset, uint64_t length)
{
    std::vector<char> buffer(std::min<uint64_t>(length, 1 << 20));
    for (uint64_t at = offset; at < offset + length;) {
        const uint64_t part = std::min<uint64_t>(offset + length - at, buffer.size());
        if (!readFully(from, buffer.data(), part, at))
            return false;
        for (uint64_t done = 0; done < part;) {
            const ssize_t w = ::pwrite(to, buffer.data() + done, part - done, static_cast<off_t>(at + done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += static_cast<uint64_t>(w);
        }
        at += part;
    }
    return true;
}

// A reply that names no record where one was due: the server could not
// write its answer (the cache file's folder is full).
bool unwritten(const wire::Reply& reply)
{
    return reply.status == wire::kFailed && reply.length == 0;
}

// Moves the cache file into memory with everything it holds, each record
// where it lies, when the server could not write to it (its folder is
// full, or the file may grow no further there); false when it is in
// memory already or could not be moved. The server is replaced first, so
// that nothing more is written to the old file: the next one gets the new
// file with the first archive it opens (hold hdf5Lock()).
bool moveCacheToMemory(Hdf5Server& server)
{
    Files& all = files();
    if (all.cacheInMemory)
        return false;
    server.replace();
    // Only the records taken (the answers the readers asked for and the
    // archives' own), each where it lies: the server may have grown the
    // file anywhere for nothing, and answers not asked for yet are asked
    // for again.
    std::vector<std::pair<uint64_t, uint64_t>> taken;
    for (const auto& k : all.byKey) {
        const Hdf5File& f = *k.second;
        if (f.hasRecord)
            taken.emplace_back(f.record.offset, f.record.offset + f.record.length);
        for (const auto& a : f.answers)
            if (!a.second.transfer)
                taken.emplace_back(a.second.offset, a.second.offset + a.second.length);
    }
    std::sort(taken.begin(), taken.end());
    const uint64_t end =
        taken.empty() ? 0 : std::max_element(taken.begin(), taken.end(), [](auto& a, auto& b) {
            return a.second < b.second;
        })->second;
    // Past the process's file size limit the write would end it (SIGXFSZ).
    if (!fileMayGrowTo(end))
        return false;
    const int memory = ::memfd_create("zabc_hdf5", MFD_CLOEXEC);
    if (memory < 0)
        return false;
    for (size_t i = 0; i < taken.size();) {
        uint64_t from = taken[i].first, to = taken[i].second;
        for (++i; i < taken.size() && taken[i].first <= to; ++i)
            to = std::max(to, taken[i].second);
        if (!copyFile(all.cacheFd, memory, from, to - from)) {
            ::close(memory);
            return false;
        }
    }
    ::close(all.cacheFd);
    all.cacheFd = memory;
    all.cacheInMemory = true;
    all.windowAt = all.windowBytes = 0;
    all.cacheSeen = 0;
    all.cacheEnd = end;
    for (auto& f : all.byId) {
        f.second->cacheFd = memory;
        f.second->clearWaiting();
    }
    return true;
}

// Puts the answers of a bundle (the properties of the compound at path,
// side by side) to wait until a reader asks for them, but for the one
// whose request is want, given back in wanted instead (false when it was
// not there); answers kept already stay as they are. Only the head of
// each answer is read here. ahead: the bundle was read ahead, and each of
// its answers earns a credit when used.
bool unbundle(Hdf5File& f, std::vector<uint32_t> path, const Extent& e, bool ahead, const std::string& want,
    Extent& wanted)
{
    uint32_t compound = 0;
    for (size_t i = 0; i + 1 < path.size() && compound != UINT32_MAX; i += 2)
        compound = f.found(compound, path[i], path[i + 1]);
    path.push_back(wire::kSimple);
    path.push_back(0);
    bool found = false;
    RecordCursor c = cursorOf(f, e);
    const uint32_t n = c.count(25);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t property = c.u32();
        const uint32_t op = c.u32();
        const uint64_t stored = c.u64();
        const uint8_t done = c.u8();
        const uint64_t length = c.u64();
        const uint64_t at = c.offset();
        c.skip(length);
        if (done > 1 || (op != wire::kScalarSample && op != wire::kArraySample && op != wire::kKey))
            RecordCursor::bad();
        Extent answer {e.offset + at, length, done == 0};
        answer.ahead = ahead;
        checkExtent(f, answer, op);
        path.back() = property;
        std::string key = requestKey(f.id, op, stored, path.data(), path.size() / 2);
        if (key == want) {
            wanted = answer;
            found = true;
            continue;
        }
        const uint32_t sub = compound == UINT32_MAX ? UINT32_MAX : f.found(compound, wire::kSimple, property);
        if (sub == UINT32_MAX || !f.answers.count(Hdf5File::AnswerKey {sub, op, stored}))
            f.wait(std::move(key), answer);
    }
    c.end();
    return found;
}

// Keeps the answers the server read ahead and sent along with its reply
// (count of them in bytes, see wire::Ahead), checked as every record is,
// to wait until a reader asks for them; an answer kept already stays as it
// is.
void keepAhead(Hdf5File& f, const std::vector<char>& bytes, uint32_t count)
{
    RecordCursor c(bytes.data(), bytes.size());
    for (uint32_t k = 0; k < count; ++k) {
        const wire::Ahead a = c.value<wire::Ahead>();
        if (a.op < wire::kObject || a.op > wire::kDims || a.steps > wire::kMaxAheadSteps ||
            a.status > wire::kFailed || (a.place != wire::kCache && a.place != wire::kBundle))
            RecordCursor::bad();
        const char* path = c.take(a.steps * 8ull);
        uint32_t node = 0, last = 0;
        for (uint32_t i = 0; i < a.steps; ++i) {
            uint32_t index;
            std::memcpy(&last, path + 8 * i, 4);
            std::memcpy(&index, path + 8 * i + 4, 4);
            if (last > wire::kSimple)
                RecordCursor::bad();
            if (node != UINT32_MAX)
                node = f.found(node, last, index);
        }
        // One the server could not write (its cache file's folder is full)
        // is asked for again, to be answered where there is room.
        if ((node != UINT32_MAX && f.answers.count(Hdf5File::AnswerKey {node, a.op, a.index})) ||
            (a.status == wire::kFailed && a.length == 0))
            continue;
        Extent e {a.offset, a.length, a.status != wire::kDone, false, a.place == wire::kBundle};
        e.bundle = e.bundle && !e.failed;
        if (e.bundle && (a.steps == 0 || last != wire::kSimple))
            RecordCursor::bad();
        checkExtent(f, e, a.op);
        e.ahead = true;
        if (!e.bundle) {
            f.wait(requestKey(f.id, a.op, a.index, path, a.steps), e);
            continue;
        }
        // A schema reads its properties side by side in an order of its
        // own: each answer of the bundle waits on its own.
        std::vector<uint32_t> compound(a.steps * 2 - 2);
        std::memcpy(compound.data(), path, compound.size() * 4);
        Extent none;
        unbundle(f, std::move(compound), e, true, std::string(), none);
    }
    c.end();
}

// Takes what the last server was reading ahead when it ended, if it was:
// that request, not the one in flight, ended it. It is kept as fatal to
// its archive, where nothing is read ahead from then on; false when the
// server ended on what it was asked (hold hdf5Lock()).
bool blameReadAhead(Hdf5Server& server)
{
    wire::AheadStatus st;
    std::string why;
    if (!server.takeAheadFault(st, why))
        return false;
    Files& all = files();
    const auto it = all.byId.find(st.archive);
    if (it == all.byId.end())
        return true;
    Hdf5File& f = *it->second;
    f.noReadAhead = true;
    // The status is the server's word, checked like its records.
    if (st.op < wire::kObject || st.op > wire::kDims || st.steps > wire::kMaxAheadSteps)
        return true;
    for (uint32_t k = 0; k < st.steps; ++k)
        if (st.path[2 * k] > wire::kSimple)
            return true;
    f.fatal.emplace(requestKey(f.id, st.op, st.index, st.path, st.steps), endedText(f.name, why));
    return true;
}

// One run of a request on the server for file (hold hdf5Lock()): each
// call is false when the request is to run again (its server ended while
// reading ahead, died before it took it, or could not write its answer);
// throws ReadError when the server cannot answer, or its reader ended on
// the archive (last: the request has run too often to run again).
class Run {
public:
    Run(Hdf5File& f, const FileHandle* file, Hdf5Server& server, bool last)
        : m_f(f)
        , m_file(file)
        , m_server(server)
        , m_last(last)
    { }

    wire::Reply reply;

    bool call(wire::Request q, const std::vector<uint32_t>& path, const int* fds, int numFds)
    {
        if (m_f.noReadAhead)
            q.flags |= wire::kNoReadAhead;
        std::string why;
        const Hdf5Server::Outcome o =
            m_server.call(q, path.data(), q.nameBytes ? m_f.name : std::string(), fds, numFds, reply, why);
        if (o == Hdf5Server::kNotRun)
            throwReadError(why);
        if (o == Hdf5Server::kLost && !m_last)
            return false;
        if (o != Hdf5Server::kReplied) {
            if (blameReadAhead(m_server) && !m_last)
                return false;
            m_f.ended = endedText(m_f.name, why);
            throwReadError(m_f.ended);
        }
        keepAhead(m_f, m_server.aheadAnswers(), reply.ahead);
        return true;
    }
    // Opens the archive on the server (reopen: its record is written
    // already, the server finds it where the last one left it).
    bool open(uint64_t reopen)
    {
        if (!m_file || m_file->fd < 0)
            throwReadError("Could not open file: " + m_f.name);
        wire::Request q;
        q.op = wire::kOpen;
        q.archive = m_f.id;
        q.index = reopen;
        q.nameBytes = static_cast<uint32_t>(m_f.name.size());
        const int fds[3] = {m_f.cacheFd, m_file->fd, m_f.transferFd};
        if (!call(q, {}, fds, 3))
            return false;
        m_f.openedIn = m_server.generation();
        return true;
    }
    // The server could not write its answer: the cache file moves to
    // memory and the request runs again there, or the reason is said.
    bool written()
    {
        if (!unwritten(reply))
            return true;
        if (!moveCacheToMemory(m_server))
            throwReadError(endedText(m_f.name, "no room for what it reads, in a file or in memory"));
        return false;
    }

private:
    Hdf5File& m_f;
    const FileHandle* m_file;
    Hdf5Server& m_server;
    bool m_last;
};

// Runs a request on the server for file (hold hdf5Lock()), opening the
// archive there first when this server has not; throws ReadError when the
// server cannot answer, or its reader ended on it.
Extent ask(Hdf5File& f, const FileHandle* file, wire::Op op, uint32_t node, uint64_t index)
{
    std::vector<uint32_t> steps;
    if (op != wire::kOpen) {
        steps = f.steps(node);
        if (steps.size() / 2 > wire::kMaxSteps)
            throwReadError("Properties nested too deep in " + f.name);
    }
    const std::string key = requestKey(f.id, op, index, steps.data(), steps.size() / 2);
    // Each server that ended while reading ahead leaves its archive read
    // nothing ahead from then on, and each that died idle is replaced, so
    // a request is run again only a few times before its server's end is
    // its own.
    constexpr int kMostRuns = 8;
    for (int runs = 1;; ++runs) {
        if (f.ended.empty() && op != wire::kOpen) {
            const auto fatal = f.fatal.find(key);
            if (fatal != f.fatal.end())
                f.ended = fatal->second;
        }
        if (!f.ended.empty())
            throwReadError(f.ended);
        Hdf5Server& server = Hdf5Server::get();
        std::string why;
        const bool up = server.ready(why);
        blameReadAhead(server);
        if (!up)
            throwReadError(why);
        Run run(f, file, server, runs >= kMostRuns);
        if (op == wire::kOpen) {
            if (!run.open(0) || !run.written())
                continue;
        } else {
            if (f.openedIn != server.generation()) {
                if (!run.open(1) || !run.written())
                    continue;
                if (run.reply.status != wire::kDone) {
                    f.openedIn = 0;
                    const Extent failed {run.reply.offset, run.reply.length, true};
                    checkExtent(f, failed, wire::kOpen);
                    throwAnswer(f, failed);
                }
            }
            wire::Request q;
            q.op = op;
            q.archive = f.id;
            q.index = index;
            q.steps = static_cast<uint32_t>(steps.size() / 2);
            if (!run.call(q, steps, nullptr, 0) || !run.written())
                continue;
        }
        const wire::Reply& r = run.reply;
        const Extent e {r.offset, r.length, r.status != wire::kDone, r.place == wire::kTransfer,
            r.place == wire::kBundle && r.status == wire::kDone};
        checkExtent(f, e, op);
        return e;
    }
}

// What the readers of one open archive share.
struct Shared {
    Hdf5FilePtr file;
    std::shared_ptr<FileHandle> handle;
    std::string name;
    BasicErrorLog errors;
    std::vector<TimeSamplingPtr> timeSamplings;

    // The answer to a request, asked once per archive file (hold
    // hdf5Lock()): kept already, waiting (sent ahead or along with
    // another), or asked now; throws the server's error text when it
    // failed.
    Extent answer(wire::Op op, uint32_t node, uint64_t index)
    {
        Hdf5File& f = *file;
        const Hdf5File::AnswerKey key {node, op, index};
        auto it = f.answers.find(key);
        if (it == f.answers.end()) {
            const std::vector<uint32_t> steps = f.steps(node);
            const std::string request = requestKey(f.id, op, index, steps.data(), steps.size() / 2);
            Extent e;
            if (!f.takeWaiting(request, e))
                e = ask(f, handle.get(), op, node, index);
            // Only the last answer stays in the transfer file: read now,
            // and asked again when wanted again.
            if (e.transfer)
                return e;
            if (e.bundle &&
                !unbundle(
                    f, std::vector<uint32_t>(steps.begin(), steps.end() - 2), Extent(e), false, request, e))
                RecordCursor::bad();
            it = f.answers.emplace(key, e).first;
        }
        if (it->second.ahead) {
            it->second.ahead = false;
            Hdf5Server::get().tookAhead();
        }
        if (it->second.failed)
            throwAnswer(f, it->second);
        return it->second;
    }
};
using SharedPtr = std::shared_ptr<Shared>;

// One entry of a compound record.
struct PropertyEntry {
    std::shared_ptr<const PropertyHeader> header;
    uint32_t numSamples = 0, firstChanged = 0, lastChanged = 0;
    bool scalarLike = false;
    mutable std::weak_ptr<void> reader;
};

// The metadata at c, one copy shared by the headers of a list that carry
// the same bytes (an object's children: a compound's properties mostly
// differ, and its reader lives only while it is read).
MetaData sharedMetaData(RecordCursor& c, MetaDataSharer& sharer)
{
    std::string raw;
    MetaData md = c.metaData(&raw);
    return sharer.share(raw, std::move(md));
}

std::vector<PropertyEntry> parseCompound(RecordCursor& c, const Shared& s)
{
    std::vector<PropertyEntry> out;
    // Every property is an attribute of more than 8 bytes in the file.
    const uint32_t n = c.count(9, s.file->key.size / 8);
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        PropertyEntry e;
        std::string name = c.str();
        const uint8_t kind = c.u8();
        MetaData md = c.metaData();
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
                !wire::sampleCountFits(e.numSamples, e.firstChanged, e.lastChanged, s.file->key.size))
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

// The reader a slot holds, or one made now and kept there weakly (hold
// hdf5Lock()). make() allocates the reader apart from its count (no
// make_shared): the weak slot keeps only the count of a reader no one
// holds, not its memory, which in a wide archive was most of what a walk
// left behind.
template <class READER, class MAKE> std::shared_ptr<READER> kept(std::weak_ptr<void>& slot, MAKE make)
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
    // The record of the answer to op for sample i.
    std::vector<char> record(wire::Op op, index_t i) const
    {
        std::lock_guard<std::mutex> lock(hdf5Lock());
        return readExtent(*m_s->file, m_s->answer(op, m_node, stored(i)));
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
        const std::vector<char> bytes = record(wire::kScalarSample, i);
        RecordCursor c(bytes.data(), bytes.size());
        if (c.u64() != expected)
            RecordCursor::bad();
        std::memcpy(dst, c.take(expected), expected);
        c.end();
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
        const std::vector<char> bytes = record(wire::kScalarSample, i);
        RecordCursor c(bytes.data(), bytes.size());
        if (c.u64() != c.left())
            RecordCursor::bad();
        return readStrings<STRING>(c, m_header->getDataType().getExtent());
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
        std::lock_guard<std::mutex> lock(hdf5Lock());
        const Extent e = m_s->answer(wire::kArraySample, m_node, stored(i));
        const Hdf5File& f = *m_s->file;
        // The head (dimensions and byte count) first: fixed-size values are
        // read straight into the sample's own storage.
        std::vector<char> head(static_cast<size_t>(std::min<uint64_t>(e.length, 4 + 8 * kMaxRank + 1 + 16)));
        readAt(f, e, e.offset, head.data(), head.size());
        RecordCursor c(head.data(), head.size());
        const Dimensions dims = readDimensions(c);
        const uint8_t inArchive = c.u8();
        if (inArchive > 1 || (inArchive && (dt.getPod() == kStringPOD || dt.getPod() == kWstringPOD)))
            RecordCursor::bad();
        if (inArchive)
            return valuesInArchive(c, dims, e);
        const uint64_t bytes = c.u64();
        const uint64_t headBytes = c.offset();
        if (bytes != e.length - headBytes)
            RecordCursor::bad();
        const uint64_t points = pointsOf(dims);
        if (dt.getPod() == kStringPOD || dt.getPod() == kWstringPOD) {
            uint64_t count = 0;
            if (__builtin_mul_overflow(points, uint64_t(dt.getExtent()), &count))
                RecordCursor::bad();
            std::vector<char> values(bytes);
            readAt(f, e, e.offset + headBytes, values.data(), bytes);
            RecordCursor v(values.data(), values.size());
            if (dt.getPod() == kStringPOD)
                return std::make_shared<ArraySample>(dt, dims, readStrings<std::string>(v, count));
            return std::make_shared<ArraySample>(dt, dims, readStrings<std::wstring>(v, count));
        }
        // The server reads no sample larger than the archive.
        uint64_t expected = 0;
        if (__builtin_mul_overflow(points, uint64_t(dt.getNumBytes()), &expected) || expected != bytes ||
            bytes > f.key.size)
            RecordCursor::bad();
        auto sample = std::make_shared<ArraySample>(dt, dims, bytes);
        readAt(f, e, e.offset + headBytes, sample->writableData(), bytes);
        return sample;
    }
    // Values the server found whole in the archive file, read there (hold
    // hdf5Lock()).
    ArraySamplePtr valuesInArchive(RecordCursor& c, const Dimensions& dims, const Extent& e) const
    {
        const DataType& dt = m_header->getDataType();
        const uint64_t offset = c.u64();
        const uint64_t bytes = c.u64();
        uint64_t expected = 0;
        const int fd = m_s->handle ? m_s->handle->fd : -1;
        // Within the archive as it was opened (a file cut since then makes
        // the read come short).
        const uint64_t size = m_s->file->key.size;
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
        const std::vector<char> bytes = record(wire::kKey, i);
        RecordCursor c(bytes.data(), bytes.size());
        key = ArraySampleKey();
        key.numBytes = c.u64();
        // The server reads no sample larger than the archive.
        if (key.numBytes > m_s->file->key.size)
            RecordCursor::bad();
        std::memcpy(key.digest, c.take(sizeof key.digest), sizeof key.digest);
        c.end();
    }
    Dimensions getDimensions(index_t i) const override
    {
        const std::vector<char> bytes = record(wire::kDims, i);
        RecordCursor c(bytes.data(), bytes.size());
        Dimensions d = readDimensions(c);
        c.end();
        return d;
    }
};

class ClientCompound final : public CompoundPropertyReader {
public:
    // The compound whose record lies at e, as node (hold hdf5Lock()).
    ClientCompound(SharedPtr s, uint32_t node, std::shared_ptr<const PropertyHeader> header, const Extent& e)
        : m_s(std::move(s))
        , m_node(node)
        , m_header(std::move(header))
    {
        RecordCursor c = cursorOf(*m_s->file, e);
        m_entries = parseCompound(c, *m_s);
        // The sub-compounds' records follow: their answers, asked for by
        // nobody yet.
        Hdf5File& f = *m_s->file;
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
            f.answers.emplace(
                Hdf5File::AnswerKey {sub, wire::kCompound, 0}, Extent {e.offset + at, length, read == 0});
        }
        c.end();
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_index.emplace(m_entries[i].header->getName(), i);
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
        const auto it = m_index.find(name);
        return it == m_index.end() ? -1 : static_cast<long>(it->second);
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
        std::lock_guard<std::mutex> lock(hdf5Lock());
        const PropertyEntry& e = m_entries[i];
        return kept<ClientCompound>(e.reader, [&] {
            const uint32_t node = m_s->file->node(m_node, wire::kSubCompound, i);
            return std::shared_ptr<ClientCompound>(
                new ClientCompound(m_s, node, e.header, m_s->answer(wire::kCompound, node, 0)));
        });
    }

private:
    template <class READER> std::shared_ptr<READER> simple(size_t i) const
    {
        std::lock_guard<std::mutex> lock(hdf5Lock());
        const PropertyEntry& e = m_entries[i];
        return kept<READER>(e.reader, [&] {
            return std::shared_ptr<READER>(new READER(m_s, m_s->file->node(m_node, wire::kSimple, i), e));
        });
    }

    SharedPtr m_s;
    uint32_t m_node;
    std::shared_ptr<const PropertyHeader> m_header;
    std::vector<PropertyEntry> m_entries;
    std::unordered_map<std::string, size_t> m_index;
};

class ClientObject final : public ObjectReader {
public:
    // The object whose record lies at e, as node (hold hdf5Lock()).
    ClientObject(SharedPtr s, uint32_t node, ObjectHeaderPtr header, const Extent& e)
        : m_s(std::move(s))
        , m_node(node)
        , m_header(std::move(header))
    {
        RecordCursor c = cursorOf(*m_s->file, e);
        // Every child is a link of more than 8 bytes in the file.
        const uint32_t n = c.count(8, m_s->file->key.size / 8);
        const std::string& full = m_header->getFullName();
        const std::string prefix = full == "/" ? "/" : full + "/";
        m_children.resize(n);
        MetaDataSharer sharer;
        for (uint32_t i = 0; i < n; ++i) {
            std::string name = c.str();
            MetaData md = sharedMetaData(c, sharer);
            m_childIndex.emplace(name, i);
            m_children[i].header = std::make_shared<ObjectHeader>(name, prefix + name, std::move(md));
        }
        // The top compound's record follows; it is read when asked for.
        m_propertiesRead = c.u8() != 0;
        const uint64_t at = c.offset();
        m_properties = {e.offset + at, e.length - at, !m_propertiesRead};
        if (!m_propertiesRead) {
            m_propertiesError = c.str();
            c.end();
        }
    }

    const ObjectHeader& getHeader() const override { return *m_header; }
    const ObjectHeaderPtr& getHeaderPtr() const override { return m_header; }
    size_t getNumChildren() const override { return m_children.size(); }
    const ObjectHeader& getChildHeader(size_t i) const override { return *m_children[i].header; }
    long findChild(const std::string& name) const override
    {
        const auto it = m_childIndex.find(name);
        return it == m_childIndex.end() ? -1 : static_cast<long>(it->second);
    }
    ObjectReaderPtr getChild(size_t i) const override
    {
        if (i >= m_children.size())
            throwReadError("Child index out of range");
        std::lock_guard<std::mutex> lock(hdf5Lock());
        const Child& c = m_children[i];
        return kept<ClientObject>(c.reader, [&] {
            const uint32_t node = m_s->file->node(m_node, wire::kChild, i);
            return std::shared_ptr<ClientObject>(
                new ClientObject(m_s, node, c.header, m_s->answer(wire::kObject, node, 0)));
        });
    }
    CompoundPropertyReaderPtr getProperties() const override
    {
        if (!m_propertiesRead)
            throwReadError(m_propertiesError);
        std::lock_guard<std::mutex> lock(hdf5Lock());
        return kept<ClientCompound>(m_propertiesReader, [&] {
            auto header = std::make_shared<PropertyHeader>(
                "", kCompoundProperty, m_header->getMetaData(), DataType(), nullptr);
            return std::shared_ptr<ClientCompound>(new ClientCompound(
                m_s, m_s->file->node(m_node, wire::kProperties, 0), std::move(header), m_properties));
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
    std::unordered_map<std::string, size_t> m_childIndex;
    bool m_propertiesRead = false;
    Extent m_properties;
    std::string m_propertiesError;
    mutable std::weak_ptr<void> m_propertiesReader;
};

class ClientArchive final : public ArchiveReader {
public:
    // The archive whose record lies at e (hold hdf5Lock()).
    ClientArchive(SharedPtr s, const Extent& e)
        : m_s(std::move(s))
    {
        RecordCursor c = cursorOf(*m_s->file, e);
        m_version = c.value<int32_t>();
        MetaData md = c.metaData();
        const uint64_t most = m_s->file->key.size / 8;
        const uint32_t n = c.count(1, most);
        for (uint32_t i = 0; i < n; ++i) {
            TimeSamplingPtr ts;
            if (c.u8()) {
                const double tpc = c.value<double>();
                const uint32_t count = c.count(8, most);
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
        m_maxSamples.resize(maxCount);
        for (index_t& v : m_maxSamples) {
            v = c.value<int64_t>();
            if (v < 0 || static_cast<uint64_t>(v) > m_s->file->key.size)
                RecordCursor::bad();
        }
        const uint64_t at = c.offset();
        auto header = std::make_shared<ObjectHeader>("ABC", "/", std::move(md));
        m_top =
            std::make_shared<ClientObject>(m_s, 0, std::move(header), Extent {e.offset + at, e.length - at});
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
    SharedPtr m_s;
    int32_t m_version = 0;
    std::vector<index_t> m_maxSamples;
    ObjectReaderPtr m_top;
};

} // namespace

ArchiveReaderPtr openHdf5Archive(const std::string& fileName, std::string& error)
{
    auto handle = std::make_shared<FileHandle>();
    handle->fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (handle->fd < 0 || ::fstat(handle->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Could not open file: " + fileName;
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
        std::lock_guard<std::mutex> lock(hdf5Lock());
        Files& all = files();
        if (all.cacheFd < 0 && (all.cacheFd = makeCacheFile(all.cacheInMemory)) < 0) {
            error = endedText(fileName, std::string("no room for what it reads: ") + std::strerror(errno));
            return nullptr;
        }
        // In memory: it holds one sample at a time, written and read at once.
        if (all.transferFd < 0 && (all.transferFd = ::memfd_create("zabc_hdf5_transfer", MFD_CLOEXEC)) < 0) {
            error = endedText(fileName, std::string("no room for what it reads: ") + std::strerror(errno));
            return nullptr;
        }
        Hdf5FilePtr& f = all.byKey[key];
        if (!f) {
            f = std::make_shared<Hdf5File>();
            f->key = key;
            f->id = ++all.lastId;
            all.byId[f->id] = f.get();
            f->name = fileName;
            f->cacheFd = all.cacheFd;
            f->transferFd = all.transferFd;
        }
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
            f->record = ask(*f, handle.get(), wire::kOpen, 0, 0);
            f->hasRecord = true;
        }
        if (f->record.failed)
            throwAnswer(*f, f->record);
        auto s = std::make_shared<Shared>();
        s->file = f;
        s->handle = std::move(handle);
        s->name = fileName;
        return std::make_shared<ClientArchive>(std::move(s), f->record);
    } catch (const std::exception& e) {
        error = e.what();
    }
    return nullptr;
}

uint64_t hdf5CachedBytesForTesting()
{
    std::lock_guard<std::mutex> lock(hdf5Lock());
    struct stat st;
    const int fd = files().cacheFd;
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

} // namespace AbcCoreFactory
} // namespace zabc
