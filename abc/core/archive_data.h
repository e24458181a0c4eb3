#pragma once
// State shared by every reader of one open archive: the stream, the indexed
// metadata table, the time samplings and the last error text.
#include "abc/core/error_log.h"
#include "abc/core/metadata.h"
#include "abc/core/time_sampling.h"
#include "abc/ogawa/i_streams.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zabc {
namespace AbcCoreOgawa {

// Deepest nesting of groups a reader follows; deeper trees are treated as
// damaged (they are also how reference cycles show).
constexpr size_t kMaxGroupDepth = 256;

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

    // Counts the child table of one more group a reader keeps (an object's,
    // a compound's or a property's); throws once the tables kept add up to
    // more than the file can hold. A sound archive reaches every group from
    // one parent only, so only groups shared along many paths (a tree that
    // multiplies itself, a big group under many names) run out.
    void countGroupTable(size_t numChildren);
    // The same for the group at offset, from its stored child count, before
    // its table is read (0, the empty group, costs nothing; a count the file
    // cannot hold is left for the group itself to refuse).
    void countGroupAt(uint64_t offset);
    // The same for a header block a reader parses (read once in a sound
    // archive too, so a block shared by many groups runs out likewise).
    void countHeaderBlock(uint64_t bytes);
    uint64_t maxHeaderBytes = UINT64_MAX;

    // Metadata for a stored index; throws for an index outside the table.
    const AbcA::MetaData& metaDataAt(size_t index) const;
    // The sampling of a stored index; throws when absent or not valid.
    const AbcA::TimeSamplingPtr& timeSamplingAt(uint64_t index) const;

private:
    std::atomic<uint64_t> m_headerBytes {0};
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

} // namespace AbcCoreOgawa
} // namespace zabc
