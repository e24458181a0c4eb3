#pragma once
// Untyped property interfaces. Failures never throw: the property becomes
// (or stays) invalid and the archive records the error text.
#include "abc/abc/foundation.h"
#include "abc/abca/abstract_readers.h"

#include <memory>
#include <string>

namespace zabc {
namespace Abc {

using AbcA::MetaData;
using AbcA::PropertyHeader;

class ICompoundProperty {
public:
    ICompoundProperty() = default;
    // Sub-compound name of parent; invalid when absent or not a compound.
    ICompoundProperty(const ICompoundProperty& parent, const std::string& name);
    explicit ICompoundProperty(AbcA::CompoundPropertyReaderPtr reader)
        : m_reader(std::move(reader))
    { }

    bool valid() const { return m_reader != nullptr; }
    explicit operator bool() const { return valid(); }
    const std::string& getName() const;
    const PropertyHeader& getHeader() const;
    const MetaData& getMetaData() const { return getHeader().getMetaData(); }

    size_t getNumProperties() const;
    // i must be below getNumProperties().
    const PropertyHeader& getPropertyHeader(size_t i) const;
    // Null when there is no sub-property of that name.
    const PropertyHeader* getPropertyHeader(const std::string& name) const;

    const AbcA::CompoundPropertyReaderPtr& reader() const { return m_reader; }
    void reset() { m_reader.reset(); }

private:
    AbcA::CompoundPropertyReaderPtr m_reader;
};

class IScalarProperty {
public:
    IScalarProperty() = default;
    IScalarProperty(const ICompoundProperty& parent, const std::string& name);

    bool valid() const { return m_reader != nullptr; }
    explicit operator bool() const { return valid(); }
    const std::string& getName() const { return getHeader().getName(); }
    const PropertyHeader& getHeader() const;
    const MetaData& getMetaData() const { return getHeader().getMetaData(); }
    AbcA::DataType getDataType() const { return getHeader().getDataType(); }
    size_t getNumSamples() const;
    bool isConstant() const;
    AbcA::TimeSamplingPtr getTimeSampling() const;

    // Fixed-size PODs: writes getDataType().getNumBytes() bytes. False (dst
    // untouched) on any failure.
    bool get(void* dst, const ISampleSelector& sel = ISampleSelector()) const;
    // String PODs: the extent strings of the sample; false on failure.
    bool getStrings(std::vector<std::string>& out, const ISampleSelector& sel = ISampleSelector()) const;
    bool getWstrings(std::vector<std::wstring>& out, const ISampleSelector& sel = ISampleSelector()) const;

    void reset() { m_reader.reset(); }

protected:
    void open(const ICompoundProperty& parent, const std::string& name);
    AbcA::ScalarPropertyReaderPtr m_reader;
};

class IArrayProperty {
public:
    IArrayProperty() = default;
    IArrayProperty(const ICompoundProperty& parent, const std::string& name);

    bool valid() const { return m_reader != nullptr; }
    explicit operator bool() const { return valid(); }
    const std::string& getName() const { return getHeader().getName(); }
    const PropertyHeader& getHeader() const;
    const MetaData& getMetaData() const { return getHeader().getMetaData(); }
    AbcA::DataType getDataType() const { return getHeader().getDataType(); }
    size_t getNumSamples() const;
    bool isConstant() const;
    bool isScalarLike() const;
    AbcA::TimeSamplingPtr getTimeSampling() const;

    // The selected sample; a null pointer on failure.
    void get(AbcA::ArraySamplePtr& out, const ISampleSelector& sel = ISampleSelector()) const;
    bool getKey(AbcA::ArraySampleKey& key, const ISampleSelector& sel = ISampleSelector()) const;
    bool getDimensions(AbcA::Dimensions& dims, const ISampleSelector& sel = ISampleSelector()) const;

    void reset() { m_reader.reset(); }

protected:
    void open(const ICompoundProperty& parent, const std::string& name);
    AbcA::ArrayPropertyReaderPtr m_reader;
};

// Records the error of a failed call in the error log of an archive (when known).
void recordError(AbcA::ErrorLog* archive, const char* where, const std::exception& e);

} // namespace Abc
} // namespace zabc
