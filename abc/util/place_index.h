#pragma once
// The one index of the reader's tables that find entries kept elsewhere
// (an array of nodes, of answers, of names, of slots) by their keys: the
// places of the entries, found by their keys' hashes with open addressing,
// and the two hash functions every such table uses (mixBits for keys of
// one word, hashBytes for keys of many).
//
// A slot holds a place and 32 bits of its key's hash, so a key is compared
// (is(place), the table's own test) only where those match, and the index
// grows without asking for any key again: a map made and freed a node an
// entry, and a slot holding each key with its place made a table of
// hundreds of thousands of entries 16 to 20 bytes a slot.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace zabc {

// A 64-bit key's bits spread over all of the hash (the finaliser of
// MurmurHash3): an index's place is taken from its low bits.
inline uint64_t mixBits(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

// The hash of n bytes at p, eight at a time.
inline uint64_t hashBytes(const void* p, size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    for (; n >= 8; n -= 8, b += 8) {
        uint64_t w;
        std::memcpy(&w, b, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    if (n > 0) {
        uint64_t w = 0;
        std::memcpy(&w, b, n);
        h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    }
    return mixBits(h);
}

class PlaceIndex {
public:
    // No place: what find gives for a key it does not hold. Places are
    // below kGone.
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
            if (s.place != kGone && s.bits == bits && is(s.place))
                return s.place;
        }
    }
    // The place of the key of hash h, place put there if it had none;
    // second: it was put.
    template <class IS> std::pair<uint32_t, bool> emplace(uint64_t h, uint32_t place, IS is)
    {
        const uint32_t found = find(h, is);
        if (found != kNone)
            return {found, false};
        add(h, place);
        return {place, true};
    }
    // Puts place for a key of hash h that has none here (one known new, or
    // the places of a table put again).
    void add(uint64_t h, uint32_t place)
    {
        // At most three quarters taken (with the slots of places removed),
        // so that a search ends soon.
        if ((m_taken + 1) * 4 > m_slots.size() * 3)
            remake(m_live + 1);
        const uint32_t bits = static_cast<uint32_t>(h);
        size_t i = bits & mask();
        while (m_slots[i].place != kNone && m_slots[i].place != kGone)
            i = (i + 1) & mask();
        if (m_slots[i].place == kNone)
            ++m_taken;
        m_slots[i] = {bits, place};
        ++m_live;
    }
    // Removes the place of the key of hash h that is(place) tells apart;
    // false when it has none.
    template <class IS> bool erase(uint64_t h, IS is)
    {
        if (m_slots.empty())
            return false;
        const uint32_t bits = static_cast<uint32_t>(h);
        for (size_t i = bits & mask();; i = (i + 1) & mask()) {
            Slot& s = m_slots[i];
            if (s.place == kNone)
                return false;
            if (s.place != kGone && s.bits == bits && is(s.place)) {
                // A search goes on past it.
                s.place = kGone;
                --m_live;
                return true;
            }
        }
    }
    // Holds nothing, with room for n places at half full at most: a table
    // that puts its places again after a change of them all.
    void reset(size_t n = 0)
    {
        m_slots.clear();
        m_taken = m_live = 0;
        if (n > 0)
            remake(n);
    }
    // Holds nothing, and gives its storage back.
    void release()
    {
        std::vector<Slot>().swap(m_slots);
        m_taken = m_live = 0;
    }
    size_t size() const { return m_live; }

private:
    static constexpr uint32_t kGone = UINT32_MAX - 1;
    struct Slot {
        uint32_t bits = 0;
        uint32_t place = kNone;
    };
    size_t mask() const { return m_slots.size() - 1; }
    // Places the places held again in a table of at least 16 slots, and
    // of twice n at least, without those removed.
    void remake(size_t n)
    {
        size_t slots = std::max<size_t>(16, m_slots.size());
        while (slots < 2 * n)
            slots *= 2;
        std::vector<Slot> old(slots);
        old.swap(m_slots);
        m_taken = m_live;
        for (const Slot& s : old) {
            if (s.place == kNone || s.place == kGone)
                continue;
            size_t i = s.bits & mask();
            while (m_slots[i].place != kNone)
                i = (i + 1) & mask();
            m_slots[i] = s;
        }
    }

    std::vector<Slot> m_slots;
    // Slots that hold a place or held one removed; those that hold one.
    size_t m_taken = 0, m_live = 0;
};

} // namespace zabc
