#pragma once
// String key/value pairs of objects and properties, stored as "k=v;k=v".
// Copies share one immutable list (most headers of an archive carry an entry
// of its indexed metadata table); a change makes the copy its own list.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zabc {
namespace AbcA {

class MetaData {
public:
    MetaData() = default;
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The pairs as they are, whose keys are distinct: one list made at
    // once, where adding them one by one copied the list at each.
    explicit MetaData(Pairs pairs);
    // Parses "k=v;k=v": split on ';', then at the first '='; the first
    // occurrence of a repeated key wins; pieces without '=' or key are skipped.
    static MetaData parse(const std::string& text);

    // The value of key, or "" when absent.
    std::string get(const std::string& key) const;
    const std::string* find(const std::string& key) const;
    // Adds the pair unless the key is already present.
    void setUnique(const std::string& key, const std::string& value);
    void set(const std::string& key, const std::string& value);

    size_t size() const { return m_pairs ? m_pairs->size() : 0; }
    const Pairs& pairs() const;
    // Serialised form, keys in byte order.
    std::string serialize() const;

private:
    // The list to change: this copy's own.
    Pairs& own();
    std::shared_ptr<const Pairs> m_pairs; // null: no pairs
};

// The headers of one list (an object's children) carry one of a few
// metadata texts, one for each kind: a list read through
// one of these shares one copy of each text met again, where a wide
// object's children each held a copy of their own. Lives while one list is
// read, and keeps kMaxKept texts at most (the others are parsed each time).
class MetaDataSharer {
public:
    static constexpr size_t kMaxKept = 256;
    // The metadata of text.
    MetaData parse(const std::string& text);
    // The copy kept under key (a record's bytes of it), else md, kept there.
    MetaData share(const std::string& key, MetaData md);

private:
    std::unordered_map<std::string, MetaData> m_kept;
};

} // namespace AbcA
} // namespace zabc
