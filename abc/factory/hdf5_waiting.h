#pragma once
// The answers the HDF5 server sent that no reader has asked for yet (read
// ahead, or along with another in a bundle), by their requests' keys
// (wire::requestKey), kept until taken or pushed out, the oldest first.
#include "abc/core_hdf5/wire.h"
#include "abc/util/place_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace zabc {
namespace AbcCoreFactory {

// The entries (each a VALUE, where its answer lies) in a deque, their keys
// side by side in blocks and their places in the index, where a list node,
// a copy of the key and a map node were made and freed for every answer
// sent ahead (the most of what the reading process allocated for a read of
// every sample). Neither the entries nor the keys are ever moved to grow
// (so that no copy of them all makes a peak): the entries that left leave
// a gap, closed in place when they are as many as half of those kept.
template <class VALUE> class WaitingAnswers {
public:
    // Keeps e as the answer to the request k, unless one is kept for it;
    // then pushes the oldest out while what is kept costs more than most
    // (cost: what an answer with a key of that many bytes costs).
    template <class COST> void put(std::string_view k, const VALUE& e, uint64_t most, COST cost)
    {
        const uint32_t h = hash(k);
        if (placeOf(k, h) != PlaceIndex::kNone)
            return;
        if (m_entries.size() >= m_live + m_live / 2 + 16)
            closeGaps();
        Entry entry;
        static_cast<VALUE&>(entry) = e;
        entry.hash = h;
        entry.keyBytes = static_cast<uint32_t>(k.size());
        entry.keyAt = placeKey(m_keysEnd, k.size());
        std::memcpy(keyAt(entry.keyAt), k.data(), k.size());
        m_keysEnd = entry.keyAt + k.size();
        m_entries.push_back(entry);
        m_index.add(h, static_cast<uint32_t>(m_entries.size() - 1));
        ++m_live;
        m_bytes += cost(k.size());
        for (; m_bytes > most && m_live > 0; ++m_oldest)
            if (!m_entries[m_oldest].gone)
                drop(static_cast<uint32_t>(m_oldest), cost);
    }
    // The answer waiting for the request k, taken (false when none is).
    template <class COST> bool take(std::string_view k, VALUE& e, COST cost)
    {
        const uint32_t at = placeOf(k, hash(k));
        if (at == PlaceIndex::kNone)
            return false;
        e = m_entries[at];
        drop(at, cost);
        return true;
    }
    void clear() { *this = WaitingAnswers(); }

private:
    // A key lies in one block (the longest, of wire::kMaxSteps steps, is
    // about 8 KiB). A block's room grows from kFirstRoom as keys fill it:
    // most archives keep a few short keys waiting at a time, and a scene of
    // hundreds of small archives held a whole block for each.
    static constexpr size_t kBlockBytes = 16 << 10;
    static constexpr size_t kFirstRoom = 512;
    static_assert(
        AbcCoreHDF5::wire::kKeyHead + 8 * AbcCoreHDF5::wire::kMaxSteps <= kBlockBytes, "a key fits a block");
    struct Entry : VALUE {
        bool gone = false; // taken or pushed out
        uint32_t hash = 0, keyBytes = 0;
        uint64_t keyAt = 0;
    };
    static uint32_t hash(std::string_view k) { return static_cast<uint32_t>(hashBytes(k.data(), k.size())); }
    // Where a key of n bytes goes at or after at: in the block of at, or at
    // the start of the next where it does not fit; that block made if new
    // and given room for the key if it has not.
    uint64_t placeKey(uint64_t at, size_t n)
    {
        if (at % kBlockBytes + n > kBlockBytes)
            at += kBlockBytes - at % kBlockBytes;
        if (at / kBlockBytes == m_blocks.size())
            m_blocks.emplace_back();
        Block& block = m_blocks[at / kBlockBytes];
        const size_t end = at % kBlockBytes + n;
        if (end > block.room) {
            size_t room = block.room ? block.room : kFirstRoom;
            while (room < end)
                room *= 2;
            room = std::min(room, kBlockBytes);
            std::unique_ptr<char[]> grown(new char[room]);
            if (block.room)
                std::memcpy(grown.get(), block.bytes.get(), block.room);
            block.bytes = std::move(grown);
            block.room = room;
        }
        return at;
    }
    char* keyAt(uint64_t at) const { return m_blocks[at / kBlockBytes].bytes.get() + at % kBlockBytes; }
    std::string_view keyOf(const Entry& e) const { return std::string_view(keyAt(e.keyAt), e.keyBytes); }
    uint32_t placeOf(std::string_view k, uint32_t h) const
    {
        return m_index.find(h, [&](uint32_t at) { return keyOf(m_entries[at]) == k; });
    }
    template <class COST> void drop(uint32_t at, COST cost)
    {
        Entry& e = m_entries[at];
        m_bytes -= cost(e.keyBytes);
        e.gone = true;
        m_index.erase(e.hash, [&](uint32_t place) { return place == at; });
        --m_live;
    }
    // Moves the entries kept, and their keys, over those that left, in
    // order; a key never moves on, as the keys kept fit where they lay
    // with others between. The blocks left over go, and the index holds
    // the new places.
    void closeGaps()
    {
        size_t to = 0;
        uint64_t keysEnd = 0;
        m_index.reset(m_live);
        for (size_t from = 0; from < m_entries.size(); ++from) {
            Entry e = m_entries[from];
            if (e.gone)
                continue;
            const uint64_t at = placeKey(keysEnd, e.keyBytes);
            std::memmove(keyAt(at), keyAt(e.keyAt), e.keyBytes);
            e.keyAt = at;
            keysEnd = at + e.keyBytes;
            m_index.add(e.hash, static_cast<uint32_t>(to));
            m_entries[to++] = e;
        }
        m_entries.resize(to);
        m_entries.shrink_to_fit();
        m_oldest = 0;
        m_keysEnd = keysEnd;
        m_blocks.resize((keysEnd + kBlockBytes - 1) / kBlockBytes);
    }

    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t room = 0; // of kBlockBytes that bytes holds
    };

    std::deque<Entry> m_entries;
    size_t m_oldest = 0; // every entry before it left
    std::vector<Block> m_blocks;
    uint64_t m_keysEnd = 0;
    PlaceIndex m_index;
    size_t m_live = 0;
    uint64_t m_bytes = 0;
};

} // namespace AbcCoreFactory
} // namespace zabc
