/*
 * Parses, queries, edits and serializes key/value metadata held in a shared, immutable pair list
 * that is copied on write, plus a cache that hands out one shared copy for each repeated text or
 * key.
 */
#include "abc/abca/metadata.h"

#include <algorithm>
#include <cstddef>
#include <unordered_set>

namespace zabc {
namespace AbcA {

MetaData MetaData::parse(const std::string& text)
{
    // Linear in the text: '=' is looked for inside each piece only, and the
    // keys seen so far are hashed (archive metadata may be megabytes long).
    MetaData md;
    if (text.empty())
        return md;
    auto pairs = std::make_shared<Pairs>();
    std::unordered_set<std::string> seen;
    size_t pos = 0;
    // The <= lets a trailing piece run once: "a=1;;b" gives the pieces "a=1", "" and "b", and "b"
    // is dropped for lacking '='.
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos)
            end = text.size();
        const auto eq = std::find(text.begin() + static_cast<std::ptrdiff_t>(pos),
            text.begin() + static_cast<std::ptrdiff_t>(end), '=');
        const size_t eqPos = static_cast<size_t>(eq - text.begin());
        // eqPos > pos rejects an empty key such as "=v", and eqPos < end rejects a piece with no
        // '='; "k=" keeps key k with an empty value.
        if (eqPos < end && eqPos > pos) {
            std::string key = text.substr(pos, eqPos - pos);
            if (seen.insert(key).second)
                pairs->emplace_back(std::move(key), text.substr(eqPos + 1, end - eqPos - 1));
        }
        pos = end + 1;
    }
    // An empty result leaves m_pairs null, the same state as a default MetaData.
    if (!pairs->empty())
        md.m_pairs = std::move(pairs);
    return md;
}

MetaData::MetaData(Pairs pairs)
{
    if (!pairs.empty())
        m_pairs = std::make_shared<const Pairs>(std::move(pairs));
}

const MetaData::Pairs& MetaData::pairs() const
{
    static const Pairs none;
    return m_pairs ? *m_pairs : none;
}

MetaData::Pairs& MetaData::own()
{
    // Always copies the list, or starts an empty one, before a change, so other MetaData copies
    // that share the old list never see it change.
    auto mine = m_pairs ? std::make_shared<Pairs>(*m_pairs) : std::make_shared<Pairs>();
    Pairs& out = *mine;
    m_pairs = std::move(mine);
    return out;
}

const std::string* MetaData::find(const std::string& key) const
{
    for (const auto& p : pairs())
        if (p.first == key)
            return &p.second;
    return nullptr;
}

std::string MetaData::get(const std::string& key) const
{
    const std::string* v = find(key);
    return v ? *v : std::string();
}

void MetaData::setUnique(const std::string& key, const std::string& value)
{
    // The list is copied only when the pair is added, so a key already present costs no copy.
    if (!find(key))
        own().emplace_back(key, value);
}

void MetaData::set(const std::string& key, const std::string& value)
{
    Pairs& mine = own();
    for (auto& p : mine)
        if (p.first == key) {
            p.second = value;
            return;
        }
    mine.emplace_back(key, value);
}

std::string MetaData::serialize() const
{
    // Sorting a copy orders the pairs by key and then by value; pairs with empty values are left
    // out, so they do not come back through parse.
    Pairs sorted = pairs();
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    for (const auto& p : sorted) {
        if (p.second.empty())
            continue;
        if (!out.empty())
            out += ';';
        out += p.first;
        out += '=';
        out += p.second;
    }
    return out;
}

MetaData MetaDataSharer::parse(const std::string& text)
{
    const auto it = m_kept.find(text);
    if (it != m_kept.end())
        return it->second;
    MetaData md = MetaData::parse(text);
    if (m_kept.size() < kMaxKept)
        m_kept.emplace(text, md);
    return md;
}

MetaData MetaDataSharer::share(const std::string& key, MetaData md)
{
    const auto it = m_kept.find(key);
    if (it != m_kept.end())
        return it->second;
    if (m_kept.size() < kMaxKept)
        m_kept.emplace(key, md);
    return md;
}

} // namespace AbcA
} // namespace zabc
