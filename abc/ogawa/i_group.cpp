/*
 * Reads a group's child table: a count, then that many u64 references, which are converted on
 * big-endian hosts. The accessors turn a reference into a group offset or an IData, rejecting the
 * wrong kind and offsets inside the file header.
 */
#include "abc/ogawa/i_group.h"

#include "abc/ogawa/endian.h"
#include "abc/util/error.h"

namespace zabc {
namespace Ogawa {

namespace {
// Offsets below this lie inside the file header; no block can start there.
constexpr uint64_t kFirstBlockOffset = 16;
} // namespace

IGroup::IGroup(const IStreamsPtr& stream, uint64_t offset)
    : m_offset(offset)
{
    // Offset 0 is the empty group: nothing is read and there are no children.
    if (offset == kEmptyGroup)
        return;
    if (offset < kFirstBlockOffset)
        throwReadError("Ogawa group offset inside the file header");
    unsigned char buf[8];
    stream->read(offset, buf, 8);
    const uint64_t count = readLE64(buf);
    if (count == 0)
        return;
    // Checked against what is left of the file before anything is allocated.
    if (count > (stream->size() - offset - 8) / 8)
        throwReadError("Ogawa group has more children than the file can hold");
    m_children.resize(static_cast<size_t>(count));
    stream->read(offset + 8, m_children.data(), count * 8);
    if (!hostIsLittleEndian())
        for (uint64_t& ref : m_children)
            ref = readLE64(reinterpret_cast<const unsigned char*>(&ref));
}

uint64_t IGroup::childGroupOffset(size_t i) const
{
    if (!isChildGroup(i))
        throwReadError("Ogawa child is not a group");
    return m_children[i];
}

IData IGroup::childData(const IStreamsPtr& stream, size_t i) const
{
    if (!isChildData(i))
        throwReadError("Ogawa child is not a data block");
    if (m_children[i] == kEmptyData)
        return IData();
    // Clearing the top bit leaves the block's file offset.
    const uint64_t off = m_children[i] & ~kDataBit;
    if (off < kFirstBlockOffset)
        throwReadError("Ogawa data offset inside the file header");
    return IData(stream, off);
}

} // namespace Ogawa
} // namespace zabc
