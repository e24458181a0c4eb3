#pragma once
// The client side of the HDF5 server for this process's readers
// (hdf5_readers.cpp): every archive file read, the index of its records,
// the one cache file of all their records and the window it is read
// through, the answers that wait to be asked for, and the runs of requests
// on the server. Its state is the process's HDF5 state: only the lock
// (Hdf5Locked) gives it.
#include "abc/abca/metadata.h"
#include "abc/factory/hdf5_readers.h"
#include "abc/factory/hdf5_records.h"
#include "abc/factory/hdf5_server.h"

#include <algorithm>
#include <cstdint>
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

// A 64-bit key's bits spread over all of the hash (the finaliser of
// MurmurHash3): a table's place is taken from its low bits.
inline uint64_t mixBits(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

// The places of entries kept in an array of their own, found by their
// keys' hashes in one array with open addressing: the node and answer
// tables of a wide archive hold hundreds of thousands of entries, which a
// map made and freed one by one, and which a slot holding each key with
// its place made 16 to 20 bytes a slot (of up to 2.7 a key). A slot holds
// a place and 32 bits of its key's hash, so a key is compared only where
// those match, and the table grows without asking for any key again.
// Nothing is removed.
class PlaceIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;
    // The place of the key of hash h, which is(place) tells apart; kNone
    // when it has none.
    template <class IS> uint32_t find(uint64_t h, IS is) const
    {
        if (m_slots.empty())
            return kNone;
        const uint32_t bits = static_cast<uint32_t>(h);
        for (size_t i = bits & mask();; i = (i + 1) & mask()) {
            const Slot& s = m_slots[i];
            if (s.place == kNone)
                return kNone;
            if (s.bits == bits && is(s.place))
                return s.place;
        }
    }
    // The place of the key of hash h, place put there if it had none
    // (below kNone); second: it was put.
    template <class IS> std::pair<uint32_t, bool> emplace(uint64_t h, uint32_t place, IS is)
    {
        // At most three quarters full, so that a search ends soon.
        if ((m_size + 1) * 4 > m_slots.size() * 3)
            grow();
        const uint32_t bits = static_cast<uint32_t>(h);
        for (size_t i = bits & mask();; i = (i + 1) & mask()) {
            Slot& s = m_slots[i];
            if (s.place == kNone) {
                s = {bits, place};
                ++m_size;
                return {place, true};
            }
            if (s.bits == bits && is(s.place))
                return {s.place, false};
        }
    }

private:
    struct Slot {
        uint32_t bits = 0;
        uint32_t place = kNone;
    };
    size_t mask() const { return m_slots.size() - 1; }
    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(16, m_slots.size() * 2));
        old.swap(m_slots);
        for (const Slot& s : old) {
            if (s.place == kNone)
                continue;
            size_t i = s.bits & mask();
            while (m_slots[i].place != kNone)
                i = (i + 1) & mask();
            m_slots[i] = s;
        }
    }
    std::vector<Slot> m_slots;
    size_t m_size = 0;
};

// Answers not asked for yet, by their requests' keys (requestKey), kept
// until taken or pushed out, the oldest first: the entries in a deque, their
// keys side by side in blocks and their places in a table of one array,
// where a list node, a copy of the key and a map node were made and freed
// for every answer sent ahead (the most of what the reading process
// allocated for a read of every sample). Neither the entries nor the keys
// are ever moved to grow (so that no copy of them all makes a peak): the
// entries that left leave a gap, closed in place when they are as many as
// half of those kept.
class WaitingAnswers {
public:
    // Keeps e as the answer to the request k, unless one is kept for it;
    // then pushes the oldest out while what is kept costs more than most
    // (cost: what an answer with a key of that many bytes costs).
    template <class COST> void put(std::string_view k, const Extent& e, uint64_t most, COST cost)
    {
        const uint32_t h = hash(k);
        if (slotOf(k, h) != kNoSlot)
            return;
        if (m_entries.size() >= m_live + m_live / 2 + 16)
            closeGaps();
        if ((m_used + 1) * 2 > m_table.size())
            remakeTable();
        Entry entry;
        static_cast<Extent&>(entry) = e;
        entry.hash = h;
        entry.keyBytes = static_cast<uint32_t>(k.size());
        entry.keyAt = placeKey(m_keysEnd, k.size());
        std::memcpy(keyAt(entry.keyAt), k.data(), k.size());
        m_keysEnd = entry.keyAt + k.size();
        m_entries.push_back(entry);
        size_t i = h & mask();
        while (m_table[i] != kEmpty && m_table[i] != kGone)
            i = (i + 1) & mask();
        if (m_table[i] == kEmpty)
            ++m_used;
        m_table[i] = static_cast<uint32_t>(m_entries.size());
        ++m_live;
        m_bytes += cost(k.size());
        for (; m_bytes > most && m_live > 0; ++m_oldest) {
            const Entry& o = m_entries[m_oldest];
            if (!o.gone)
                drop(slotOf(keyOf(o), o.hash), cost);
        }
    }
    // The answer waiting for the request k, taken (false when none is).
    template <class COST> bool take(std::string_view k, Extent& e, COST cost)
    {
        const size_t slot = slotOf(k, hash(k));
        if (slot == kNoSlot)
            return false;
        e = m_entries[m_table[slot] - 1];
        drop(slot, cost);
        return true;
    }
    void clear() { *this = WaitingAnswers(); }

private:
    // A slot of the table: no entry, one that left, or an entry's place + 1.
    static constexpr uint32_t kEmpty = 0, kGone = UINT32_MAX;
    static constexpr size_t kNoSlot = SIZE_MAX;
    // A key lies in one block (the longest, of wire::kMaxSteps steps, is
    // about 8 KiB).
    static constexpr size_t kBlockBytes = 16 << 10;
    static_assert(16 + 8 * wire::kMaxSteps <= kBlockBytes, "a key fits a block");
    struct Entry : Extent {
        bool gone = false; // taken or pushed out
        uint32_t hash = 0, keyBytes = 0;
        uint64_t keyAt = 0;
    };
    static uint32_t hash(std::string_view k)
    {
        uint64_t h = 14695981039346656037ull;
        for (const char c : k)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return static_cast<uint32_t>(mixBits(h));
    }
    size_t mask() const { return m_table.size() - 1; }
    // Where a key of n bytes goes at or after at: in the block of at, or at
    // the start of the next where it does not fit; that block made if new.
    uint64_t placeKey(uint64_t at, size_t n)
    {
        if (at % kBlockBytes + n > kBlockBytes)
            at += kBlockBytes - at % kBlockBytes;
        if (at / kBlockBytes == m_blocks.size())
            m_blocks.emplace_back(new char[kBlockBytes]);
        return at;
    }
    char* keyAt(uint64_t at) const { return m_blocks[at / kBlockBytes].get() + at % kBlockBytes; }
    std::string_view keyOf(const Entry& e) const { return std::string_view(keyAt(e.keyAt), e.keyBytes); }
    size_t slotOf(std::string_view k, uint32_t h) const
    {
        if (m_table.empty())
            return kNoSlot;
        for (size_t i = h & mask();; i = (i + 1) & mask()) {
            const uint32_t at = m_table[i];
            if (at == kEmpty)
                return kNoSlot;
            if (at != kGone && m_entries[at - 1].hash == h && keyOf(m_entries[at - 1]) == k)
                return i;
        }
    }
    template <class COST> void drop(size_t slot, COST cost)
    {
        Entry& e = m_entries[m_table[slot] - 1];
        m_bytes -= cost(e.keyBytes);
        e.gone = true;
        m_table[slot] = kGone;
        --m_live;
    }
    // Moves the entries kept, and their keys, over those that left, in
    // order; a key never moves on, as the keys kept fit where they lay
    // with others between. The blocks and the table left over go.
    void closeGaps()
    {
        size_t to = 0;
        uint64_t keysEnd = 0;
        for (size_t from = 0; from < m_entries.size(); ++from) {
            Entry e = m_entries[from];
            if (e.gone)
                continue;
            const uint64_t at = placeKey(keysEnd, e.keyBytes);
            std::memmove(keyAt(at), keyAt(e.keyAt), e.keyBytes);
            e.keyAt = at;
            keysEnd = at + e.keyBytes;
            m_entries[to++] = e;
        }
        m_entries.resize(to);
        m_entries.shrink_to_fit();
        m_oldest = 0;
        m_keysEnd = keysEnd;
        m_blocks.resize((keysEnd + kBlockBytes - 1) / kBlockBytes);
        m_table.clear();
        remakeTable();
    }
    // Makes the table again, at least four times as large as what is kept
    // (16 slots at least), without the slots of entries that left.
    void remakeTable()
    {
        size_t slots = 16;
        while (slots < m_live * 4)
            slots *= 2;
        m_table.assign(slots, kEmpty);
        for (size_t n = 0; n < m_entries.size(); ++n) {
            if (m_entries[n].gone)
                continue;
            size_t i = m_entries[n].hash & mask();
            while (m_table[i] != kEmpty)
                i = (i + 1) & mask();
            m_table[i] = static_cast<uint32_t>(n + 1);
        }
        m_used = m_live;
    }

    std::deque<Entry> m_entries;
    size_t m_oldest = 0; // every entry before it left
    std::vector<std::unique_ptr<char[]>> m_blocks;
    uint64_t m_keysEnd = 0;
    std::vector<uint32_t> m_table;
    size_t m_used = 0; // slots not empty
    size_t m_live = 0;
    uint64_t m_bytes = 0;
};

// Metadata by the bytes of a record it was parsed from: most headers carry
// one of a few texts (an object's children, the properties of every schema
// of a kind), each parsed once. Keeps kMostKept texts and kMostBytes of
// them at most (the others are parsed each time they are met).
class MetaDataKept {
public:
    AbcA::MetaData take(RecordCursor& c)
    {
        const std::string_view bytes = c.metaDataBytes(m_scratch);
        const auto it = m_kept.find(bytes);
        if (it != m_kept.end())
            return it->second;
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
    // Answers not asked for yet (requestKey): read ahead, or sent along
    // with another in a bundle. Nothing is made for them until a reader
    // asks, and the oldest go past what the archive can account for.
    WaitingAnswers waiting;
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

// What the reading of an archive name ended with says: why it cannot be read.
std::string endedText(const std::string& name, const std::string& why);

// Reads length bytes at offset of fd; false when the file ends first.
bool readFully(int fd, void* dst, uint64_t length, uint64_t offset);

// What the HDF5 readers of this process share: every archive file read, and
// the one cache file of all their records with the window it is read
// through. Only the lock gives it (of), so each of its uses holds the lock.
class Hdf5Client {
public:
    static Hdf5Client& of(const Hdf5Locked&);

    // The answers sent along with others, and those of them taken.
    Hdf5AnswersAlong along;

    // A reply has come: what it names is unpacked against a budget of its
    // own.
    void newReply() { m_replyEntries = 0; }
    // Takes n entries of bundles a reply about f names (its answers side by
    // side), or refuses the reply as a lie once it names more than a
    // truthful one can. Each answer of a truthful reply is one the reading
    // process holds no other way yet, a sample of a property or its key
    // (the server never writes an answer twice but where it forgot one,
    // which takes thousands written since): no more than two for each
    // sample the archive stores, every one of which takes more than 8 bytes
    // there. One bundle record named 64 times in every reply made the
    // reading process unpack about 41 entries for each byte of the archive
    // at every reply.
    void unpacking(const Hdf5File& f, uint64_t n);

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
    // The entries of bundles unpacked since the last reply came, and what
    // a reply may name past its archive's share (a tiny archive's own).
    uint64_t m_replyEntries = 0;
    static constexpr uint64_t kSlackEntries = 4096;
};

// What the server says went wrong, as the user is shown it: the
// archive's name first (a line of a dump or a log names no archive of its
// own), unless the text names it already, then the text with every byte
// that is no printable character (controls, bytes of no UTF-8 character)
// shown as '?': the server's words come from libhdf5 and from the file.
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

} // namespace AbcCoreFactory
} // namespace zabc
