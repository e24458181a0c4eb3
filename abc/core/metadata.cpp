/*
 * Parses, looks up, edits and serialises metadata held as an ordered list of key/value pairs.
 * Lookups scan the list linearly, and parse alone hashes keys to drop repeats. serialize sorts a
 * copy, so pairs() keeps the stored order.
 */
#include "abc/core/metadata.h"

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
    std::unordered_set<std::string> seen;
    size_t pos = 0;
    // Using <= visits the piece after the last ';' and the empty text; "a=1;" gives the pieces
    // "a=1" and "".
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos)
            end = text.size();
        const auto eq = std::find(text.begin() + static_cast<std::ptrdiff_t>(pos),
            text.begin() + static_cast<std::ptrdiff_t>(end), '=');
        const size_t eqPos = static_cast<size_t>(eq - text.begin());
        // With no '=' in the piece, eqPos equals end and the piece is skipped; eqPos > pos rejects
        // an empty key such as "=x".
        if (eqPos < end && eqPos > pos) {
            std::string key = text.substr(pos, eqPos - pos);
            if (seen.insert(key).second)
                md.m_pairs.emplace_back(std::move(key), text.substr(eqPos + 1, end - eqPos - 1));
        }
        pos = end + 1;
    }
    return md;
}

const std::string* MetaData::find(const std::string& key) const
{
    for (const auto& p : m_pairs)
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
    if (!find(key))
        m_pairs.emplace_back(key, value);
}

void MetaData::set(const std::string& key, const std::string& value)
{
    // Unlike setUnique, this overwrites the value of the first pair with the key.
    for (auto& p : m_pairs)
        if (p.first == key) {
            p.second = value;
            return;
        }
    m_pairs.emplace_back(key, value);
}

std::string MetaData::serialize() const
{
    std::vector<std::pair<std::string, std::string>> sorted = m_pairs;
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    for (const auto& p : sorted) {
        // Pairs with an empty value are left out, so "k=" serialises to nothing.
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

} // namespace AbcA
} // namespace zabc
