#pragma once
// Making memory about to be written ready in one call: on this platform each
// first write to a fresh page otherwise stops the program in a page fault,
// and on virtual machines that stop costs several times the page's own
// setting up. Writing a few hundred kilobytes of fresh array then costs
// about half as much when its pages are made present first.

#include <cstddef>

namespace zplat {

// Makes every page holding a byte of [begin, begin + bytes) present and
// writable, without changing what they hold. Ranges under a few pages are
// left alone; where the system cannot do it, nothing happens (the writes then
// fault as usual). Only for memory that is about to be written.
void prefaultForWrite(void* begin, size_t bytes);

}  // namespace zplat
