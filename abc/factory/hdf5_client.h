#pragma once
// The client side of the HDF5 server for this process's readers
// (hdf5_readers.cpp): every archive file read, the index of its records,
// the one cache file of all their records and the window it is read
// through, the answers that wait to be asked for, and the runs of requests
// on the server. Its state is the process's HDF5 state: only the lock
// (Hdf5Locked) gives it.
#include "abc/abca/metadata.h"
#include "abc/factory/hdf5_records.h"
#include "abc/factory/hdf5_server.h"
#include "abc/factory/hdf5_waiting.h"
#include "abc/util/place_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zabc {
namespace AbcCoreFactory {

namespace wire = AbcCoreHDF5::wire;

// The most of the server's text of why an answer failed that the user is
// shown (serverText), a line's worth: a text from libhdf5 and the file
// reached standard error as one line of 30,059 bytes.
constexpr size_t kMostServerText = 511;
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

// Metadata by the bytes of a record it was parsed from: most headers carry
// one of a few texts (an object's children, the properties of every schema
// of a kind), each parsed once. Keeps kMostKept texts and kMostBytes of
// them at most (the others are parsed each time they are met).
class MetaDataKept {
public:
    // charge(bytes) is told what a text that is not kept makes here before
    // it is made: its list, each pair's two strings, and their bytes.
    template <class CHARGE> AbcA::MetaData take(RecordCursor& c, CHARGE charge)
    {
        const std::string_view bytes = c.metaDataBytes(m_scratch);
        const auto it = m_kept.find(bytes);
        if (it != m_kept.end())
            return it->second;
        uint32_t pairs = 0;
        std::memcpy(&pairs, bytes.data(), 4);
        charge(kListBytes + kPairBytes * uint64_t(pairs) + bytes.size());
        RecordCursor own(bytes.data(), bytes.size());
        AbcA::MetaData md = own.metaData();
        if (m_kept.size() < kMostKept && m_bytes + bytes.size() <= kMostBytes) {
            // A deque's elements stay where they are as it grows, and so
            // does the text each key views.
            m_texts.emplace_back(bytes);
            m_bytes += bytes.size();
            m_kept.emplace(std::string_view(m_texts.back()), md);
        }
        return md;
    }

private:
    static constexpr uint64_t kListBytes = 48, kPairBytes = 64;
    static constexpr size_t kMostKept = 256;
    static constexpr size_t kMostBytes = 64 << 10;
    std::deque<std::string> m_texts;
    std::unordered_map<std::string_view, AbcA::MetaData> m_kept;
    size_t m_bytes = 0;
    std::string m_scratch;
};

// One archive file as read for this process; kept for the process (the
// index of its records), never dropped. Its state is the process's HDF5
// state: only what the lock gives (Hdf5Client, Shared::file) reaches it.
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
    MetaDataKept metaData;

    // The nodes asked about: 0 is the top object, every other one a step
    // from its parent.
    struct Node {
        uint32_t parent;
        uint32_t step;
        uint32_t index;
    };
    std::vector<Node> nodes {{0, 0, 0}};
    PlaceIndex nodeIndex;
    // (node, request, stored sample) -> its answer, for the requests the
    // readers made (nodes are made only for what the readers reach). A
    // stored sample's index is below a property's sample count, a u32.
    struct AnswerKey {
        uint32_t node, op, index;
        bool operator==(const AnswerKey& o) const { return node == o.node && op == o.op && index == o.index; }
    };
    static uint64_t answerHash(const AnswerKey& k)
    {
        return mixBits(mixBits(uint64_t(k.node) << 32 | k.op) ^ k.index);
    }
    // An answer with its key, which its place in the index is checked
    // against: where the extent's padding takes the key, 32 bytes.
    struct KeptAnswer : Extent {
        AnswerKey key;
    };
    // The answers in the order they were kept, and their places by key: a
    // deque grows without moving what it holds, where a table of the
    // answers themselves, moved whole as it grew, made the peak of a
    // wide archive's walk.
    std::deque<KeptAnswer> answers;
    PlaceIndex answerIndex;
    uint32_t answerPlace(const AnswerKey& k) const
    {
        return answerIndex.find(answerHash(k), [&](uint32_t at) { return answers[at].key == k; });
    }
    Extent* answerTo(const AnswerKey& k)
    {
        const uint32_t at = answerPlace(k);
        return at == PlaceIndex::kNone ? nullptr : &answers[at];
    }
    // The answer kept for k: e, unless one was kept already.
    Extent& keepAnswer(const AnswerKey& k, const Extent& e)
    {
        const auto put = answerIndex.emplace(answerHash(k), static_cast<uint32_t>(answers.size()),
            [&](uint32_t at) { return answers[at].key == k; });
        if (put.second)
            answers.push_back({e, k});
        return answers[put.first];
    }
    // Whether an answer to op about node's stored sample index is kept.
    bool answered(uint32_t node, uint32_t op, uint64_t index) const
    {
        return index <= UINT32_MAX &&
            answerPlace(AnswerKey {node, op, static_cast<uint32_t>(index)}) != PlaceIndex::kNone;
    }
    // Requests (requestKey) that ended a server which read them ahead, and
    // how: asking one ends the archive as if it had ended that server when
    // asked.
    std::unordered_map<std::string, std::string> fatal;
    // Set once reading ahead in this archive ended a server: the next
    // servers read nothing ahead in it.
    bool noReadAhead = false;
    // The entries and bytes of the bundles unpacked over the whole run,
    // from every server of the archive's: a new one continues where the
    // last left off (wire::mostEntriesAlong, mostBytesAlong).
    uint64_t alongEntries = 0, alongBytes = 0;
    // The servers that ended while the archive was read (each blamed on no
    // request: killed from outside, found ended while idle, or ended by
    // what it read ahead of it) over the whole run; the one that ends
    // kMostEnds ends the archive, with how it ended.
    static constexpr uint32_t kMostEnds = 8;
    uint32_t ends = 0;

    // What the answers about the archive make this process build, over the
    // whole run, in bytes as it takes them (charge): each child object's
    // and property's header with its slots and node (kEntryBytes), its
    // name, an object's full name, its metadata where no copy is shared,
    // the time samplings, each answer kept (kAnswerBytes) and each entry
    // of a bundle unpacked (waitingCost). Counted once for each node, when
    // its record is first read (a reader made again makes it again, and
    // costs nothing more). A truthful read of every sample of an archive
    // makes about its size here (the fixtures, archives of 5,000 small
    // meshes: 0.8 to 1.5 times; 500 properties of metadata of their own,
    // 2.3), more where long names lie deep, as every full name repeats
    // those above it (64 objects deep under names of 100 bytes, 4 times;
    // 200 deep under 200 bytes, 15). Past mostHostBytes the archive ends
    // for the process, as a lie or an archive whose names alone would take
    // as much (a name of 60,000 bytes above 5,000 children makes 300 MB of
    // full names of a 5 MB file): a server that gave one object a name of
    // 1 MB and thousands of children made the reading process build a
    // full name of 1 MB for each (5.7 GB of a 60 KB archive), and one that
    // claimed children of children made it hold 180 bytes for each (76 MB
    // and 35 s of a 581 KB archive; 0.55 s truthful).
    static constexpr uint64_t kEntryBytes = 192;
    static constexpr uint64_t kAnswerBytes = 48;
    static uint64_t mostHostBytes(uint64_t archiveBytes)
    {
        return 16 * std::min<uint64_t>(archiveBytes, uint64_t(1) << 56) + (4 << 20);
    }
    // Takes count times bytes more, or ends the archive with the reason
    // when they would pass mostHostBytes.
    void charge(uint64_t count, uint64_t bytes);
    void charge(uint64_t bytes) { charge(1, bytes); }
    uint64_t hostBytes = 0;
    // What the metadata at c makes here, charged where it is first read
    // (first), and then made: nothing more where its copy is shared.
    AbcA::MetaData metaDataAt(RecordCursor& c, bool first)
    {
        return metaData.take(c, [&](uint64_t bytes) {
            if (first)
                charge(bytes);
        });
    }
    // Whether node's record is read for the first time (noted now).
    bool firstRead(uint32_t node)
    {
        if (node >= readNodes.size())
            readNodes.resize(nodes.size());
        if (readNodes[node])
            return false;
        readNodes[node] = true;
        return true;
    }
    std::vector<bool> readNodes;
    // Whether the archive's record was read (its time samplings charged).
    bool recordRead = false;
    // Answers not asked for yet (requestKey): read ahead, or sent along
    // with another in a bundle. Nothing is made for them until a reader
    // asks, and the oldest go past what the archive can account for.
    WaitingAnswers<Extent> waiting;
    // What an answer waiting for a request of k bytes takes, as counted
    // against the archive: about what a list node, a copy of the key and a
    // map entry each took, so that what the archive lets wait stays.
    static uint64_t waitingCost(size_t keyBytes) { return keyBytes + sizeof(Extent) + 96; }
    void wait(std::string_view k, const Extent& e)
    {
        waiting.put(k, e, key.size + kWaitingSlackBytes, waitingCost);
    }
    // The answer waiting for the request k, taken (false when none is).
    bool takeWaiting(std::string_view k, Extent& e) { return waiting.take(k, e, waitingCost); }
    void clearWaiting() { waiting.clear(); }

    static uint64_t nodeHash(uint32_t parent, uint32_t step, uint32_t index)
    {
        return mixBits(uint64_t(parent) << 32 | uint64_t(step) << 30 | index);
    }
    uint32_t node(uint32_t parent, uint32_t step, uint64_t index)
    {
        if (index >= (1u << 30))
            throwReadError("Too many entries in the HDF5 archive " + name);
        const Node n {parent, step, static_cast<uint32_t>(index)};
        const auto put = nodeIndex.emplace(nodeHash(parent, step, n.index),
            static_cast<uint32_t>(nodes.size()), [&](uint32_t at) { return isNode(at, n); });
        if (put.second)
            nodes.push_back(n);
        return put.first;
    }
    // The node at a step from parent if one was made; UINT32_MAX if not.
    uint32_t found(uint32_t parent, uint32_t step, uint64_t index) const
    {
        if (index >= (1u << 30) || step > wire::kSimple)
            return UINT32_MAX;
        const Node n {parent, step, static_cast<uint32_t>(index)};
        return nodeIndex.find(nodeHash(parent, step, n.index), [&](uint32_t at) { return isNode(at, n); });
    }
    bool isNode(uint32_t at, const Node& n) const
    {
        const Node& o = nodes[at];
        return o.parent == n.parent && o.step == n.step && o.index == n.index;
    }
    // The path of node from the top object into out: a step and an index
    // each.
    void steps(uint32_t node, std::vector<uint32_t>& out) const
    {
        out.clear();
        for (uint32_t n = node; n != 0; n = nodes[n].parent) {
            out.push_back(nodes[n].index);
            out.push_back(nodes[n].step);
        }
        std::reverse(out.begin(), out.end());
    }
    // What Shared::answer makes a request's path and key in, kept from one
    // request to the next.
    std::vector<uint32_t> askedSteps;
    std::string askedKey;
    // What the keys of answers put to wait are made in.
    std::string waitKey;
};

using Hdf5FilePtr = std::shared_ptr<Hdf5File>;

// What the user is told of the archive name that cannot be read, and why.
std::string endedText(const std::string& name, const std::string& why);

// Reads length bytes at offset of fd; false when the file ends first.
bool readFully(int fd, void* dst, uint64_t length, uint64_t offset);

// What the HDF5 readers of this process share: every archive file read, and
// the one cache file of all their records with the window it is read
// through. Only the lock gives it (of), so each of its uses holds the lock.
class Hdf5Client {
public:
    static Hdf5Client& of(const Hdf5Locked&);

    // Takes a bundle about f of n entries (answers side by side, each
    // waiting for a request of keyBytes) in bytes, or ends the archive
    // when it passes what the archive's bundles may take in all over the
    // run (wire::mostEntriesAlong, mostBytesAlong, whichever servers sent
    // them) or what its answers may make here (Hdf5File::charge): bounded
    // reply by reply, one bundle as long as a reply could name, named in
    // every reply, made the reading process unpack a quarter as many
    // entries as the archive has bytes at every reply (28 s against 0.05 s
    // for a walk of a 581 KB archive), and bounded server by server, one
    // named by each new server of one that died after every second reply
    // (2,005 bounds' worth in 300 s).
    void unpacking(Hdf5File& f, uint64_t n, uint64_t bytes, uint64_t keyBytes);

    // Makes the cache and transfer files if they are not yet; false with
    // errno when there is no room for either.
    bool haveFiles();
    // The archive file of key, made (named name) when first met.
    Hdf5FilePtr& file(const FileKey& key, const std::string& name);
    // The archive file the server numbers id; null when there is none.
    Hdf5File* fileNumbered(uint32_t id) const;
    int cacheFd() const { return m_cacheFd; }

    // Checks an extent a reply names for the answer to op, and takes it as
    // named: the window may read on up to its end from then on. Anything
    // but an extent the cache file holds is a lie of the server. Checked
    // once, when the answer arrives: the parts of an answer lie within it,
    // and a file that shrank since then only makes the read come short. Nor
    // is any answer longer than the archive can make one of its kind
    // (maxAnswerBytes).
    void admitExtent(const Hdf5File& f, const Extent& e, uint32_t op);

    // The length bytes at offset of the cache file, in its window: valid
    // until the window is next read (view, read, cursor). Null when they
    // are not to be had there: behind the window, too large for it (read
    // straight where they go), or not in the file.
    const char* view(uint64_t offset, uint64_t length);
    // Reads part of an answer of the cache or transfer file: through the
    // window where it can be, else straight where it goes.
    void read(const Hdf5File& f, const Extent& e, uint64_t offset, void* dst, uint64_t length);
    // A cursor over the record at e: in place in the window where it fits
    // there (valid until the window is next read), else read in parts as
    // they are taken, so that what it holds is in memory only once it has
    // been read, never just because it was claimed.
    RecordCursor cursor(const Hdf5File& f, const Extent& e);

    // Moves the cache file into memory with everything it holds, each
    // record where it lies, when the server could not write to it (its
    // folder is full, or the file may grow no further there); false when it
    // is in memory already or could not be moved. The server is replaced
    // first, so that nothing more is written to the old file: the next one
    // gets the new file with the first archive it opens.
    bool moveToMemory(Hdf5Server& server);

    Hdf5Client(const Hdf5Client&) = delete;
    Hdf5Client& operator=(const Hdf5Client&) = delete;

private:
    // The window at most, and how far a read of it goes on at least.
    static constexpr uint64_t kMostWindow = 1 << 20;
    static constexpr uint64_t kReadOn = 256 << 10;

    Hdf5Client() = default;
    ~Hdf5Client()
    {
        for (int fd : {m_cacheFd, m_transferFd})
            if (fd >= 0)
                ::close(fd);
    }

    std::unordered_map<FileKey, Hdf5FilePtr, FileKeyHash> m_byKey;
    std::unordered_map<uint32_t, Hdf5File*> m_byId;
    uint32_t m_lastId = 0;
    int m_cacheFd = -1;
    int m_transferFd = -1;
    // Whether the cache file is in memory (no folder for it, or it was
    // moved there when its folder was full).
    bool m_cacheInMemory = false;
    // The end of the records of the cache file named so far: all of it
    // was written whole before it was named.
    uint64_t m_cacheEnd = 0;
    // The size the cache file was last seen to have: an answer within it
    // needs no look at the file again (it only grows, and one that shrank
    // makes the read come short).
    uint64_t m_cacheSeen = 0;
    // The cache file's bytes from windowAt, as read last (windowBytes of
    // kMostWindow): answers are read about in the order they were written,
    // many to a reply and the replies one after another, so the window
    // slides on through the file as they are read, each byte read once.
    uint64_t m_windowAt = 0;
    uint64_t m_windowBytes = 0;
    std::unique_ptr<char[]> m_window;
};

// What the server says went wrong, as the user is shown it: the
// archive's name first (a line of a dump or a log names no archive of its
// own), unless the text names it already, then the text shown by the
// tree's rule within kMostServerText bytes, by its two ends where it is
// longer (ztext::shownTextWithin): the server's words come from libhdf5
// and from the file.
std::string serverText(const std::string& name, const std::string& text);

// Throws the text of the failed answer e (serverText).
[[noreturn]] void throwAnswer(Hdf5Client& client, const Hdf5File& f, Extent e);

// Puts the answers of a bundle (the properties of the compound at path,
// side by side) to wait until a reader asks for them, but for the one
// whose request is want, given back in wanted instead (false when it was
// not there); answers kept already stay as they are. Only the head of
// each answer is read here. ahead: the bundle was read ahead, and each of
// its answers earns a credit when used.
bool unbundle(Hdf5Client& client, Hdf5File& f, std::vector<uint32_t> path, const Extent& e, bool ahead,
    const std::string& want, Extent& wanted);

// Runs a request on the server for file, opening the archive there first
// when this server has not; throws ReadError when the server cannot answer,
// or its reader ended on it.
// (steps: the path of the node asked about, key: the request's requestKey;
// neither for kOpen).
Extent ask(const Hdf5Locked& locked, Hdf5File& f, const FileHandle* file, wire::Op op, uint64_t index,
    const std::vector<uint32_t>& steps, const std::string& key);

// The answer to op about node's stored sample index of f, asked once per
// archive file: kept already, waiting (sent ahead or along with another),
// or asked now (file: the archive's descriptor, for a server that must
// open it); throws the server's error text when it failed.
Extent answerFor(const Hdf5Locked& locked, Hdf5File& f, const FileHandle* file, wire::Op op, uint32_t node,
    uint64_t index);

} // namespace AbcCoreFactory
} // namespace zabc
