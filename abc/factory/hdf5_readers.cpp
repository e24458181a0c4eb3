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
    MetaData take(RecordCursor& c)
    {
        const std::string_view bytes = c.metaDataBytes(m_scratch);
        const auto it = m_kept.find(bytes);
        if (it != m_kept.end())
            return it->second;
        RecordCursor own(bytes.data(), bytes.size());
        MetaData md = own.metaData();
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
    std::unordered_map<std::string_view, MetaData> m_kept;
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

// A request of the archive id as the server names it: what a waiting
// answer or a fatal request is kept by.
void requestKey(std::string& k, uint32_t id, uint32_t op, uint64_t index, const void* steps, size_t count)
{
    k.resize(16 + count * 8);
    std::memcpy(&k[0], &id, 4);
    std::memcpy(&k[4], &op, 4);
    std::memcpy(&k[8], &index, 8);
    if (count)
        std::memcpy(&k[16], steps, count * 8);
}
std::string requestKey(uint32_t id, uint32_t op, uint64_t index, const void* steps, size_t count)
{
    std::string k;
    requestKey(k, id, op, index, steps, count);
    return k;
}
using Hdf5FilePtr = std::shared_ptr<Hdf5File>;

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

// What the HDF5 readers of this process share: every archive file read, and
// the one cache file of all their records with the window it is read
// through. Only the lock gives it (of), so each of its uses holds the lock.
class Hdf5Client {
public:
    static Hdf5Client& of(const Hdf5Locked&)
    {
        static Hdf5Client client;
        return client;
    }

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
    bool haveFiles()
    {
        if (m_cacheFd < 0 && (m_cacheFd = makeCacheFile(m_cacheInMemory)) < 0)
            return false;
        // In memory: it holds one sample at a time, written and read at once.
        return m_transferFd >= 0 || (m_transferFd = ::memfd_create("zabc_hdf5_transfer", MFD_CLOEXEC)) >= 0;
    }
    // The archive file of key, made (named name) when first met.
    Hdf5FilePtr& file(const FileKey& key, const std::string& name)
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
    // The archive file the server numbers id; null when there is none.
    Hdf5File* fileNumbered(uint32_t id) const
    {
        const auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : it->second;
    }
    int cacheFd() const { return m_cacheFd; }

    // Checks an extent a reply names for the answer to op, and takes it as
    // named: the window may read on up to its end from then on. Anything
    // but an extent the cache file holds is a lie of the server. Checked
    // once, when the answer arrives: the parts of an answer lie within it,
    // and a file that shrank since then only makes the read come short. Nor
    // is any answer longer than the archive can make one of its kind
    // (maxAnswerBytes).
    void admitExtent(const Hdf5File& f, const Extent& e, uint32_t op)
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

    // The length bytes at offset of the cache file, in its window: valid
    // until the window is next read (view, read, cursor). Null when they
    // are not to be had there: behind the window, too large for it (read
    // straight where they go), or not in the file.
    const char* view(uint64_t offset, uint64_t length)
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
    // Reads part of an answer of the cache or transfer file: through the
    // window where it can be, else straight where it goes.
    void read(const Hdf5File& f, const Extent& e, uint64_t offset, void* dst, uint64_t length)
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
    // A cursor over the record at e: in place in the window where it fits
    // there (valid until the window is next read), else read in parts as
    // they are taken, so that what it holds is in memory only once it has
    // been read, never just because it was claimed.
    RecordCursor cursor(const Hdf5File& f, const Extent& e)
    {
        if (!e.transfer) {
            if (const char* p = view(e.offset, e.length))
                return RecordCursor(p, static_cast<size_t>(e.length));
        }
        return RecordCursor(e.length,
            [this, &f, e](uint64_t at, char* dst, uint64_t n) { read(f, e, e.offset + at, dst, n); });
    }

    // Moves the cache file into memory with everything it holds, each
    // record where it lies, when the server could not write to it (its
    // folder is full, or the file may grow no further there); false when it
    // is in memory already or could not be moved. The server is replaced
    // first, so that nothing more is written to the old file: the next one
    // gets the new file with the first archive it opens.
    bool moveToMemory(Hdf5Server& server)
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

void Hdf5Client::unpacking(const Hdf5File& f, uint64_t n)
{
    const uint64_t most = std::min<uint64_t>(f.key.size, uint64_t(1) << 56) / 4 + kSlackEntries;
    if (n > most - m_replyEntries)
        RecordCursor::bad();
    m_replyEntries += n;
    along.unpacked += n;
}

// What the server says went wrong, as the user is shown it: the
// archive's name first (a line of a dump or a log names no archive of its
// own), unless the text names it already, then the text with every byte
// that is no printable character (controls, bytes of no UTF-8 character)
// shown as '?': the server's words come from libhdf5 and from the file.
std::string serverText(const std::string& name, const std::string& text)
{
    if (text.empty())
        return endedText(name, "its reader gave no reason");
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
            ++i;
            continue;
        }
        // A UTF-8 character of 2 to 4 bytes, shortest form, no surrogate,
        // no C1 control.
        const size_t n = c >= 0xc2 && c <= 0xdf ? 2
            : c >= 0xe0 && c <= 0xef            ? 3
            : c >= 0xf0 && c <= 0xf4            ? 4
                                                : 0;
        bool whole = n > 0 && i + n <= text.size();
        uint32_t cp = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
        for (size_t k = 1; whole && k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            whole = (t & 0xc0) == 0x80;
            cp = cp << 6 | (t & 0x3f);
        }
        whole = whole && cp >= 0xa0 && !(cp >= 0xd800 && cp <= 0xdfff) && cp <= 0x10ffff &&
            !(n == 3 && cp < 0x800) && !(n == 4 && cp < 0x10000);
        if (whole) {
            shown.append(text, i, n);
            i += n;
        } else {
            shown += '?';
            ++i;
        }
    }
    if (shown.find(name) != std::string::npos)
        return shown;
    return "HDF5 archive \"" + name + "\": " + shown;
}

[[noreturn]] void throwAnswer(Hdf5Client& client, const Hdf5File& f, Extent e)
{
    e.length = std::min(e.length, kMaxErrorBytes);
    std::string text(static_cast<size_t>(e.length), '\0');
    client.read(f, e, e.offset, text.data(), e.length);
    // Never an empty reason: the user must see that, and which, archive failed.
    throwReadError(serverText(f.name, text));
}

// A reply that names no record where one was due: the server could not
// write its answer (the cache file's folder is full).
bool unwritten(const wire::Reply& reply)
{
    return reply.status == wire::kFailed && reply.length == 0;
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
    const uint32_t n = c.count(25);
    client.unpacking(f, n);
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
        ++client.along.sent;
        const uint32_t sub = compound == UINT32_MAX ? UINT32_MAX : f.found(compound, wire::kSimple, property);
        if (sub == UINT32_MAX || !f.answered(sub, op, stored))
            f.wait(key, answer);
    }
    c.end();
    return found;
}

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
        if (a.place != wire::kBundle || a.status != wire::kDone)
            ++client.along.sent;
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

// Takes what the last server was reading ahead when it ended, if it was:
// that request, not the one in flight, ended it. It is kept as fatal to
// its archive, where nothing is read ahead from then on; false when the
// server ended on what it was asked.
bool blameReadAhead(Hdf5Client& client, Hdf5Server& server)
{
    wire::AheadStatus st;
    std::string why;
    if (!server.takeAheadFault(st, why))
        return false;
    Hdf5File* archive = client.fileNumbered(st.archive);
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
        if (o == Hdf5Server::kLost && !m_last)
            return false;
        if (o != Hdf5Server::kReplied) {
            if (blameReadAhead(m_client, m_server) && !m_last)
                return false;
            m_f.ended = endedText(m_f.name, why);
            throwReadError(m_f.ended);
        }
        m_client.newReply();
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
        std::string why;
        const bool up = server.ready(why);
        blameReadAhead(client, server);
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
            if (!run.call(q, steps, nullptr, 0) || !run.written())
                continue;
        }
        const wire::Reply& r = run.reply;
        const Extent e {r.offset, r.length, r.status != wire::kDone, r.place == wire::kTransfer,
            r.place == wire::kBundle && r.status == wire::kDone};
        client.admitExtent(f, e, op);
        return e;
    }
}

// What the readers of one open archive share.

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

    // The answer to a request, asked once per archive file: kept already,
    // waiting (sent ahead or along with another), or asked now; throws the
    // server's error text when it failed.
    Extent answer(const Hdf5Locked& locked, wire::Op op, uint32_t node, uint64_t index) const
    {
        Hdf5File& f = *m_file;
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
            if (f.takeWaiting(request, e))
                ++client.along.taken;
            else
                e = ask(locked, f, handle.get(), op, index, steps, request);
            // Only the last answer stays in the transfer file: read now,
            // and asked again when wanted again.
            if (e.transfer)
                return e;
            if (e.bundle &&
                !unbundle(client, f, std::vector<uint32_t>(steps.begin(), steps.end() - 2), Extent(e), false,
                    request, e))
                RecordCursor::bad();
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

std::vector<PropertyEntry> parseCompound(RecordCursor& c, const Shared& s, Hdf5File& f)
{
    std::vector<PropertyEntry> out;
    // Every property is an attribute of more than 8 bytes in the file.
    const uint32_t n = c.count(9, s.archiveBytes / 8);
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        PropertyEntry e;
        std::string name = c.str();
        const uint8_t kind = c.u8();
        MetaData md = f.metaData.take(c);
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
        RecordCursor c = Hdf5Client::of(locked).cursor(f, e);
        m_entries = parseCompound(c, *m_s, f);
        // The sub-compounds' records follow: their answers, asked for by
        // nobody yet.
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
        RecordCursor c = Hdf5Client::of(locked).cursor(f, e);
        // Every child is a link of more than 8 bytes in the file.
        const uint32_t n = c.count(8, m_s->archiveBytes / 8);
        const std::string& full = m_header->getFullName();
        const std::string prefix = full == "/" ? "/" : full + "/";
        m_children.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            std::string name = c.str();
            std::string fullName;
            fullName.reserve(prefix.size() + name.size());
            fullName.append(prefix).append(name);
            MetaData md = f.metaData.take(c);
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
        RecordCursor c = Hdf5Client::of(locked).cursor(m_s->file(locked), e);
        m_version = c.value<int32_t>();
        MetaData md = c.metaData();
        const uint64_t most = m_s->archiveBytes / 8;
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

uint64_t hdf5CachedBytesForTesting()
{
    const Hdf5Locked locked;
    struct stat st;
    const int fd = Hdf5Client::of(locked).cacheFd();
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

Hdf5AnswersAlong hdf5AnswersAlongForTesting()
{
    const Hdf5Locked locked;
    return Hdf5Client::of(locked).along;
}

} // namespace AbcCoreFactory
} // namespace zabc
