#pragma once
// Fresh memory about to be written, made ready in one call (see
// platform/memory.h): for the big arrays a parse fills item by item.

#include <cstddef>

namespace ZUtils {

// Makes the pages inside [begin, begin + bytes) present without changing
// what they hold; small ranges, and systems that cannot, are left alone.
void prefaultForWrite(void* begin, size_t bytes);

}  // namespace ZUtils
