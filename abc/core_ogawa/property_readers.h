#pragma once
// Readers of the property groups of an archive: compounds (named children),
// scalar properties (one value block per stored slot) and array properties
// (a data and a dimensions block per stored slot).
#include "abc/abca/abstract_readers.h"
#include "abc/abca/array_sample.h"
#include "abc/abca/headers.h"
#include "abc/core_ogawa/archive_data.h"
#include "abc/ogawa/i_group.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zabc {
namespace AbcCoreOgawa {

using AbcA::index_t;

// Sample bookkeeping of a scalar or array property header.
struct SampleInfo {
    uint64_t numSamples = 0;
    uint64_t firstChanged = 0;
    uint64_t lastChanged = 0;
    bool scalarLike = false;
};

class ScalarPropertyReader;
class ArrayPropertyReader;
class CompoundPropertyReader;
using ScalarPropertyReaderPtr = std::shared_ptr<ScalarPropertyReader>;
using ArrayPropertyReaderPtr = std::shared_ptr<ArrayPropertyReader>;
using CompoundPropertyReaderPtr = std::shared_ptr<CompoundPropertyReader>;
using PropertyHeaderPtr = std::shared_ptr<const AbcA::PropertyHeader>;

class SimplePropertyReader : public virtual AbcA::SimplePropertyReader {
public:
    // The property whose group lies at groupRef, reached through the child
    // entry at file position refAt of its compound (see ArchiveData::reachGroup).
    SimplePropertyReader(ArchiveDataPtr archive, PropertyHeaderPtr header, const SampleInfo& info,
        uint64_t groupRef, uint64_t refAt, bool parentFirst);
    virtual ~SimplePropertyReader() = default;

    const AbcA::PropertyHeader& getHeader() const override { return *m_header; }
    const PropertyHeaderPtr& getHeaderPtr() const { return m_header; }
    uint64_t getNumSamples() const override { return m_info.numSamples; }
    // All samples equal the first.
    bool isConstant() const override { return m_info.firstChanged == 0; }
    uint64_t firstChangedIndex() const { return m_info.firstChanged; }
    uint64_t lastChangedIndex() const { return m_info.lastChanged; }
    const ArchiveDataPtr& archive() const { return m_archive; }
    AbcA::ErrorLog* errorLog() const override { return m_archive.get(); }

protected:
    // Stored slot of sample i; throws for an index past the sample count.
    uint64_t slotOf(index_t i) const;

    ArchiveDataPtr m_archive;
    PropertyHeaderPtr m_header;
    SampleInfo m_info;
    Ogawa::IGroup m_group;
};

class ScalarPropertyReader : public SimplePropertyReader, public AbcA::ScalarPropertyReader {
public:
    using SimplePropertyReader::SimplePropertyReader;
    // Fixed-size PODs: writes extent values (getDataType().getNumBytes()
    // bytes) to dst. Throws when the stored value has another size.
    void getSample(index_t i, void* dst) const override;
    // String PODs: the extent strings of sample i.
    void getStringSample(index_t i, std::vector<std::string>& out) const override;
    void getWstringSample(index_t i, std::vector<std::wstring>& out) const override;
    void getKey(index_t i, AbcA::ArraySampleKey& key) const;

private:
    Ogawa::IData slotData(index_t i) const;
};

class ArrayPropertyReader : public SimplePropertyReader, public AbcA::ArrayPropertyReader {
public:
    using SimplePropertyReader::SimplePropertyReader;
    bool isScalarLike() const override { return m_info.scalarLike; }
    AbcA::ArraySamplePtr getSample(index_t i) const override;
    // Key and payload size of sample i (zeros for an empty sample).
    void getKey(index_t i, AbcA::ArraySampleKey& key) const override;
    AbcA::Dimensions getDimensions(index_t i) const override;

private:
    void slotBlocks(index_t i, Ogawa::IData& data, Ogawa::IData& dims) const;
    AbcA::Dimensions readDimensions(const Ogawa::IData& dims) const;
};

class CompoundPropertyReader : public AbcA::CompoundPropertyReader {
public:
    // groupRef 0 is a compound without sub-properties; refAt as for the
    // simple properties.
    CompoundPropertyReader(ArchiveDataPtr archive, PropertyHeaderPtr header, uint64_t groupRef,
        uint64_t refAt, const GroupPath& parentPath, bool parentFirst);

    const AbcA::PropertyHeader& getHeader() const override { return *m_header; }
    const PropertyHeaderPtr& getHeaderPtr() const { return m_header; }
    size_t getNumProperties() const override { return m_entries.size(); }
    const AbcA::PropertyHeader& getPropertyHeader(size_t i) const override { return *m_entries[i].header; }
    // Null when there is no sub-property of that name.
    const AbcA::PropertyHeader* getPropertyHeader(const std::string& name) const override;
    // -1 when absent.
    long findProperty(const std::string& name) const override;

    // Readers of sub-property i (the same reader while anyone holds it);
    // throw when i has another kind or is damaged.
    AbcA::ScalarPropertyReaderPtr getScalarProperty(size_t i) const override;
    AbcA::ArrayPropertyReaderPtr getArrayProperty(size_t i) const override;
    AbcA::CompoundPropertyReaderPtr getCompoundProperty(size_t i) const override;
    const ArchiveDataPtr& archive() const { return m_archive; }
    AbcA::ErrorLog* errorLog() const override { return m_archive.get(); }

private:
    struct Entry {
        PropertyHeaderPtr header;
        SampleInfo info;
        uint64_t groupRef = 0;
        mutable std::weak_ptr<void> reader;
    };
    // Parses the headers of the expected number of sub-properties.
    void parseHeaders(const Ogawa::IData& block, const ArchiveData::Reach& reach, size_t expected);
    // The reader of entry i, made by make() when nobody holds one.
    template <class READER, class MAKE> std::shared_ptr<READER> entryReader(size_t i, MAKE make) const;

    ArchiveDataPtr m_archive;
    PropertyHeaderPtr m_header;
    GroupPath m_path;
    Ogawa::IGroup m_group;
    bool m_first = true;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    // Entry indices in name order (compounds may hold many thousand properties).
    std::vector<uint32_t> m_byName;
};

} // namespace AbcCoreOgawa
} // namespace zabc
