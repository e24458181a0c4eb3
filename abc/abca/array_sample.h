#pragma once
// One sample of an array property: its shape and its values, in storage of
// its own (aligned, so the values can be read in place as their type). The
// storage of big samples is kept for later ones when they are freed (see
// array_sample.cpp).
#include "abc/abca/data_type.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zabc {
namespace AbcA {

class Dimensions {
public:
    Dimensions() = default;
    explicit Dimensions(uint64_t n)
        : m_dims(1, n)
    { }
    explicit Dimensions(std::vector<uint64_t> dims)
        : m_dims(std::move(dims))
    { }
    size_t rank() const { return m_dims.size(); }
    uint64_t operator[](size_t i) const { return m_dims[i]; }
    const std::vector<uint64_t>& values() const { return m_dims; }
    // Product of the extents; 0 for rank 0.
    uint64_t numPoints() const;
    bool operator==(const Dimensions& o) const { return m_dims == o.m_dims; }

private:
    std::vector<uint64_t> m_dims;
};

// The elements that dimensions read from a file describe; throws ReadError
// naming the property when their product overflows.
uint64_t checkedNumPoints(const Dimensions& d, const std::string& name);

// The dimensions of a sample that holds count elements: the stored ones,
// where the file has them, which must describe exactly those elements, or
// else a flat list of count. Where emptyNeedsRank (the HDF5 container's
// readers), stored dimensions without a rank are damage even over no
// elements. Throws ReadError naming the property.
void settleDimensions(
    Dimensions& dims, bool stored, uint64_t count, bool emptyNeedsRank, const std::string& name);

// Storage of big samples whose samples are gone, kept for the next ones:
// bytes at most, the rest is freed at once.
constexpr uint64_t kKeptSampleBytes = 128ull << 20;

// The stored 16-byte content key of a sample and the payload size it covers.
struct ArraySampleKey {
    uint64_t numBytes = 0;
    unsigned char digest[16] = {};
};

class ArraySample {
public:
    // Fixed-size values: count elements of dt, storage uninitialised.
    ArraySample(const DataType& dt, const Dimensions& dims, uint64_t numBytes);
    // Strings: one entry per element value.
    ArraySample(const DataType& dt, const Dimensions& dims, std::vector<std::string> strings);
    ArraySample(const DataType& dt, const Dimensions& dims, std::vector<std::wstring> strings);
    ~ArraySample();
    ArraySample(const ArraySample&) = delete;
    ArraySample& operator=(const ArraySample&) = delete;

    const DataType& getDataType() const { return m_dataType; }
    const Dimensions& getDimensions() const { return m_dims; }
    // Number of elements (each getDataType().getExtent() values).
    uint64_t size() const { return m_dims.numPoints(); }
    // The values; std::string / std::wstring entries for string PODs.
    const void* getData() const;
    void* writableData() { return m_data; }
    uint64_t numBytes() const { return m_numBytes; }

private:
    DataType m_dataType;
    Dimensions m_dims;
    void* m_data = nullptr;
    uint64_t m_numBytes = 0;
    // Bytes of the storage at m_data (at least m_numBytes).
    uint64_t m_capacity = 0;
    std::vector<std::string> m_strings;
    std::vector<std::wstring> m_wstrings;
};

using ArraySamplePtr = std::shared_ptr<ArraySample>;

} // namespace AbcA
} // namespace zabc
