// The table of the readers the HDF5 server keeps, by their paths: each kind
// bounded apart, the ones asked for least recently forgotten first.
#include "abc/serve/node_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace {

using zabc::serve::NodeTable;

struct Value {
    int id = -1;
    bool isGroup = false;
    bool group() const { return isGroup; }
};

using Key = std::vector<uint32_t>;

int idAt(NodeTable<Value>& t, const Key& k)
{
    const Value* v = t.find(k.data(), k.size());
    return v ? v->id : -1;
}

void keep(NodeTable<Value>& t, const Key& k, int id, bool group)
{
    t.keep(k.data(), k.size(), Value {id, group});
}

TEST(NodeTableTest, KeysThatShareTheirWordsAreApart)
{
    NodeTable<Value> t(8, 8);
    const Key keys[] = {{}, {0, 0}, {0, 0, 0, 0}, {1, 2}, {2, 1}, {1, 2, 3, 4}, {3, 4}};
    for (int i = 0; i < 7; ++i)
        keep(t, keys[i], i, i % 2 == 0);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(idAt(t, keys[i]), i) << i;
    EXPECT_EQ(idAt(t, {4, 3}), -1);
    // Kept again under the same key, of the other kind: one value, counted
    // in its new kind.
    keep(t, keys[3], 30, true);
    EXPECT_EQ(idAt(t, keys[3]), 30);
    EXPECT_EQ(t.groups(), 5u);
    EXPECT_EQ(t.others(), 2u);
    t.clear();
    EXPECT_EQ(idAt(t, keys[0]), -1);
    EXPECT_EQ(t.groups() + t.others(), 0u);
}

// A full kind forgets the older half of its own, by when each was last
// asked for, and nothing of the other kind.
TEST(NodeTableTest, AFullKindForgetsItsLeastRecentlyAskedHalf)
{
    NodeTable<Value> t(4, 4);
    for (uint32_t i = 0; i < 4; ++i)
        keep(t, {0, i}, static_cast<int>(i), true);
    for (uint32_t i = 0; i < 4; ++i)
        keep(t, {1, i}, 10 + static_cast<int>(i), false);
    // Asked for again: now the most recent of the groups.
    ASSERT_EQ(idAt(t, {0, 0}), 0);
    keep(t, {0, 4}, 4, true);
    const int expected[] = {0, -1, -1, 3, 4};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(idAt(t, {0, i}), expected[i]) << "group " << i;
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(idAt(t, {1, i}), 10 + static_cast<int>(i)) << "property " << i;
    EXPECT_EQ(t.groups(), 3u);
    EXPECT_EQ(t.others(), 4u);
}

// Against a plain model of the same policy, over many more keys (of many
// lengths) than it holds: every value kept is found under its own key
// after each forgetting, and every forgotten one is gone.
TEST(NodeTableTest, FindsWhatAModelOfItsPolicyKeeps)
{
    const size_t bound = 16;
    NodeTable<Value> t(bound, bound);
    struct Kept {
        int id;
        bool group;
        uint64_t used;
    };
    std::map<Key, Kept> model;
    uint64_t clock = 0;
    uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 3000; ++step) {
        Key k((next() >> 8) % 6 * 2);
        for (uint32_t& w : k)
            w = (next() >> 8) % 3;
        if ((next() >> 8) % 3 == 0) {
            const auto it = model.find(k);
            ASSERT_EQ(idAt(t, k), it == model.end() ? -1 : it->second.id) << step;
            if (it != model.end())
                it->second.used = ++clock;
            continue;
        }
        const bool group = (next() >> 8) % 2 == 0;
        size_t kind = 0;
        for (const auto& m : model)
            kind += m.second.group == group ? 1 : 0;
        const bool forgets = kind >= bound;
        if (forgets) {
            std::vector<uint64_t> stamps;
            for (const auto& m : model)
                if (m.second.group == group)
                    stamps.push_back(m.second.used);
            std::sort(stamps.begin(), stamps.end());
            const uint64_t cut = stamps[stamps.size() / 2];
            for (auto it = model.begin(); it != model.end();)
                it = it->second.group == group && it->second.used < cut ? model.erase(it) : std::next(it);
        }
        keep(t, k, step, group);
        model[k] = Kept {step, group, ++clock};
        if (forgets) {
            // Each find marks its value as asked for; the model follows.
            for (auto& m : model) {
                const Value* v = t.find(m.first.data(), m.first.size());
                ASSERT_TRUE(v) << step;
                ASSERT_EQ(v->id, m.second.id) << step;
                m.second.used = ++clock;
            }
        }
        size_t groups = 0;
        for (const auto& m : model)
            groups += m.second.group ? 1 : 0;
        ASSERT_EQ(t.groups(), groups) << step;
        ASSERT_EQ(t.others(), model.size() - groups) << step;
    }
}

} // namespace
