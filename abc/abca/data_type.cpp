/*
 * Maps each PlainOldDataType code to its byte size and printable name through two tables indexed
 * by the enum value, and maps a name back to its code by a linear search of the name table.
 */
#include "abc/abca/data_type.h"

#include <cstring>

namespace zabc {
namespace AbcA {

namespace {
const char* const kPodNames[kNumPlainOldDataTypes] = {"bool_t", "uint8_t", "int8_t", "uint16_t", "int16_t",
    "uint32_t", "int32_t", "uint64_t", "int64_t", "float16_t", "float32_t", "float64_t", "string", "wstring"};
const size_t kPodSizes[kNumPlainOldDataTypes] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 2, 4, 8, 0, 0};
} // namespace

size_t podNumBytes(PlainOldDataType pod)
{
    // Any code outside 0..kNumPlainOldDataTypes-1, kUnknownPOD (127) among them, gives 0 instead
    // of indexing past the table.
    return (pod >= 0 && pod < kNumPlainOldDataTypes) ? kPodSizes[pod] : 0;
}

const char* podName(PlainOldDataType pod)
{
    return (pod >= 0 && pod < kNumPlainOldDataTypes) ? kPodNames[pod] : "UNKNOWN";
}

PlainOldDataType podFromName(const char* name)
{
    for (int i = 0; i < kNumPlainOldDataTypes; ++i)
        if (std::strcmp(kPodNames[i], name) == 0)
            return static_cast<PlainOldDataType>(i);
    return kUnknownPOD;
}

} // namespace AbcA
} // namespace zabc
