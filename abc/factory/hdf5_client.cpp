#include "abc/factory/hdf5_client.h"
#include "abc/util/interrupted.h"
#include "text/shown_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zabc {
namespace AbcCoreFactory {

using wire::requestKey;
namespace {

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

// Copies length bytes of from at offset into to, at the same place.
bool copyFile(int from, int to, uint64_t offset, uint64_t length)
{
    std::vector<char> buffer(std::min<uint64_t>(length, 1 << 20));
    for (uint64_t at = offset; at < offset + length;) {
        const uint64_t part = std::min<uint64_t>(offset + length - at, buffer.size());
        if (!readFully(from, buffer.data(), part, at))
            return false;
        for (uint64_t done = 0; done < part;) {
            const ssize_t w = retryInterrupted([&] {
                return ::pwrite(to, buffer.data() + done, part - done, static_cast<off_t>(at + done));
            });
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

} // namespace

std::string endedText(const std::string& name, const std::string& why)
{
    return "HDF5 archive \"" + name + "\" could not be read (" + why + ")";
}

// Reads length bytes at offset of fd; false when the file ends first.
bool readFully(int fd, void* dst, uint64_t length, uint64_t offset)
{
    char* p = static_cast<char*>(dst);
    while (length > 0) {
        const ssize_t r =
            retryInterrupted([&] { return ::pread(fd, p, length, static_cast<off_t>(offset)); });
        if (r <= 0)
            return false;
        p += r;
        offset += static_cast<uint64_t>(r);
        length -= static_cast<uint64_t>(r);
    }
    return true;
}

Hdf5Client& Hdf5Client::of(const Hdf5Locked&)
{
    static Hdf5Client client;
    return client;
}

bool Hdf5Client::haveFiles()
{
    if (m_cacheFd < 0 && (m_cacheFd = makeCacheFile(m_cacheInMemory)) < 0)
        return false;
    // In memory: it holds one sample at a time, written and read at once.
    return m_transferFd >= 0 || (m_transferFd = ::memfd_create("zabc_hdf5_transfer", MFD_CLOEXEC)) >= 0;
}

Hdf5FilePtr& Hdf5Client::file(const FileKey& key, const std::string& name)
{
    Hdf5FilePtr& f = m_byKey[key];
    if (!f) {
        f = std::make_shared<Hdf5File>();
        f->key = key;
        f->id = ++m_lastId;
        m_byId[f->id] = f.get();
        f->name = name;
        f->cacheFd = m_cacheFd;
        f->transferFd = m_transferFd;
    }
    return f;
}

Hdf5File* Hdf5Client::fileNumbered(uint32_t id) const
{
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

void Hdf5Client::admitExtent(const Hdf5File& f, const Extent& e, uint32_t op)
{
    if (e.length > maxAnswerBytes(e.failed ? uint32_t(wire::kObject) : op, f.key.size, e.bundle))
        RecordCursor::bad();
    if (e.transfer || e.offset > m_cacheSeen || e.length > m_cacheSeen - e.offset) {
        struct stat st;
        if (::fstat(e.transfer ? f.transferFd : f.cacheFd, &st) != 0 ||
            e.offset > static_cast<uint64_t>(st.st_size) ||
            e.length > static_cast<uint64_t>(st.st_size) - e.offset)
            RecordCursor::bad();
        if (!e.transfer)
            m_cacheSeen = static_cast<uint64_t>(st.st_size);
    }
    if (!e.transfer)
        m_cacheEnd = std::max(m_cacheEnd, e.offset + e.length);
}

const char* Hdf5Client::view(uint64_t offset, uint64_t length)
{
    if (offset > m_cacheEnd || length > m_cacheEnd - offset)
        return nullptr;
    uint64_t end = m_windowAt + m_windowBytes;
    if (offset < m_windowAt || (offset + length > end && length > kMostWindow / 4))
        return nullptr;
    if (offset + length > end) {
        if (!m_window)
            m_window.reset(new char[kMostWindow]);
        // Past a gap (records of another archive, read elsewhere, or a
        // big sample read straight where it goes) the window starts
        // again.
        if (offset > end + kReadOn) {
            m_windowAt = end = offset;
            m_windowBytes = 0;
        }
        const uint64_t to = std::min(m_cacheEnd, std::max(offset + length, end + kReadOn));
        if (to - m_windowAt > kMostWindow) {
            const uint64_t from = std::min({offset, end, to - kMostWindow / 2});
            m_windowBytes = end - from;
            std::memmove(m_window.get(), m_window.get() + (from - m_windowAt), m_windowBytes);
            m_windowAt = from;
        }
        if (!readFully(m_cacheFd, m_window.get() + m_windowBytes, to - end, end))
            return nullptr;
        m_windowBytes = to - m_windowAt;
    }
    return m_window ? m_window.get() + (offset - m_windowAt) : nullptr;
}

void Hdf5Client::read(const Hdf5File& f, const Extent& e, uint64_t offset, void* dst, uint64_t length)
{
    if (length == 0)
        return;
    if (!e.transfer) {
        if (const char* p = view(offset, length)) {
            std::memcpy(dst, p, static_cast<size_t>(length));
            return;
        }
    }
    if (!readFully(e.transfer ? f.transferFd : f.cacheFd, dst, length, offset))
        RecordCursor::bad();
}

RecordCursor Hdf5Client::cursor(const Hdf5File& f, const Extent& e)
{
    if (!e.transfer) {
        if (const char* p = view(e.offset, e.length))
            return RecordCursor(p, static_cast<size_t>(e.length));
    }
    return RecordCursor(
        e.length, [this, &f, e](uint64_t at, char* dst, uint64_t n) { read(f, e, e.offset + at, dst, n); });
}

bool Hdf5Client::moveToMemory(Hdf5Server& server)
{
    if (m_cacheInMemory)
        return false;
    server.replace();
    // Only the records taken (the answers the readers asked for and the
    // archives' own), each where it lies: the server may have grown the
    // file anywhere for nothing, and answers not asked for yet are
    // asked for again.
    std::vector<std::pair<uint64_t, uint64_t>> taken;
    for (const auto& k : m_byKey) {
        const Hdf5File& f = *k.second;
        if (f.hasRecord)
            taken.emplace_back(f.record.offset, f.record.offset + f.record.length);
        for (const Extent& a : f.answers)
            if (!a.transfer)
                taken.emplace_back(a.offset, a.offset + a.length);
    }
    std::sort(taken.begin(), taken.end());
    const uint64_t end =
        taken.empty() ? 0 : std::max_element(taken.begin(), taken.end(), [](auto& a, auto& b) {
            return a.second < b.second;
        })->second;
    // Past the process's file size limit the write would end it
    // (SIGXFSZ).
    if (!fileMayGrowTo(end))
        return false;
    const int memory = ::memfd_create("zabc_hdf5", MFD_CLOEXEC);
    if (memory < 0)
        return false;
    for (size_t i = 0; i < taken.size();) {
        uint64_t from = taken[i].first, to = taken[i].second;
        for (++i; i < taken.size() && taken[i].first <= to; ++i)
            to = std::max(to, taken[i].second);
        if (!copyFile(m_cacheFd, memory, from, to - from)) {
            ::close(memory);
            return false;
        }
    }
    ::close(m_cacheFd);
    m_cacheFd = memory;
    m_cacheInMemory = true;
    m_windowAt = m_windowBytes = 0;
    m_cacheSeen = 0;
    m_cacheEnd = end;
    for (auto& f : m_byId) {
        f.second->cacheFd = memory;
        f.second->clearWaiting();
    }
    return true;
}

void Hdf5File::charge(uint64_t count, uint64_t bytes)
{
    const uint64_t most = mostHostBytes(key.size);
    uint64_t total = 0;
    if (!__builtin_mul_overflow(count, bytes, &total) && total <= most - hostBytes) {
        hostBytes += total;
        return;
    }
    ended = endedText(name,
        "its reader claimed more than the archive holds: its answers would take more than " +
            std::to_string(most) + " bytes here (16 for each byte of the archive, and 4 MiB)");
    throwReadError(ended);
}

void Hdf5Client::unpacking(Hdf5File& f, uint64_t n, uint64_t bytes, uint64_t keyBytes)
{
    if (n > wire::mostEntriesAlong(f.key.size) - f.alongEntries ||
        bytes > wire::mostBytesAlong(f.key.size) - f.alongBytes) {
        f.ended = endedText(f.name,
            "its reader sent along more than the archive holds: over " +
                std::to_string(wire::mostEntriesAlong(f.key.size)) + " answers or " +
                std::to_string(wire::mostBytesAlong(f.key.size)) + " bytes in all");
        throwReadError(f.ended);
    }
    f.charge(n, Hdf5File::waitingCost(keyBytes));
    f.alongEntries += n;
    f.alongBytes += bytes;
}

std::string serverText(const std::string& name, const std::string& text)
{
    if (text.empty())
        return endedText(name, "its reader gave no reason");
    const std::string shown = ztext::shownTextWithin(text, kMostServerText);
    const std::string shownName = shownText(name);
    if (shown.find(shownName) != std::string::npos)
        return shown;
    return "HDF5 archive \"" + shownName + "\": " + shown;
}

[[noreturn]] void throwAnswer(Hdf5Client& client, const Hdf5File& f, Extent e)
{
    // Only the two ends that are shown (serverText) are read.
    std::string text(static_cast<size_t>(std::min<uint64_t>(e.length, 2 * kMostServerText)), '\0');
    const uint64_t head = std::min<uint64_t>(e.length, kMostServerText);
    client.read(f, e, e.offset, text.data(), head);
    client.read(f, e, e.offset + e.length - (text.size() - head), text.data() + head, text.size() - head);
    // Never an empty reason: the user must see that, and which, archive failed.
    throwReadError(serverText(f.name, text));
}

// Puts the answers of a bundle (the properties of the compound at path,
// side by side) to wait until a reader asks for them, but for the one
// whose request is want, given back in wanted instead (false when it was
// not there); answers kept already stay as they are. Only the head of
// each answer is read here. ahead: the bundle was read ahead, and each of
// its answers earns a credit when used.
bool unbundle(Hdf5Client& client, Hdf5File& f, std::vector<uint32_t> path, const Extent& e, bool ahead,
    const std::string& want, Extent& wanted)
{
    uint32_t compound = 0;
    for (size_t i = 0; i + 1 < path.size() && compound != UINT32_MAX; i += 2)
        compound = f.found(compound, path[i], path[i + 1]);
    path.push_back(wire::kSimple);
    path.push_back(0);
    bool found = false;
    RecordCursor c = client.cursor(f, e);
    const uint32_t n = c.count(wire::kBundleEntryHead);
    client.unpacking(f, n, e.length, wire::kKeyHead + path.size() * 4);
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
        client.admitExtent(f, answer, op);
        path.back() = property;
        std::string& key = f.waitKey;
        requestKey(key, f.id, op, stored, path.data(), path.size() / 2);
        if (key == want) {
            wanted = answer;
            found = true;
            continue;
        }
        const uint32_t sub = compound == UINT32_MAX ? UINT32_MAX : f.found(compound, wire::kSimple, property);
        if (sub == UINT32_MAX || !f.answered(sub, op, stored))
            f.wait(key, answer);
    }
    c.end();
    return found;
}

namespace {

// Keeps the answers the server read ahead and sent along with its reply
// (count of them in bytes, see wire::Ahead), checked as every record is,
// to wait until a reader asks for them; an answer kept already stays as it
// is.
void keepAhead(Hdf5Client& client, Hdf5File& f, const std::vector<char>& bytes, uint32_t count)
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
        if (a.status == wire::kFailed && a.length == 0)
            continue;
        if (node != UINT32_MAX && f.answered(node, a.op, a.index))
            continue;
        Extent e {a.offset, a.length, a.status != wire::kDone, false, a.place == wire::kBundle};
        e.bundle = e.bundle && !e.failed;
        // A bundle holds properties of a compound, which lies a step
        // below an object at least.
        if (e.bundle && (a.steps < 2 || last != wire::kSimple))
            RecordCursor::bad();
        client.admitExtent(f, e, a.op);
        e.ahead = true;
        if (!e.bundle) {
            requestKey(f.waitKey, f.id, a.op, a.index, path, a.steps);
            f.wait(f.waitKey, e);
            continue;
        }
        // A schema reads its properties side by side in an order of its
        // own: each answer of the bundle waits on its own.
        std::vector<uint32_t> compound(a.steps * 2 - 2);
        std::memcpy(compound.data(), path, compound.size() * 4);
        Extent none;
        unbundle(client, f, std::move(compound), e, true, std::string(), none);
    }
    c.end();
}

// Notes that a server ended while f was read with no request of it to
// blame (killed from outside, found ended while idle, ended by what it
// read ahead), as it ended (why): the end that makes kMostEnds over the
// run ends the archive, with how that one ended. Each new server of the
// archive's was replaced without limit, and one that died after every
// second reply cost 132 s of a read that takes 0.55.
void endedUnblamed(Hdf5File& f, const std::string& why)
{
    if (++f.ends >= Hdf5File::kMostEnds && f.ended.empty())
        f.ended = endedText(
            f.name, why + "; " + std::to_string(f.ends) + " of its readers have ended while reading it");
}

// Takes what the last server was reading ahead when it ended, if it was:
// that request, not the one in flight (of asking), ended it. It is kept as
// fatal to its archive, where nothing is read ahead from then on, and
// counts as an end of that archive's (of asking's, where the server named
// none); false when the server ended on what it was asked.
bool blameReadAhead(Hdf5Client& client, Hdf5Server& server, Hdf5File& asking)
{
    wire::AheadStatus st;
    std::string why;
    if (!server.takeAheadFault(st, why))
        return false;
    Hdf5File* archive = client.fileNumbered(st.archive);
    endedUnblamed(archive ? *archive : asking, why);
    if (!archive)
        return true;
    Hdf5File& f = *archive;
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

// One run of a request on the server for file: each
// call is false when the request is to run again (its server ended while
// reading ahead, died before it took it, or could not write its answer);
// throws ReadError when the server cannot answer, or its reader ended on
// the archive (last: the request has run too often to run again).
class Run {
public:
    Run(Hdf5Client& client, Hdf5File& f, const FileHandle* file, Hdf5Server& server, bool last)
        : m_client(client)
        , m_f(f)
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
        if (o == Hdf5Server::kLost && !m_last) {
            endedUnblamed(m_f, why);
            return false;
        }
        if (o != Hdf5Server::kReplied) {
            if (blameReadAhead(m_client, m_server, m_f) && !m_last)
                return false;
            m_f.ended = endedText(m_f.name, why);
            throwReadError(m_f.ended);
        }
        keepAhead(m_client, m_f, m_server.aheadAnswers(), reply.ahead);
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
    // Whether the server holds the archive's file: one that gave it back
    // (it keeps the files of a few archives) is given it again, and asked
    // again; asking for it at every run is a lie.
    bool held()
    {
        if (reply.status != wire::kReopen)
            return true;
        m_f.openedIn = 0;
        if (m_last)
            RecordCursor::bad();
        return false;
    }
    // The server could not write its answer: the cache file moves to
    // memory and the request runs again there, or the reason is said.
    bool written()
    {
        if (!unwritten(reply))
            return true;
        if (!m_client.moveToMemory(m_server))
            throwReadError(endedText(m_f.name, "no room for what it reads, in a file or in memory"));
        return false;
    }

private:
    Hdf5Client& m_client;
    Hdf5File& m_f;
    const FileHandle* m_file;
    Hdf5Server& m_server;
    bool m_last;
};

} // namespace

// Runs a request on the server for file, opening the archive there first
// when this server has not; throws ReadError when the server cannot answer,
// or its reader ended on it.
// (steps: the path of the node asked about, key: the request's requestKey;
// neither for kOpen).
Extent ask(const Hdf5Locked& locked, Hdf5File& f, const FileHandle* file, wire::Op op, uint64_t index,
    const std::vector<uint32_t>& steps, const std::string& key)
{
    if (steps.size() / 2 > wire::kMaxSteps)
        throwReadError("Properties nested too deep in " + f.name);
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
        Hdf5Client& client = Hdf5Client::of(locked);
        Hdf5Server& server = Hdf5Server::get(locked);
        // The one look at the server before the request: the request and
        // the open it may need go to the server it leaves running, and a
        // server that ends after it is found ended by the request itself
        // (a second look, as the request went, started a server that never
        // opened the archive and asked it about the archive, which ended
        // there for the process with a false reason).
        std::string why, idle;
        const bool up = server.ready(why, idle);
        if (!blameReadAhead(client, server, f) && !idle.empty())
            endedUnblamed(f, idle);
        if (!f.ended.empty())
            throwReadError(f.ended);
        if (!up)
            throwReadError(why);
        Run run(client, f, file, server, runs >= kMostRuns);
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
                    client.admitExtent(f, failed, wire::kOpen);
                    throwAnswer(client, f, failed);
                }
            }
            wire::Request q;
            q.op = op;
            q.archive = f.id;
            q.index = index;
            q.steps = static_cast<uint32_t>(steps.size() / 2);
            if (!run.call(q, steps, nullptr, 0) || !run.written() || !run.held())
                continue;
        }
        const wire::Reply& r = run.reply;
        const Extent e {r.offset, r.length, r.status != wire::kDone, r.place == wire::kTransfer,
            r.place == wire::kBundle && r.status == wire::kDone};
        client.admitExtent(f, e, op);
        return e;
    }
}

// The answer to a request about f, asked once per archive file: kept
// already, waiting (sent ahead or along with another), or asked now (file:
// the archive's descriptor, for the server that must open it); throws the
// server's error text when it failed.
Extent answerFor(
    const Hdf5Locked& locked, Hdf5File& f, const FileHandle* file, wire::Op op, uint32_t node, uint64_t index)
{
    Hdf5Client& client = Hdf5Client::of(locked);
    // Below a sample count (a u32), or 0.
    const Hdf5File::AnswerKey key {node, op, static_cast<uint32_t>(index)};
    Extent* kept = f.answerTo(key);
    if (!kept) {
        // Made in storage the archive file keeps, as every answer's are.
        std::vector<uint32_t>& steps = f.askedSteps;
        f.steps(node, steps);
        std::string& request = f.askedKey;
        requestKey(request, f.id, op, index, steps.data(), steps.size() / 2);
        Extent e;
        if (!f.takeWaiting(request, e))
            e = ask(locked, f, file, op, index, steps, request);
        // Only the last answer stays in the transfer file: read now, and
        // asked again when wanted again.
        if (e.transfer)
            return e;
        if (e.bundle &&
            !unbundle(client, f, std::vector<uint32_t>(steps.begin(), steps.end() - 2), Extent(e), false,
                request, e))
            RecordCursor::bad();
        f.charge(Hdf5File::kAnswerBytes);
        kept = &f.keepAnswer(key, e);
    }
    if (kept->ahead) {
        kept->ahead = false;
        Hdf5Server::get(locked).tookAhead();
    }
    if (kept->failed)
        throwAnswer(client, f, *kept);
    return *kept;
}

} // namespace AbcCoreFactory
} // namespace zabc
