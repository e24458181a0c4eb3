// The index every table of the reader finds its entries through: what it
// holds is what was put and not removed, whatever the hashes (here many
// keys share each one), through growth and the slots of removed places.
#include "abc/util/place_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

TEST(PlaceIndexTest, HoldsWhatWasPutAndNotRemovedAgainstAPlainModel)
{
    // Keys 0..999 at places of their own; their hashes take 1, 7 or every
    // value: keys compared only where the hash bits match must still be
    // told apart.
    for (const uint64_t hashes : {uint64_t(1), uint64_t(7), UINT64_MAX}) {
        SCOPED_TRACE(hashes);
        const auto hashOf = [&](uint32_t key) {
            return hashes == UINT64_MAX ? zabc::mixBits(key) : zabc::mixBits(key % hashes);
        };
        std::vector<uint32_t> keyAt; // place -> key
        std::map<uint32_t, uint32_t> model; // key -> place
        zabc::PlaceIndex index;
        std::mt19937 random(42);
        for (int step = 0; step < 20000; ++step) {
            const uint32_t key = random() % 1000;
            const auto is = [&](uint32_t place) { return keyAt[place] == key; };
            const uint32_t found = index.find(hashOf(key), is);
            const auto m = model.find(key);
            ASSERT_EQ(found, m == model.end() ? zabc::PlaceIndex::kNone : m->second) << step;
            switch (random() % 4) {
            case 0:
            case 1: {
                keyAt.push_back(key);
                const auto put = index.emplace(hashOf(key), static_cast<uint32_t>(keyAt.size() - 1), is);
                ASSERT_EQ(put.second, m == model.end());
                if (put.second)
                    model[key] = put.first;
                break;
            }
            case 2:
                ASSERT_EQ(index.erase(hashOf(key), is), m != model.end());
                if (m != model.end())
                    model.erase(m);
                break;
            default:
                if (step % 5000 == 3) {
                    // Put again whole, as a table does after moving its
                    // entries.
                    index.reset(model.size());
                    for (const auto& [k, place] : model)
                        index.add(hashOf(k), place);
                }
            }
            ASSERT_EQ(index.size(), model.size());
        }
    }
}

TEST(PlaceIndexTest, BytesThatDifferAnywhereHashApart)
{
    // Keys of step words that differ in one word, early or late, and keys
    // that are a prefix of another.
    const uint32_t a[4] = {0, 1, 2, 3}, b[4] = {0, 1, 2, 4}, c[4] = {9, 1, 2, 3};
    EXPECT_NE(zabc::hashBytes(a, 16), zabc::hashBytes(b, 16));
    EXPECT_NE(zabc::hashBytes(a, 16), zabc::hashBytes(c, 16));
    EXPECT_NE(zabc::hashBytes(a, 12), zabc::hashBytes(a, 16));
    EXPECT_NE(zabc::hashBytes(a, 0), zabc::hashBytes(a, 1));
    EXPECT_EQ(zabc::hashBytes(a, 13), zabc::hashBytes(a, 13));
}

} // namespace
