#include "abc/core_ogawa/archive_data.h"

#include "abc/ogawa/endian.h"
#include "abc/util/error.h"

#include <algorithm>

namespace zabc {
namespace AbcCoreOgawa {

void ArchiveData::setError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = text;
    ++m_errorCount;
    if (m_errorTexts.size() < kMaxErrorTexts &&
        std::find(m_errorTexts.begin(), m_errorTexts.end(), text) == m_errorTexts.end())
        m_errorTexts.push_back(text);
}

namespace {
constexpr const char* kOutOfGroups = "Archive refers to more groups than the file can hold";
} // namespace

void ArchiveData::countUntracked(uint64_t bytes)
{
    if (m_headerBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes > maxHeaderBytes)
        m_tracking.store(true, std::memory_order_release);
}

void ArchiveData::countTracked(uint64_t& spent, uint64_t bytes)
{
    spent += bytes;
    if (spent > maxHeaderBytes)
        throwReadError(kOutOfGroups);
}

ArchiveData::Reach ArchiveData::reachGroup(uint64_t offset, uint64_t refAt, bool parentFirst)
{
    uint64_t bytes = 0;
    if (offset != 0 && stream->inRange(offset, 8)) {
        unsigned char buf[8];
        stream->read(offset, buf, 8);
        const uint64_t count = Ogawa::readLE64(buf);
        if (count <= (stream->size() - offset - 8) / 8)
            bytes = 8 + 8 * count;
    }
    if (bytes == 0)
        return Reach {parentFirst, false};
    if (!m_tracking.load(std::memory_order_acquire)) {
        countUntracked(bytes);
        return Reach {parentFirst, true};
    }
    std::lock_guard<std::mutex> lock(m_trackMutex);
    if (parentFirst) {
        const auto seen = m_firstRef.emplace(offset, refAt);
        if (seen.second) {
            countTracked(m_firstBytes, bytes);
            return Reach {true, true};
        }
        if (seen.first->second == refAt)
            return Reach {true, false};
    }
    countTracked(m_sharedBytes, bytes);
    return Reach {false, true};
}

void ArchiveData::countHeaderBlock(uint64_t bytes, const Reach& reach)
{
    if (!reach.charged)
        return;
    if (!m_tracking.load(std::memory_order_acquire)) {
        countUntracked(bytes);
        return;
    }
    std::lock_guard<std::mutex> lock(m_trackMutex);
    countTracked(reach.first ? m_firstBytes : m_sharedBytes, bytes);
}

const AbcA::MetaData& ArchiveData::metaDataAt(size_t index) const
{
    if (index >= indexedMetaData.size())
        throwReadError("Metadata index out of range: " + std::to_string(index));
    return indexedMetaData[index];
}

const AbcA::TimeSamplingPtr& ArchiveData::timeSamplingAt(uint64_t index) const
{
    return AbcA::timeSamplingIn(timeSamplings, index);
}

GroupPath extendGroupPath(const GroupPath& parent, uint64_t childOffset)
{
    // Offset 0 is the empty group, which any group may hold.
    return AbcA::extendGroupPath(parent, childOffset, childOffset != 0);
}

} // namespace AbcCoreOgawa
} // namespace zabc
