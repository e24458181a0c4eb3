/*
 * Wraps the abstract compound, scalar and array property readers in objects that never throw. Each
 * sub-property is opened by looking its name up in a parent compound's reader and checking the
 * header's kind, so a name of the wrong kind gives an invalid property. Each sample read turns a
 * sample selector into an index with selectedIndex and runs through guardedCall, which records a
 * failure in the reader's error log as "where: what" and reports false or an empty result.
 */
#include "abc/abc/properties.h"

#include "abc/abc/guarded_call.h"

namespace zabc {
namespace Abc {

namespace {
const PropertyHeader& emptyHeader()
{
    static const PropertyHeader h;
    return h;
}
// The sample sel selects among the samples of reader.
template <class READER> index_t selectedIndex(const READER& reader, const ISampleSelector& sel)
{
    // The header's time sampling and the reader's sample count go to ISampleSelector::getIndex, so
    // a time is mapped and any index clamped to the samples this property holds.
    return sel.getIndex(reader->getHeader().getTimeSampling(), static_cast<index_t>(reader->getNumSamples()));
}
} // namespace

void recordError(AbcA::ErrorLog* archive, const char* where, const std::exception& e)
{
    // With no log the error is dropped; otherwise a failed scalar read is stored as
    // "IScalarProperty::get: " followed by the exception text.
    if (archive)
        archive->setError(std::string(where) + ": " + e.what());
}

// ---------------------------------------------------------------- compound

ICompoundProperty::ICompoundProperty(const ICompoundProperty& parent, const std::string& name)
{
    if (!parent.m_reader)
        return;
    const AbcA::CompoundPropertyReaderPtr& reader = parent.m_reader;
    // m_reader is set last: a lookup that throws leaves the property invalid.
    guardedCall(reader->errorLog(), "ICompoundProperty", [&] {
        const long i = reader->findProperty(name);
        // A property of that name that is scalar or array leaves this compound invalid, the same
        // as a missing name.
        if (i >= 0 && reader->getPropertyHeader(static_cast<size_t>(i)).isCompound())
            m_reader = reader->getCompoundProperty(static_cast<size_t>(i));
    });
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
    // Reset first, so a reopen that fails leaves the property invalid rather than keeping the one
    // opened before.
    m_reader.reset();
    if (!parent.reader())
        return;
    const AbcA::CompoundPropertyReaderPtr& reader = parent.reader();
    // m_reader is set last: a lookup that throws leaves the property invalid.
    guardedCall(reader->errorLog(), "IScalarProperty", [&] {
        const long i = reader->findProperty(name);
        if (i >= 0 && reader->getPropertyHeader(static_cast<size_t>(i)).isScalar())
            m_reader = reader->getScalarProperty(static_cast<size_t>(i));
    });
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
    // An invalid property counts as constant.
    return m_reader ? m_reader->isConstant() : true;
}

AbcA::TimeSamplingPtr IScalarProperty::getTimeSampling() const
{
    return m_reader ? m_reader->getHeader().getTimeSampling() : nullptr;
}

bool IScalarProperty::get(void* dst, const ISampleSelector& sel) const
{
    // Checked before reading: getIndex answers 0 when there are no samples, and without this check
    // sample 0 would be read from a property that has none.
    if (!m_reader || m_reader->getNumSamples() == 0)
        return false;
    return guardedCall(m_reader->errorLog(), "IScalarProperty::get",
        [&] { m_reader->getSample(selectedIndex(m_reader, sel), dst); });
}

bool IScalarProperty::getStrings(std::vector<std::string>& out, const ISampleSelector& sel) const
{
    if (!m_reader || m_reader->getNumSamples() == 0)
        return false;
    // Logged under the same tag as get, so the error text does not tell the two reads apart.
    return guardedCall(m_reader->errorLog(), "IScalarProperty::get",
        [&] { m_reader->getStringSample(selectedIndex(m_reader, sel), out); });
}

bool IScalarProperty::getWstrings(std::vector<std::wstring>& out, const ISampleSelector& sel) const
{
    if (!m_reader || m_reader->getNumSamples() == 0)
        return false;
    return guardedCall(m_reader->errorLog(), "IScalarProperty::get",
        [&] { m_reader->getWstringSample(selectedIndex(m_reader, sel), out); });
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
    const AbcA::CompoundPropertyReaderPtr& reader = parent.reader();
    // m_reader is set last: a lookup that throws leaves the property invalid.
    guardedCall(reader->errorLog(), "IArrayProperty", [&] {
        const long i = reader->findProperty(name);
        if (i >= 0 && reader->getPropertyHeader(static_cast<size_t>(i)).isArray())
            m_reader = reader->getArrayProperty(static_cast<size_t>(i));
    });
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
    // An invalid property is not scalar-like, though it does count as constant.
    return m_reader ? m_reader->isScalarLike() : false;
}

AbcA::TimeSamplingPtr IArrayProperty::getTimeSampling() const
{
    return m_reader ? m_reader->getHeader().getTimeSampling() : nullptr;
}

void IArrayProperty::get(AbcA::ArraySamplePtr& out, const ISampleSelector& sel) const
{
    // Cleared first, so an early return or a caught throw leaves a null sample, never one from an
    // earlier call.
    out.reset();
    if (!m_reader || m_reader->getNumSamples() == 0)
        return;
    guardedCall(m_reader->errorLog(), "IArrayProperty::get",
        [&] { out = m_reader->getSample(selectedIndex(m_reader, sel)); });
}

bool IArrayProperty::getKey(AbcA::ArraySampleKey& key, const ISampleSelector& sel) const
{
    if (!m_reader || m_reader->getNumSamples() == 0)
        return false;
    // False when the property is invalid, has no samples, or the key read throws, in which case
    // the error is logged.
    return guardedCall(m_reader->errorLog(), "IArrayProperty::getKey",
        [&] { m_reader->getKey(selectedIndex(m_reader, sel), key); });
}

bool IArrayProperty::getDimensions(AbcA::Dimensions& dims, const ISampleSelector& sel) const
{
    if (!m_reader || m_reader->getNumSamples() == 0)
        return false;
    // dims is assigned only when the read returns, so a throw leaves it as the caller passed it.
    return guardedCall(m_reader->errorLog(), "IArrayProperty::getDimensions",
        [&] { dims = m_reader->getDimensions(selectedIndex(m_reader, sel)); });
}

} // namespace Abc
} // namespace zabc
