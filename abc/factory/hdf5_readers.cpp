#include "abc/factory/hdf5_readers.h"

#include "abc/util/error.h"

#include <memory>
#include <utility>

namespace zabc {
namespace AbcCoreFactory {

using AbcCoreHDF5::Companion;

namespace {

// Runs one of the companion's reading calls, which hand back the text of
// what the reader threw, and throws that text again as our own error.
template <typename... Params, typename... Args> void call(bool (*fn)(Params...), Args&&... args)
{
    std::string error;
    if (!fn(std::forward<Args>(args)..., error))
        throwReadError(error);
}

// What every wrapper holds: the companion, and the companion's reader it
// stands for.
template <class Reader> class Wrapped : public Reader {
public:
    Wrapped(const Companion& c, std::shared_ptr<Reader> r)
        : m_c(c)
        , m_r(std::move(r))
    { }

protected:
    const Companion& m_c;
    std::shared_ptr<Reader> m_r;
};

AbcA::ObjectReaderPtr wrapObject(const Companion& c, AbcA::ObjectReaderPtr r);
AbcA::CompoundPropertyReaderPtr wrapCompound(const Companion& c, AbcA::CompoundPropertyReaderPtr r);

class ScalarReader final : public Wrapped<AbcA::ScalarPropertyReader> {
public:
    using Wrapped::Wrapped;
    const AbcA::PropertyHeader& getHeader() const override { return m_r->getHeader(); }
    AbcA::ErrorLog* errorLog() const override { return m_r->errorLog(); }
    uint64_t getNumSamples() const override { return m_r->getNumSamples(); }
    bool isConstant() const override { return m_r->isConstant(); }
    void getSample(AbcA::index_t i, void* dst) const override { call(m_c.getScalarSample, *m_r, i, dst); }
    void getStringSample(AbcA::index_t i, std::vector<std::string>& out) const override
    {
        call(m_c.getStringSample, *m_r, i, out);
    }
    void getWstringSample(AbcA::index_t i, std::vector<std::wstring>& out) const override
    {
        call(m_c.getWstringSample, *m_r, i, out);
    }
};

class ArrayReader final : public Wrapped<AbcA::ArrayPropertyReader> {
public:
    using Wrapped::Wrapped;
    const AbcA::PropertyHeader& getHeader() const override { return m_r->getHeader(); }
    AbcA::ErrorLog* errorLog() const override { return m_r->errorLog(); }
    uint64_t getNumSamples() const override { return m_r->getNumSamples(); }
    bool isConstant() const override { return m_r->isConstant(); }
    bool isScalarLike() const override { return m_r->isScalarLike(); }
    AbcA::ArraySamplePtr getSample(AbcA::index_t i) const override
    {
        AbcA::ArraySamplePtr out;
        call(m_c.getArraySample, *m_r, i, out);
        return out;
    }
    void getKey(AbcA::index_t i, AbcA::ArraySampleKey& key) const override { call(m_c.getKey, *m_r, i, key); }
    AbcA::Dimensions getDimensions(AbcA::index_t i) const override
    {
        AbcA::Dimensions out;
        call(m_c.getDimensions, *m_r, i, out);
        return out;
    }
};

class CompoundReader final : public Wrapped<AbcA::CompoundPropertyReader> {
public:
    using Wrapped::Wrapped;
    const AbcA::PropertyHeader& getHeader() const override { return m_r->getHeader(); }
    AbcA::ErrorLog* errorLog() const override { return m_r->errorLog(); }
    size_t getNumProperties() const override { return m_r->getNumProperties(); }
    const AbcA::PropertyHeader& getPropertyHeader(size_t i) const override
    {
        return m_r->getPropertyHeader(i);
    }
    const AbcA::PropertyHeader* getPropertyHeader(const std::string& name) const override
    {
        return m_r->getPropertyHeader(name);
    }
    long findProperty(const std::string& name) const override { return m_r->findProperty(name); }
    AbcA::ScalarPropertyReaderPtr getScalarProperty(size_t i) const override
    {
        AbcA::ScalarPropertyReaderPtr out;
        call(m_c.getScalarProperty, *m_r, i, out);
        return out ? std::make_shared<ScalarReader>(m_c, std::move(out)) : nullptr;
    }
    AbcA::ArrayPropertyReaderPtr getArrayProperty(size_t i) const override
    {
        AbcA::ArrayPropertyReaderPtr out;
        call(m_c.getArrayProperty, *m_r, i, out);
        return out ? std::make_shared<ArrayReader>(m_c, std::move(out)) : nullptr;
    }
    AbcA::CompoundPropertyReaderPtr getCompoundProperty(size_t i) const override
    {
        AbcA::CompoundPropertyReaderPtr out;
        call(m_c.getCompoundProperty, *m_r, i, out);
        return wrapCompound(m_c, std::move(out));
    }
};

class ObjectReader final : public Wrapped<AbcA::ObjectReader> {
public:
    using Wrapped::Wrapped;
    const AbcA::ObjectHeader& getHeader() const override { return m_r->getHeader(); }
    const AbcA::ObjectHeaderPtr& getHeaderPtr() const override { return m_r->getHeaderPtr(); }
    size_t getNumChildren() const override { return m_r->getNumChildren(); }
    const AbcA::ObjectHeader& getChildHeader(size_t i) const override { return m_r->getChildHeader(i); }
    long findChild(const std::string& name) const override { return m_r->findChild(name); }
    AbcA::ObjectReaderPtr getChild(size_t i) const override
    {
        AbcA::ObjectReaderPtr out;
        call(m_c.getChild, *m_r, i, out);
        return wrapObject(m_c, std::move(out));
    }
    AbcA::CompoundPropertyReaderPtr getProperties() const override
    {
        AbcA::CompoundPropertyReaderPtr out;
        call(m_c.getProperties, *m_r, out);
        return wrapCompound(m_c, std::move(out));
    }
    const unsigned char* propertiesHash() const override { return m_r->propertiesHash(); }
    const unsigned char* childrenHash() const override { return m_r->childrenHash(); }
    AbcA::ErrorLog* errorLog() const override { return m_r->errorLog(); }
};

class ArchiveReader final : public Wrapped<AbcA::ArchiveReader> {
public:
    using Wrapped::Wrapped;
    const char* getCoreName() const override { return m_r->getCoreName(); }
    const std::string& getName() const override { return m_r->getName(); }
    int32_t getArchiveVersion() const override { return m_r->getArchiveVersion(); }
    const AbcA::MetaData& getMetaData() const override { return m_r->getMetaData(); }
    AbcA::ObjectReaderPtr getTop() const override { return wrapObject(m_c, m_r->getTop()); }
    size_t getNumTimeSamplings() const override { return m_r->getNumTimeSamplings(); }
    AbcA::TimeSamplingPtr getTimeSampling(size_t i) const override { return m_r->getTimeSampling(i); }
    AbcA::index_t getMaxNumSamplesForTimeSamplingIndex(size_t i) const override
    {
        return m_r->getMaxNumSamplesForTimeSamplingIndex(i);
    }
    AbcA::ErrorLog* errorLog() const override { return m_r->errorLog(); }
};

AbcA::ObjectReaderPtr wrapObject(const Companion& c, AbcA::ObjectReaderPtr r)
{
    return r ? std::make_shared<ObjectReader>(c, std::move(r)) : nullptr;
}

AbcA::CompoundPropertyReaderPtr wrapCompound(const Companion& c, AbcA::CompoundPropertyReaderPtr r)
{
    return r ? std::make_shared<CompoundReader>(c, std::move(r)) : nullptr;
}

} // namespace

AbcA::ArchiveReaderPtr wrapHdf5Archive(const Companion& companion, AbcA::ArchiveReaderPtr reader)
{
    return reader ? std::make_shared<ArchiveReader>(companion, std::move(reader)) : nullptr;
}

} // namespace AbcCoreFactory
} // namespace zabc
