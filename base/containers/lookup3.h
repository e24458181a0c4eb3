#pragma once
// The published lookup3 hash (hashlittle) and the key hashes of the hash
// maps built on it. Results do not depend on the alignment of the key bytes.

#include <cstddef>
#include <cstdint>

namespace lookup3 {

// hashlittle over length bytes with the given initial value; a zero-length
// key gives 0xdeadbeef + initval.
uint32_t hashlittle(const void* key, size_t length, uint32_t initval);

}  // namespace lookup3

// hashlittle over the int's four bytes in little-endian order, initial value 0.
uint32_t hashInt(int key);
// hashlittle over strlen bytes, initial value 0; 0 for a null pointer.
uint32_t hashCString(const char* key);
// hashlittle over length bytes, initial value 0.
uint32_t hashString(const char* key, size_t length);
