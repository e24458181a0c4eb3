#pragma once
// Opens an Ogawa archive: checks the file header and the root group, reads
// the archive metadata, the time samplings and the indexed metadata table.
#include "abc/core_ogawa/archive_data.h"
#include "abc/core_ogawa/object_reader.h"

#include <memory>
#include <string>

namespace zabc {
namespace AbcCoreOgawa {

class ArchiveReader;
using ArchiveReaderPtr = std::shared_ptr<ArchiveReader>;

class ArchiveReader : public AbcA::ArchiveReader {
public:
    // Throws ReadError when the stream does not hold a readable Ogawa archive.
    static ArchiveReaderPtr open(const Ogawa::IStreamsPtr& stream);
    // True when the first bytes carry the Ogawa magic.
    static bool hasOgawaMagic(const Ogawa::IStreams& stream);

    const char* getCoreName() const override { return "Ogawa"; }
    const std::string& getName() const override { return m_name; }
    int32_t getArchiveVersion() const override { return m_version; }
    const AbcA::MetaData& getMetaData() const override { return m_metaData; }
    AbcA::ObjectReaderPtr getTop() const override { return m_top; }
    const ArchiveDataPtr& data() const { return m_data; }
    size_t getNumTimeSamplings() const override { return m_data->timeSamplings.size(); }
    AbcA::TimeSamplingPtr getTimeSampling(size_t i) const override
    {
        return i < m_data->timeSamplings.size() ? m_data->timeSamplings[i] : nullptr;
    }
    AbcA::index_t getMaxNumSamplesForTimeSamplingIndex(size_t i) const override
    {
        return i < m_data->maxSamples.size() ? m_data->maxSamples[i] : 0;
    }
    AbcA::ErrorLog* errorLog() const override { return m_data.get(); }

private:
    ArchiveReader() = default;
    void readTimeSamplings(const Ogawa::IData& block);
    void readIndexedMetaData(const Ogawa::IData& block);

    std::string m_name;
    int32_t m_version = 0;
    AbcA::MetaData m_metaData;
    ArchiveDataPtr m_data;
    ObjectReaderPtr m_top;
};

} // namespace AbcCoreOgawa
} // namespace zabc
