/*
 * Holds one array sample's type, dimensions and values, either as an aligned raw buffer or as
 * narrow or wide strings. getData returns whichever store the data type selects.
 */
#include "abc/core/array_sample.h"

#include <new>

namespace zabc {
namespace AbcA {

namespace {
// The buffer is freed with this same alignment, because aligned new and delete must match.
constexpr std::align_val_t kSampleAlignment {16};
} // namespace

uint64_t Dimensions::numPoints() const
{
    // No dimensions means no points, not one; dimensions {3, 4} give 12.
    if (m_dims.empty())
        return 0;
    uint64_t n = 1;
    for (uint64_t d : m_dims)
        n *= d;
    return n;
}

ArraySample::ArraySample(const DataType& dt, const Dimensions& dims, uint64_t numBytes)
    : m_dataType(dt)
    , m_dims(dims)
    , m_numBytes(numBytes)
{
    // A zero-byte sample allocates nothing.
    if (numBytes > 0)
        m_data = ::operator new(static_cast<size_t>(numBytes), kSampleAlignment);
}

ArraySample::ArraySample(const DataType& dt, const Dimensions& dims, std::vector<std::string> strings)
    : m_dataType(dt)
    , m_dims(dims)
    , m_strings(std::move(strings))
{ }

ArraySample::ArraySample(const DataType& dt, const Dimensions& dims, std::vector<std::wstring> strings)
    : m_dataType(dt)
    , m_dims(dims)
    , m_wstrings(std::move(strings))
{ }

ArraySample::~ArraySample()
{
    if (m_data)
        ::operator delete(m_data, kSampleAlignment);
}

const void* ArraySample::getData() const
{
    // For string types the pointer is to the first string object, not to raw bytes.
    if (m_dataType.getPod() == kStringPOD)
        return m_strings.data();
    if (m_dataType.getPod() == kWstringPOD)
        return m_wstrings.data();
    return m_data;
}

} // namespace AbcA
} // namespace zabc
