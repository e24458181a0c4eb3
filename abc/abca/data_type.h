#pragma once
// Plain-old-data codes as stored in archives, and a property's data type
// (POD and number of POD values per element).
#include <cstddef>
#include <cstdint>

namespace zabc {
namespace AbcA {

enum PlainOldDataType {
    kBooleanPOD = 0,
    kUint8POD,
    kInt8POD,
    kUint16POD,
    kInt16POD,
    kUint32POD,
    kInt32POD,
    kUint64POD,
    kInt64POD,
    kFloat16POD,
    kFloat32POD,
    kFloat64POD,
    kStringPOD,
    kWstringPOD,
    kNumPlainOldDataTypes,
    kUnknownPOD = 127
};

// Bytes of one value; 0 for strings (variable size) and unknown codes.
size_t podNumBytes(PlainOldDataType pod);
// "bool_t", "uint8_t", ... "string", "wstring"; "UNKNOWN" otherwise.
const char* podName(PlainOldDataType pod);
// The code whose podName is name, kUnknownPOD when none.
PlainOldDataType podFromName(const char* name);

class DataType {
public:
    DataType() = default;
    DataType(PlainOldDataType pod, uint8_t extent = 1)
        : m_pod(pod)
        , m_extent(extent)
    { }
    PlainOldDataType getPod() const { return m_pod; }
    uint8_t getExtent() const { return m_extent; }
    // Bytes of one element (POD size x extent); 0 for strings.
    size_t getNumBytes() const { return podNumBytes(m_pod) * m_extent; }
    bool operator==(const DataType& o) const { return m_pod == o.m_pod && m_extent == o.m_extent; }
    bool operator!=(const DataType& o) const { return !(*this == o); }

private:
    PlainOldDataType m_pod = kUnknownPOD;
    uint8_t m_extent = 0;
};

} // namespace AbcA
} // namespace zabc
