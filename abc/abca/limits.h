#pragma once
// Limits every container's readers share, so that an archive is refused at
// the same depth whichever container stores it.
#include <cstddef>

namespace zabc {
namespace AbcA {

// Deepest nesting of groups a reader follows, and of objects along an
// instanced path; deeper trees are treated as damaged (they are also how
// reference cycles show).
constexpr size_t kMaxGroupDepth = 256;

} // namespace AbcA
} // namespace zabc
