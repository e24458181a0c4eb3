#pragma once
// A group of the Ogawa container: a u64 child count and that many child
// references (top bit set: data block, clear: group).
#include "abc/ogawa/i_data.h"
#include "abc/ogawa/i_streams.h"

#include <cstdint>
#include <vector>

namespace zabc {
namespace Ogawa {

constexpr uint64_t kDataBit = 0x8000000000000000ULL;
constexpr uint64_t kEmptyData = 0x8000000000000000ULL;
constexpr uint64_t kEmptyGroup = 0;

class IGroup {
public:
    IGroup() = default; // the empty group
    // Reads the child table of the group at offset (0 is the empty group).
    IGroup(const IStreamsPtr& stream, uint64_t offset);

    uint64_t offset() const { return m_offset; }
    size_t numChildren() const { return m_children.size(); }
    uint64_t childRef(size_t i) const { return m_children[i]; }

    bool isChildGroup(size_t i) const { return i < m_children.size() && (m_children[i] & kDataBit) == 0; }
    bool isChildData(size_t i) const { return i < m_children.size() && (m_children[i] & kDataBit) != 0; }
    bool isEmptyChildGroup(size_t i) const { return i < m_children.size() && m_children[i] == kEmptyGroup; }
    bool isEmptyChildData(size_t i) const { return i < m_children.size() && m_children[i] == kEmptyData; }

    // Offset of child group i (0 for the empty group); throws when child i is not a group.
    uint64_t childGroupOffset(size_t i) const;
    // Child data block i; throws when child i is not a data block.
    IData childData(const IStreamsPtr& stream, size_t i) const;

private:
    uint64_t m_offset = 0;
    std::vector<uint64_t> m_children;
};

} // namespace Ogawa
} // namespace zabc
