#pragma once
// The readers the HDF5 server keeps for the reading process's next
// requests, by their path from the archive's top object (words of the
// wire's steps, two a step). Two kinds are kept apart, each up to a bound:
// groups (the readers of objects and compounds, Value::group()) and the
// others (properties); once a kind holds as many as it may, the older half
// of it, by when each was last asked for, is forgotten at once, and made
// again from its parents when asked for again.
//
// The table holds its values in one array of slots, their keys side by side
// in one array of words, and finds them through the reader's index of
// places (util/place_index.h) by the keys' hashes: a lookup hashes the words it is
// given, builds nothing and allocates nothing, and a forgotten half costs
// one pass over the slots, where a map of keys built as strings made,
// hashed and freed a string for every lookup and every node, and scanned a
// node list scattered over the heap to forget.
#include "abc/util/place_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace zabc::serve {

template <class Value> class NodeTable {
public:
    NodeTable(size_t keptGroups, size_t keptOthers)
        : m_bound {keptOthers, keptGroups}
    { }

    // The value at key (words of it), marked as asked for now; null when
    // the table holds none there. Valid until the next keep or clear.
    Value* find(const uint32_t* key, size_t words)
    {
        const uint32_t slot = lookup(key, words, hashOf(key, words));
        if (slot == kNone)
            return nullptr;
        m_slots[slot].used = ++m_clock;
        return &m_slots[slot].value;
    }

    // Keeps value at key, replacing any there, once its kind has room
    // (forgetting the older half of that kind when it is full). The value
    // as kept, valid until the next keep or clear.
    Value& keep(const uint32_t* key, size_t words, Value value)
    {
        const bool group = value.group();
        if (m_count[group] >= m_bound[group])
            forgetOlderHalf(group);
        const uint32_t hash = hashOf(key, words);
        uint32_t slot = lookup(key, words, hash);
        if (slot == kNone) {
            slot = newSlot(key, words, hash);
        } else {
            --m_count[m_slots[slot].value.group()];
        }
        Slot& s = m_slots[slot];
        s.value = std::move(value);
        s.used = ++m_clock;
        ++m_count[group];
        return s.value;
    }

    // Forgets every value and gives the table's storage back.
    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        std::vector<uint32_t>().swap(m_free);
        std::vector<uint32_t>().swap(m_keys);
        std::vector<uint32_t>().swap(m_spare);
        m_index.release();
        m_count[0] = m_count[1] = 0;
    }

    // How many values of each kind it holds.
    size_t groups() const { return m_count[1]; }
    size_t others() const { return m_count[0]; }

private:
    static constexpr uint32_t kNone = PlaceIndex::kNone;

    struct Slot {
        Value value;
        uint64_t used = 0;
        // Where its key lies in m_keys, and its words; live: holds a value.
        size_t keyAt = 0;
        uint32_t words = 0;
        uint32_t hash = 0;
        bool live = false;
    };

    static uint32_t hashOf(const uint32_t* key, size_t words)
    {
        return static_cast<uint32_t>(hashBytes(key, words * 4));
    }

    bool sameKey(const Slot& s, const uint32_t* key, size_t words) const
    {
        return s.words == words && (words == 0 || std::memcmp(&m_keys[s.keyAt], key, words * 4) == 0);
    }

    // The slot holding key; kNone for none.
    uint32_t lookup(const uint32_t* key, size_t words, uint32_t hash) const
    {
        return m_index.find(hash, [&](uint32_t slot) { return sameKey(m_slots[slot], key, words); });
    }

    // The index again, of the live slots.
    void reindex(size_t live)
    {
        m_index.reset(live);
        for (uint32_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].live)
                m_index.add(m_slots[i].hash, i);
    }

    uint32_t newSlot(const uint32_t* key, size_t words, uint32_t hash)
    {
        uint32_t slot;
        if (!m_free.empty()) {
            slot = m_free.back();
            m_free.pop_back();
        } else {
            slot = static_cast<uint32_t>(m_slots.size());
            m_slots.emplace_back();
        }
        Slot& s = m_slots[slot];
        s.keyAt = m_keys.size();
        s.words = static_cast<uint32_t>(words);
        s.hash = hash;
        s.live = true;
        m_keys.insert(m_keys.end(), key, key + words);
        m_index.add(hash, slot);
        return slot;
    }

    // Forgets the values of the kind asked for before the median of its
    // kind, then packs the keys left and indexes them again.
    void forgetOlderHalf(bool group)
    {
        std::vector<uint64_t> stamps;
        stamps.reserve(m_count[group]);
        for (const Slot& s : m_slots)
            if (s.live && s.value.group() == group)
                stamps.push_back(s.used);
        if (stamps.empty())
            return;
        std::nth_element(stamps.begin(), stamps.begin() + stamps.size() / 2, stamps.end());
        const uint64_t cut = stamps[stamps.size() / 2];
        for (uint32_t i = 0; i < m_slots.size(); ++i) {
            Slot& s = m_slots[i];
            if (!s.live || s.value.group() != group || s.used >= cut)
                continue;
            s.value = Value();
            s.live = false;
            --m_count[group];
            m_free.push_back(i);
        }
        // Slots are reused out of their keys' order: the keys left are
        // copied into the spare array rather than moved within their own.
        m_spare.clear();
        for (Slot& s : m_slots)
            if (s.live) {
                const size_t at = m_spare.size();
                m_spare.insert(m_spare.end(), m_keys.begin() + s.keyAt, m_keys.begin() + s.keyAt + s.words);
                s.keyAt = at;
            }
        m_keys.swap(m_spare);
        reindex(m_count[0] + m_count[1]);
    }

    // Per kind (0: others, 1: groups): how many it may hold, how many it holds.
    size_t m_bound[2];
    size_t m_count[2] = {0, 0};
    uint64_t m_clock = 0;
    std::vector<Slot> m_slots;
    // Slots that hold no value, to be filled first.
    std::vector<uint32_t> m_free;
    std::vector<uint32_t> m_keys;
    std::vector<uint32_t> m_spare;
    // The live slots by their keys' hashes.
    PlaceIndex m_index;
};

} // namespace zabc::serve
