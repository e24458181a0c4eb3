/*
 * Keeps the error log and the group budget that every reader of one archive shares. A reader calls
 * reachGroup as it opens a group, then countHeaderBlock with the Reach it got back for the header
 * block it parses. Until sharing shows, charges go without a lock to an atomic byte total and a
 * small hashed table of recent reaches. Once m_tracking is set, later charges go under
 * m_trackMutex to m_firstRef and to the first and shared totals, which throw when over budget. A
 * reference that disagrees with the table, or a total past its limit, sets m_tracking, and the
 * shown code never clears it.
 */
#include "abc/core_ogawa/archive_data.h"

#include "abc/ogawa/endian.h"
#include "abc/util/error.h"

#include <algorithm>

namespace zabc {
namespace AbcCoreOgawa {

// Every call counts and becomes the last error. A text joins the list only while fewer than
// kMaxErrorTexts are kept and it is not already there, so the list holds distinct texts in the
// order they first appeared.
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
    // fetch_add returns the total before this charge, so adding bytes gives the new total. For
    // example, with a limit of 262144, a total of 262100 and 80 bytes, the new total is 262180,
    // which passes the limit. That charge still goes through, but every later reach is tracked.
    const uint64_t limit = std::min(maxHeaderBytes, kMaxUntrackedHeaderBytes);
    if (m_headerBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes > limit)
        m_tracking.store(true, std::memory_order_release);
}

ArchiveData::RecentReach& ArchiveData::recentReachOf(uint64_t offset)
{
    // Multiplies offset/8 by a constant and keeps the top kRecentGroupsLog2 bits, so the index
    // always lies below 1 << kRecentGroupsLog2.
    return m_recent[(offset / 8 * 0x9e3779b97f4a7c15ULL) >> (64 - kRecentGroupsLog2)];
}

bool ArchiveData::reachedLately(uint64_t offset, uint64_t& refAt)
{
    RecentReach& r = recentReachOf(offset);
    const uint64_t ref = r.refAt.load(std::memory_order_relaxed);
    // An entry holding another offset means this group was not reached lately, or another group
    // hashed there since. In that case refAt is left as the caller passed it.
    if (r.offset.load(std::memory_order_relaxed) != offset)
        return false;
    refAt = ref;
    return true;
}

// The first reach of each group may spend up to maxHeaderBytes in all. Shared reaches together may
// spend no more than the first reaches have spent so far. For example, after 1000 first bytes,
// shared reaches throw once they pass 1000.
void ArchiveData::countTracked(bool first, uint64_t bytes)
{
    if (first) {
        m_firstBytes += bytes;
        if (m_firstBytes > maxHeaderBytes)
            throwReadError(kOutOfGroups);
        return;
    }
    m_sharedBytes += bytes;
    if (m_sharedBytes > m_firstBytes)
        throwReadError(kOutOfGroups);
}

ArchiveData::Reach ArchiveData::reachGroup(uint64_t offset, uint64_t refAt, bool parentFirst)
{
    uint64_t bytes = 0;
    // Offset 0, a count word past the file's end, or a count whose table would run past the end
    // leaves bytes at 0. For example, with a size of 1000 and an offset of 900, up to
    // (1000-900-8)/8 = 11 entries are accepted.
    if (offset != 0 && stream->inRange(offset, 8)) {
        unsigned char buf[8];
        stream->read(offset, buf, 8);
        const uint64_t count = Ogawa::readLE64(buf);
        if (count <= (stream->size() - offset - 8) / 8)
            bytes = 8 + 8 * count;
    }
    // An uncharged reach keeps the parent's first flag and leaves the group's own reader to refuse
    // the group.
    if (bytes == 0)
        return Reach {parentFirst, false};
    uint64_t lateRef = refAt;
    const bool lately = reachedLately(offset, lateRef);
    if (!m_tracking.load(std::memory_order_acquire)) {
        // lateRef stays equal to refAt both for a group missing from the table and for one reached
        // again through the same reference. Only a different reference starts tracking.
        if (lateRef == refAt) {
            RecentReach& r = recentReachOf(offset);
            r.offset.store(offset, std::memory_order_relaxed);
            r.refAt.store(refAt, std::memory_order_relaxed);
            countUntracked(bytes);
            return Reach {parentFirst, true};
        }
        m_tracking.store(true, std::memory_order_release);
    }
    std::lock_guard<std::mutex> lock(m_trackMutex);
    // The reference recorded first for a group wins over later ones. The group costs from the
    // first budget only when newly recorded, and it stays first only when the recorded reference
    // is this one. Otherwise the reach, like any reach below a shared one, is charged as shared.
    if (parentFirst) {
        // A group the untracked walk reached lately keeps the reference that
        // reached it then as its first.
        const auto seen = m_firstRef.emplace(offset, lately ? lateRef : refAt);
        if (seen.second)
            countTracked(true, bytes);
        if (seen.first->second == refAt)
            return Reach {true, seen.second};
    }
    countTracked(false, bytes);
    return Reach {false, true};
}

void ArchiveData::countHeaderBlock(uint64_t bytes, const Reach& reach)
{
    // A block under an uncharged reach costs nothing either.
    if (!reach.charged)
        return;
    if (!m_tracking.load(std::memory_order_acquire)) {
        countUntracked(bytes);
        return;
    }
    std::lock_guard<std::mutex> lock(m_trackMutex);
    countTracked(reach.first, bytes);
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
