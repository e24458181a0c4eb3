// The answers waiting in the reading process against a plain model: keys of
// every length up to the longest a request makes, taken, pushed out by the
// budget, and moved when the gaps close, whatever room their blocks grew to.
#include "abc/factory/hdf5_waiting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <utility>

namespace {

using zabc::AbcCoreFactory::WaitingAnswers;
namespace wire = zabc::AbcCoreHDF5::wire;

struct Answer {
    uint64_t place = 0;
};

// What the table must do: answers in the order they came, the first kept
// for a key, the oldest pushed out while the cost is over the budget.
class Model {
public:
    void put(const std::string& k, uint64_t place, uint64_t most)
    {
        for (const auto& e : m_kept)
            if (e.first == k)
                return;
        m_kept.emplace_back(k, place);
        m_bytes += cost(k.size());
        while (m_bytes > most && !m_kept.empty()) {
            m_bytes -= cost(m_kept.front().first.size());
            m_kept.pop_front();
        }
    }
    bool take(const std::string& k, uint64_t* place)
    {
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (it->first == k) {
                *place = it->second;
                m_bytes -= cost(k.size());
                m_kept.erase(it);
                return true;
            }
        return false;
    }
    static uint64_t cost(size_t keyBytes) { return 64 + keyBytes; }

private:
    std::list<std::pair<std::string, uint64_t>> m_kept;
    uint64_t m_bytes = 0;
};

TEST(Hdf5WaitingAnswersTest, KeysOfEveryLengthAreFoundAsTheModelKeepsThem)
{
    const size_t longest = wire::kKeyHead + 8 * wire::kMaxSteps;
    for (const uint64_t most : {uint64_t(1) << 12, uint64_t(1) << 16, uint64_t(1) << 22}) {
        SCOPED_TRACE("budget " + std::to_string(most));
        std::mt19937_64 rng(most);
        WaitingAnswers<Answer> table;
        Model model;
        const auto cost = [](size_t n) { return Model::cost(n); };
        // Few keys, so that puts meet kept keys and takes find them.
        std::vector<std::string> keys;
        for (int i = 0; i < 300; ++i) {
            const size_t n = i % 10 == 0 ? longest - (rng() % 64) : 1 + rng() % 200;
            std::string k(n, '\0');
            for (char& c : k)
                c = static_cast<char>(rng());
            keys.push_back(k);
        }
        for (int step = 0; step < 20000; ++step) {
            const std::string& k = keys[rng() % keys.size()];
            if (rng() % 3 != 0) {
                const uint64_t place = rng();
                table.put(k, Answer {place}, most, cost);
                model.put(k, place, most);
            } else {
                Answer got;
                uint64_t want = 0;
                const bool found = table.take(k, got, cost);
                ASSERT_EQ(found, model.take(k, &want)) << "step " << step;
                if (found) {
                    ASSERT_EQ(got.place, want) << "step " << step;
                }
            }
        }
        // Everything the model still keeps is found once, and nothing more.
        for (const std::string& k : keys) {
            Answer got;
            uint64_t want = 0;
            const bool found = table.take(k, got, cost);
            ASSERT_EQ(found, model.take(k, &want));
            if (found) {
                EXPECT_EQ(got.place, want);
            }
        }
    }
}

} // namespace
