#include "abc/abc/properties.h"

#include "abc/util/error.h"

namespace zabc {
namespace Abc {

namespace {
const PropertyHeader& emptyHeader()
{
    static const PropertyHeader h;
    return h;
}
} // namespace

void recordError(const AbcCoreOgawa::ArchiveDataPtr& archive, const char* where, const std::exception& e)
{
    if (archive)
        archive->setError(std::string(where) + ": " + e.what());
}

// ---------------------------------------------------------------- compound

ICompoundProperty::ICompoundProperty(const ICompoundProperty& parent, const std::string& name)
{
    if (!parent.m_reader)
        return;
    try {
        const long i = parent.m_reader->findProperty(name);
        if (i >= 0 && parent.m_reader->getPropertyHeader(static_cast<size_t>(i)).isCompound())
            m_reader = parent.m_reader->getCompoundProperty(static_cast<size_t>(i));
    } catch (const std::exception& e) {
        recordError(parent.m_reader->archive(), "ICompoundProperty", e);
        m_reader.reset();
    }
}

const std::string& ICompoundProperty::getName() const
{
    return getHeader().getName();
}

const PropertyHeader& ICompoundProperty::getHeader() const
{
    return m_reader ? m_reader->getHeader() : emptyHeader();
}

size_t ICompoundProperty::getNumProperties() const
{
    return m_reader ? m_reader->getNumProperties() : 0;
}

const PropertyHeader& ICompoundProperty::getPropertyHeader(size_t i) const
{
    if (!m_reader || i >= m_reader->getNumProperties())
        return emptyHeader();
    return m_reader->getPropertyHeader(i);
}

const PropertyHeader* ICompoundProperty::getPropertyHeader(const std::string& name) const
{
    return m_reader ? m_reader->getPropertyHeader(name) : nullptr;
}

// ---------------------------------------------------------------- scalar

IScalarProperty::IScalarProperty(const ICompoundProperty& parent, const std::string& name)
{
    open(parent, name);
}

void IScalarProperty::open(const ICompoundProperty& parent, const std::string& name)
{
    m_reader.reset();
    if (!parent.reader())
        return;
    try {
        const long i = parent.reader()->findProperty(name);
        if (i >= 0 && parent.reader()->getPropertyHeader(static_cast<size_t>(i)).isScalar())
            m_reader = parent.reader()->getScalarProperty(static_cast<size_t>(i));
    } catch (const std::exception& e) {
        recordError(parent.reader()->archive(), "IScalarProperty", e);
        m_reader.reset();
    }
}

const PropertyHeader& IScalarProperty::getHeader() const
{
    return m_reader ? m_reader->getHeader() : emptyHeader();
}

size_t IScalarProperty::getNumSamples() const
{
    return m_reader ? static_cast<size_t>(m_reader->getNumSamples()) : 0;
}

bool IScalarProperty::isConstant() const
{
    return m_reader ? m_reader->isConstant() : true;
}

AbcA::TimeSamplingPtr IScalarProperty::getTimeSampling() const
{
    return m_reader ? m_reader->getHeader().getTimeSampling() : nullptr;
}

bool IScalarProperty::get(void* dst, const ISampleSelector& sel) const
{
    if (!m_reader || m_reader->getNumSamples() == 0)
        return false;
    try {
        const index_t i = sel.getIndex(getTimeSampling(), static_cast<index_t>(m_reader->getNumSamples()));
        m_reader->getSample(i, dst);
        return true;
    } catch (const std::exception& e) {
        recordError(m_reader->archive(), "IScalarProperty::get", e);
        return false;
    }
}

bool IScalarProperty::getStrings(std::vector<std::string>& out, const ISampleSelector& sel) const
{
    if (!m_reader || m_reader->getNumSamples() == 0)
        return false;
    try {
        const index_t i = sel.getIndex(getTimeSampling(), static_cast<index_t>(m_reader->getNumSamples()));
        m_reader->getStringSample(i, out);
        return true;
    } catch (const std::exception& e) {
        recordError(m_reader->archive(), "IScalarProperty::get", e);
        return false;
    }
}

bool IScalarProperty::getWstrings(std::vector<std::wstring>& out, const ISampleSelector& sel) const
{
    if (!m_reader || m_reader->getNumSamples() == 0)
        return false;
    try {
        const index_t i = sel.getIndex(getTimeSampling(), static_cast<index_t>(m_reader->getNumSamples()));
        m_reader->getWstringSample(i, out);
        return true;
    } catch (const std::exception& e) {
        recordError(m_reader->archive(), "IScalarProperty::get", e);
        return false;
    }
}

// ---------------------------------------------------------------- array

IArrayProperty::IArrayProperty(const ICompoundProperty& parent, const std::string& name)
{
    open(parent, name);
}

void IArrayProperty::open(const ICompoundProperty& parent, const std::string& name)
{
    m_reader.reset();
    if (!parent.reader())
        return;
    try {
        const long i = parent.reader()->findProperty(name);
        if (i >= 0 && parent.reader()->getPropertyHeader(static_cast<size_t>(i)).isArray())
            m_reader = parent.reader()->getArrayProperty(static_cast<size_t>(i));
    } catch (const std::exception& e) {
        recordError(parent.reader()->archive(), "IArrayProperty", e);
        m_reader.reset();
    }
}

const PropertyHeader& IArrayProperty::getHeader() const
{
    return m_reader ? m_reader->getHeader() : emptyHeader();
}

size_t IArrayProperty::getNumSamples() const
{
    return m_reader ? static_cast<size_t>(m_reader->getNumSamples()) : 0;
}

bool IArrayProperty::isConstant() const
{
    return m_reader ? m_reader->isConstant() : true;
}

bool IArrayProperty::isScalarLike() const
{
    return m_reader ? m_reader->isScalarLike() : false;
}

AbcA::TimeSamplingPtr IArrayProperty::getTimeSampling() const
{
    return m_reader ? m_reader->getHeader().getTimeSampling() : nullptr;
}

void IArrayProperty::get(AbcA::ArraySamplePtr& out, const ISampleSelector& sel) const
{
    out.reset();
    if (!m_reader || m_reader->getNumSamples() == 0)
        return;
    try {
        const index_t i = sel.getIndex(getTimeSampling(), static_cast<index_t>(m_reader->getNumSamples()));
        out = m_reader->getSample(i);
    } catch (const std::exception& e) {
        recordError(m_reader->archive(), "IArrayProperty::get", e);
        out.reset();
    }
}

bool IArrayProperty::getKey(AbcA::ArraySampleKey& key, const ISampleSelector& sel) const
{
    if (!m_reader || m_reader->getNumSamples() == 0)
        return false;
    try {
        const index_t i = sel.getIndex(getTimeSampling(), static_cast<index_t>(m_reader->getNumSamples()));
        m_reader->getKey(i, key);
        return true;
    } catch (const std::exception& e) {
        recordError(m_reader->archive(), "IArrayProperty::getKey", e);
        return false;
    }
}

bool IArrayProperty::getDimensions(AbcA::Dimensions& dims, const ISampleSelector& sel) const
{
    if (!m_reader || m_reader->getNumSamples() == 0)
        return false;
    try {
        const index_t i = sel.getIndex(getTimeSampling(), static_cast<index_t>(m_reader->getNumSamples()));
        dims = m_reader->getDimensions(i);
        return true;
    } catch (const std::exception& e) {
        recordError(m_reader->archive(), "IArrayProperty::getDimensions", e);
        return false;
    }
}

} // namespace Abc
} // namespace zabc
