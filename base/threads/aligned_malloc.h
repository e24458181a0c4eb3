#pragma once
// Cache-line friendly blocks: the returned address is a multiple of 128, so
// two blocks never share a cache line (nor an adjacent-line prefetch pair).

#include <cstddef>

// Allocates size + 256 bytes and returns an address that is a multiple of 128
// and lies 8 to 135 bytes after the start of the allocation; the start is
// kept in the 8 bytes before the returned address. Null when out of memory.
void* alignedMalloc(size_t size);

// Frees a block of alignedMalloc; nothing for null.
void alignedFree(void* pointer);
