/*
 * Keeps the error record and the read budget that all readers of one archive share, and checks
 * stored indexes and group nesting before readers follow them. Errors are recorded under a mutex,
 * while header bytes are summed atomically so readers can charge the budget without locking.
 * Readers charge a group's child table through countGroupAt or countGroupTable, and a header block
 * through countHeaderBlock, before reading it. They build each child's path with extendGroupPath.
 */
#include "abc/core/archive_data.h"

#include "abc/ogawa/endian.h"
#include "abc/util/error.h"

#include <algorithm>

namespace zabc {
namespace AbcCoreOgawa {

void ArchiveData::setError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = text;
    // Every call is counted, repeats included, but each distinct text is listed once, up to
    // kMaxErrorTexts.
    ++m_errorCount;
    if (m_errorTexts.size() < kMaxErrorTexts &&
        std::find(m_errorTexts.begin(), m_errorTexts.end(), text) == m_errorTexts.end())
        m_errorTexts.push_back(text);
}

void ArchiveData::countGroupTable(size_t numChildren)
{
    // A table costs its 8-byte count plus 8 bytes per child: 3 children cost 8 + 24 = 32 bytes.
    countHeaderBlock(8 + 8 * static_cast<uint64_t>(numChildren));
}

void ArchiveData::countHeaderBlock(uint64_t bytes)
{
    // fetch_add returns the total before this block, so adding bytes gives the new total: 90
    // already charged plus 16 against a maximum of 100 gives 106, which throws.
    if (m_headerBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes > maxHeaderBytes)
        throwReadError("Archive refers to more groups than the file can hold");
}

void ArchiveData::countGroupAt(uint64_t offset)
{
    if (offset == 0 || !stream->inRange(offset, 8))
        return;
    unsigned char buf[8];
    stream->read(offset, buf, 8);
    const uint64_t count = Ogawa::readLE64(buf);
    // A count larger than the bytes after it can hold is left uncharged.
    if (count <= (stream->size() - offset - 8) / 8)
        countGroupTable(static_cast<size_t>(count));
}

const AbcA::MetaData& ArchiveData::metaDataAt(size_t index) const
{
    if (index >= indexedMetaData.size())
        throwReadError("Metadata index out of range: " + std::to_string(index));
    return indexedMetaData[index];
}

const AbcA::TimeSamplingPtr& ArchiveData::timeSamplingAt(uint64_t index) const
{
    if (index >= timeSamplings.size())
        throwReadError("Time sampling index out of range: " + std::to_string(index));
    if (!timeSamplings[static_cast<size_t>(index)])
        throwReadError("Time sampling " + std::to_string(index) + " is not valid");
    return timeSamplings[static_cast<size_t>(index)];
}

GroupPath extendGroupPath(const GroupPath& parent, uint64_t childOffset)
{
    if (parent.size() >= kMaxGroupDepth)
        throwReadError("Group nesting too deep");
    // Offset 0 is skipped, since the empty group may appear many times on one path.
    if (childOffset != 0 && std::find(parent.begin(), parent.end(), childOffset) != parent.end())
        throwReadError("Group refers back to one of its ancestors");
    GroupPath path;
    path.reserve(parent.size() + 1);
    path = parent;
    path.push_back(childOffset);
    return path;
}

} // namespace AbcCoreOgawa
} // namespace zabc
