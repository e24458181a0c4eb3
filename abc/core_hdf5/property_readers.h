#pragma once
// Readers of the properties of an HDF5 archive. A compound is a group whose
// attributes NAME.info (in creation order) declare its sub-properties, with
// NAME.meta their metadata; a sub-compound is the subgroup NAME. Sample 0 of
// a simple property is NAME.smp0 in the compound's group (an attribute for
// scalars, a dataset for arrays), any later stored sample i is the entry
// named by i in four digits in the subgroup NAME.smpi; samples before the
// first change read sample 0, samples after the last change read the last
// changed one.
#include "abc/abca/abstract_readers.h"
#include "abc/core_hdf5/h5_file.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zabc {
namespace AbcCoreHDF5 {

using AbcA::index_t;
using PropertyHeaderPtr = std::shared_ptr<const AbcA::PropertyHeader>;

// Sample bookkeeping of a scalar or array property.
struct SampleInfo {
    uint32_t numSamples = 0;
    uint32_t firstChanged = 0;
    uint32_t lastChanged = 0;
    // The index of the property's time sampling in the archive's table.
    uint32_t timeSampling = 0;
    bool scalarLike = false;
};

class SimplePropertyReader : public virtual AbcA::SimplePropertyReader {
public:
    SimplePropertyReader(H5FilePtr file, H5GroupPtr parent, PropertyHeaderPtr header, const SampleInfo& info);

    const AbcA::PropertyHeader& getHeader() const override { return *m_header; }
    uint64_t getNumSamples() const override { return m_info.numSamples; }
    bool isConstant() const override { return m_info.firstChanged == 0; }
    AbcA::ErrorLog* errorLog() const override { return &m_file->errors; }
    // Which samples are stored: 0 and firstChanged to lastChanged; every
    // other index reads one of them.
    const SampleInfo& sampleInfo() const { return m_info; }

protected:
    // The stored sample that sample i reads: 0, or one from firstChanged to
    // lastChanged; throws for an index past the sample count.
    index_t storedIndex(index_t i) const;
    // The group and entry name of the stored sample that sample i reads;
    // throws for an index past the sample count.
    const H5Group& sampleLocation(index_t i, std::string& entry) const;

    H5FilePtr m_file;
    H5GroupPtr m_parent;
    PropertyHeaderPtr m_header;
    SampleInfo m_info;
    // NAME.smpi, opened on first use.
    mutable H5GroupPtr m_samples;
};

class ScalarPropertyReader : public SimplePropertyReader, public AbcA::ScalarPropertyReader {
public:
    using SimplePropertyReader::SimplePropertyReader;
    void getSample(index_t i, void* dst) const override;
    void getStringSample(index_t i, std::vector<std::string>& out) const override;
    void getWstringSample(index_t i, std::vector<std::wstring>& out) const override;

private:
    // The stored values of sample i, checked against the POD.
    std::vector<unsigned char> readValues(index_t i, uint64_t& points) const;
};

class ArrayPropertyReader : public SimplePropertyReader, public AbcA::ArrayPropertyReader {
public:
    using SimplePropertyReader::SimplePropertyReader;
    bool isScalarLike() const override { return m_info.scalarLike; }
    AbcA::ArraySamplePtr getSample(index_t i) const override;
    void getKey(index_t i, AbcA::ArraySampleKey& key) const override;
    AbcA::Dimensions getDimensions(index_t i) const override;
    // Sample i, or, where its values lie in the file whole and as they are
    // read (fixed-size values stored contiguous, uncompressed), null with
    // their place in the file (from its first byte), byte count and the
    // sample's dimensions: the values need not be read twice.
    AbcA::ArraySamplePtr getSampleOrPlace(
        index_t i, AbcA::Dimensions& dims, uint64_t& offset, uint64_t& bytes) const;

private:
    // Sample i with its dimensions in dims; without values, null for
    // fixed-size values (strings are read to be counted). With place, the
    // values' place in the file instead, where they lie whole (*place
    // stays at HADDR_UNDEF otherwise, and the values are read).
    AbcA::ArraySamplePtr readSample(
        index_t i, bool values, AbcA::Dimensions& dims, uint64_t* place = nullptr) const;

    // The dataset of a stored sample with its checked shape.
    struct OpenSample {
        index_t stored = -1;
        Hid dataset;
        PodShape shape;
    };
    struct Release;
    // The dataset of the stored sample that sample i reads (at entry in
    // group), opened or the one kept from the last call. A reader of an
    // archive whose keys are asked for (a dump) asks for a sample's key
    // right after its values, and each open costs libhdf5 an identifier
    // and copies of the dataset's property lists: there the dataset whose
    // values lie in the file is kept until its key is read or another
    // sample is asked for. Kept nowhere else: every identifier the
    // library holds slows down all its calls.
    const OpenSample& openSample(index_t i, const H5Group& group, const std::string& entry) const;

    mutable OpenSample m_open;
};

class CompoundPropertyReader : public AbcA::CompoundPropertyReader {
public:
    // The compound stored as the group name below parent; a compound
    // without that group has no sub-properties.
    CompoundPropertyReader(H5FilePtr file, PropertyHeaderPtr header, const H5Group& parent,
        const std::string& name, const GroupPath& parentPath);

    const AbcA::PropertyHeader& getHeader() const override { return *m_header; }
    size_t getNumProperties() const override { return m_entries.size(); }
    const AbcA::PropertyHeader& getPropertyHeader(size_t i) const override { return *m_entries[i].header; }
    const AbcA::PropertyHeader* getPropertyHeader(const std::string& name) const override;
    long findProperty(const std::string& name) const override;
    AbcA::ScalarPropertyReaderPtr getScalarProperty(size_t i) const override;
    AbcA::ArrayPropertyReaderPtr getArrayProperty(size_t i) const override;
    AbcA::CompoundPropertyReaderPtr getCompoundProperty(size_t i) const override;
    AbcA::ErrorLog* errorLog() const override { return &m_file->errors; }
    // Which samples sub-property i stores (zeros for a compound).
    const SampleInfo& sampleInfo(size_t i) const { return m_entries[i].info; }

private:
    struct Entry {
        PropertyHeaderPtr header;
        SampleInfo info;
        // Held by whoever reads the property: its groups stay open no longer.
        mutable std::weak_ptr<void> reader;
    };
    // The property name whose header attribute (NAME.info) is infoName;
    // metaName is room for the name of its metadata attribute.
    Entry readEntry(std::string name, const std::string& infoName, std::string& metaName) const;
    // The reader of entry i, made by make() when nobody holds one.
    template <class READER, class MAKE> std::shared_ptr<READER> entryReader(size_t i, MAKE make) const;

    H5FilePtr m_file;
    PropertyHeaderPtr m_header;
    GroupPath m_path;
    H5GroupPtr m_group;
    std::vector<Entry> m_entries;
    // The places of the entries in the order of their names.
    std::vector<uint32_t> m_sorted;
};

} // namespace AbcCoreHDF5
} // namespace zabc
