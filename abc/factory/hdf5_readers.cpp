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

// The same for a call that hands its result back through its last parameter.
template <typename Result, typename... Params, typename... Args>
Result result(bool (*fn)(Params...), Args&&... args)
{
    Result out;
    call(fn, std::forward<Args>(args)..., out);
    return out;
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

// What the scalar and array readers share: their header and samples'
// count, which the companion's reader holds already read.
template <class Reader> class WrappedSimple : public Wrapped<Reader> {
public:
    using Wrapped<Reader>::Wrapped;
    const AbcA::PropertyHeader& getHeader() const override { return this->m_r->getHeader(); }
    AbcA::ErrorLog* errorLog() const override { return this->m_r->errorLog(); }
    uint64_t getNumSamples() const override { return this->m_r->getNumSamples(); }
    bool isConstant() const override { return this->m_r->isConstant(); }
};

AbcA::ObjectReaderPtr wrapObject(const Companion& c, AbcA::ObjectReaderPtr r);
AbcA::CompoundPropertyReaderPtr wrapCompound(const Companion& c, AbcA::CompoundPropertyReaderPtr r);

class ScalarReader final : public WrappedSimple<AbcA::ScalarPropertyReader> {
public:
    using WrappedSimple::WrappedSimple;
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

class ArrayReader final : public WrappedSimple<AbcA::ArrayPropertyReader> {
public:
    using WrappedSimple::WrappedSimple;
    bool isScalarLike() const override { return m_r->isScalarLike(); }
    AbcA::ArraySamplePtr getSample(AbcA::index_t i) const override
    {
        return result<AbcA::ArraySamplePtr>(m_c.getArraySample, *m_r, i);
    }
    void getKey(AbcA::index_t i, AbcA::ArraySampleKey& key) const override { call(m_c.getKey, *m_r, i, key); }
    AbcA::Dimensions getDimensions(AbcA::index_t i) const override
    {
        return result<AbcA::Dimensions>(m_c.getDimensions, *m_r, i);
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
        auto out = result<AbcA::ScalarPropertyReaderPtr>(m_c.getScalarProperty, *m_r, i);
        return out ? std::make_shared<ScalarReader>(m_c, std::move(out)) : nullptr;
    }
    AbcA::ArrayPropertyReaderPtr getArrayProperty(size_t i) const override
    {
        auto out = result<AbcA::ArrayPropertyReaderPtr>(m_c.getArrayProperty, *m_r, i);
        return out ? std::make_shared<ArrayReader>(m_c, std::move(out)) : nullptr;
    }
    AbcA::CompoundPropertyReaderPtr getCompoundProperty(size_t i) const override
    {
        return wrapCompound(m_c, result<AbcA::CompoundPropertyReaderPtr>(m_c.getCompoundProperty, *m_r, i));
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
        return wrapObject(m_c, result<AbcA::ObjectReaderPtr>(m_c.getChild, *m_r, i));
    }
    AbcA::CompoundPropertyReaderPtr getProperties() const override
    {
        return wrapCompound(m_c, result<AbcA::CompoundPropertyReaderPtr>(m_c.getProperties, *m_r));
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
