#pragma once
// State shared by every reader of one open archive: the stream, the indexed
// metadata table, the time samplings and the last error text.
#include "abc/abca/error_log.h"
#include "abc/abca/limits.h"
#include "abc/abca/metadata.h"
#include "abc/abca/time_sampling.h"
#include "abc/ogawa/i_streams.h"
#include "abc/util/error.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zabc {
namespace AbcCoreOgawa {

class ArchiveData : public AbcA::ErrorLog {
public:
    Ogawa::IStreamsPtr stream;
    // Entry 0 is the empty metadata.
    std::vector<AbcA::MetaData> indexedMetaData;
    // Null where a stored sampling is not a valid one.
    std::vector<AbcA::TimeSamplingPtr> timeSamplings;
    std::vector<AbcA::index_t> maxSamples;

    // Distinct error texts kept for errorTexts(); any further ones are
    // only counted (a damaged archive can fail the same way many times).
    static constexpr size_t kMaxErrorTexts = 64;

    void setError(const std::string& text) override;
    std::string lastError() const override
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_lastError;
    }
    // Every failed read so far, and the distinct texts of the first of
    // them in the order they first happened.
    uint64_t errorCount() const override
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_errorCount;
    }
    std::vector<std::string> errorTexts() const override
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_errorTexts;
    }

    // The group budget. Readers are freed as a walk moves on and made again
    // when it comes back, so the budget charges the groups of the file, not
    // the readers: a sound archive reaches each group through one reference
    // only, and however often a walk comes back that way it costs nothing
    // more. A group reached through another reference, or below such a
    // reach, is shared, and is charged every time: a tree that multiplies
    // itself, or a big group under many names, runs out.
    //
    // Which reference reached a group first is remembered only from the
    // first sign of sharing on: a group reached again through another
    // reference than the one a small table of recent reaches holds for it
    // (that one stays its first), or readers made adding up to more than the
    // file can hold, or to kMaxUntrackedHeaderBytes (a first walk of a sound
    // archive whose tables and header blocks come to less keeps nothing but
    // that table). From then on each group is charged
    // once, up to what the file can hold, and shared reaches may cost
    // together what the distinct groups seen so far cost. The budget follows
    // the structure the walk finds, not the file's size, which a hole at its
    // end makes as large as anyone likes: groups reached along many paths run
    // out after about twice the groups there are.
    static constexpr uint64_t kMaxUntrackedHeaderBytes = 256 << 10;
    struct Reach {
        // Reached through the first reference to each group on the way down.
        bool first = true;
        // The reader's tables count against the budget.
        bool charged = true;
    };
    // Accounts for a reader about to read the group at offset, reached
    // through the child entry at file position refAt of a parent whose own
    // reach is parentFirst; throws when the budget runs out. The group's
    // table is charged from its stored child count (0, the empty group,
    // costs nothing; a count the file cannot hold is left for the group
    // itself to refuse).
    Reach reachGroup(uint64_t offset, uint64_t refAt, bool parentFirst);
    // The same for a header block the reader parses (read once in a sound
    // archive too, so a block shared by many groups runs out likewise).
    void countHeaderBlock(uint64_t bytes, const Reach& reach);
    // What each part of the budget may spend.
    uint64_t maxHeaderBytes = UINT64_MAX;

    // Metadata for a stored index; throws for an index outside the table.
    const AbcA::MetaData& metaDataAt(size_t index) const;
    // The sampling of a stored index; throws when absent or not valid.
    const AbcA::TimeSamplingPtr& timeSamplingAt(uint64_t index) const;

private:
    void countUntracked(uint64_t bytes);
    struct RecentReach;
    // The place of the group at offset in the table of recent reaches.
    RecentReach& recentReachOf(uint64_t offset);
    // Whether the untracked walk reached the group at offset lately, and
    // then through which reference (refAt).
    bool reachedLately(uint64_t offset, uint64_t& refAt);
    // With m_trackMutex held.
    void countTracked(bool first, uint64_t bytes);

    // Readers of several threads may overwrite one another's entries, and
    // a torn one only starts tracking early.
    struct RecentReach {
        std::atomic<uint64_t> offset {0};
        std::atomic<uint64_t> refAt {0};
    };
    static constexpr int kRecentGroupsLog2 = 10;
    std::unique_ptr<RecentReach[]> m_recent {new RecentReach[size_t(1) << kRecentGroupsLog2]};
    std::atomic<uint64_t> m_headerBytes {0};
    std::atomic<bool> m_tracking {false};
    std::mutex m_trackMutex;
    // Group offset -> file position of the reference that reached it first.
    std::unordered_map<uint64_t, uint64_t> m_firstRef;
    uint64_t m_firstBytes = 0;
    uint64_t m_sharedBytes = 0;
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
    uint64_t m_errorCount = 0;
    std::vector<std::string> m_errorTexts;
};

using ArchiveDataPtr = std::shared_ptr<ArchiveData>;

// Group offsets from the root down to a reader's own group: a child whose
// offset is already on it would make the tree endless.
using GroupPath = std::vector<uint64_t>;
// The path of a child group at offset; throws on a cycle or too deep a tree.
GroupPath extendGroupPath(const GroupPath& parent, uint64_t childOffset);

// File position of entry i of the child table of the group at groupOffset.
inline uint64_t childRefPosition(uint64_t groupOffset, size_t i)
{
    return groupOffset + 8 + 8 * static_cast<uint64_t>(i);
}

// Indices 0 .. n-1 in the order of nameOf(i) (equal names side by side).
template <class NameOf> std::vector<uint32_t> sortedByName(size_t n, NameOf nameOf)
{
    if (n > UINT32_MAX)
        throwReadError("More names than a reader can order");
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return nameOf(a) < nameOf(b); });
    return order;
}

// The index whose name is name in an order made by sortedByName; -1 when none.
template <class NameOf>
long findByName(const std::vector<uint32_t>& order, const std::string& name, NameOf nameOf)
{
    const auto it = std::lower_bound(
        order.begin(), order.end(), name, [&](uint32_t i, const std::string& n) { return nameOf(i) < n; });
    return it != order.end() && nameOf(*it) == name ? static_cast<long>(*it) : -1;
}

} // namespace AbcCoreOgawa
} // namespace zabc
