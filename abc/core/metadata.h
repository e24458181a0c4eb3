#pragma once
// String key/value pairs of objects and properties, stored as "k=v;k=v".
#include <string>
#include <utility>
#include <vector>

namespace zabc {
namespace AbcA {

class MetaData {
public:
    MetaData() = default;
    // Parses "k=v;k=v": split on ';', then at the first '='; the first
    // occurrence of a repeated key wins; pieces without '=' or key are skipped.
    static MetaData parse(const std::string& text);

    // The value of key, or "" when absent.
    std::string get(const std::string& key) const;
    const std::string* find(const std::string& key) const;
    // Adds the pair unless the key is already present.
    void setUnique(const std::string& key, const std::string& value);
    void set(const std::string& key, const std::string& value);

    size_t size() const { return m_pairs.size(); }
    const std::vector<std::pair<std::string, std::string>>& pairs() const { return m_pairs; }
    // Serialised form, keys in byte order.
    std::string serialize() const;

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

} // namespace AbcA
} // namespace zabc
