#pragma once
// Limits every container's readers share, so that an archive is refused at
// the same depth whichever container stores it.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "abc/util/error.h"

namespace zabc {
namespace AbcA {

// Deepest nesting of groups a reader follows, and of objects along an
// instanced path; deeper trees are treated as damaged (they are also how
// reference cycles show).
constexpr size_t kMaxGroupDepth = 256;

// The path of groups from the top down to a group (each by the key its
// container finds it by), extended by the key of a child about to be read;
// throws when that passes kMaxGroupDepth, or, where checkRepeat is set, when
// the child is one of its own ancestors.
template <class Key>
std::vector<Key> extendGroupPath(const std::vector<Key>& parent, Key child, bool checkRepeat = true)
{
    if (parent.size() >= kMaxGroupDepth)
        throwReadError("Group nesting deeper than " + std::to_string(kMaxGroupDepth) + " groups");
    if (checkRepeat && std::find(parent.begin(), parent.end(), child) != parent.end())
        throwReadError("Group refers back to one of its ancestors");
    std::vector<Key> path;
    path.reserve(parent.size() + 1);
    path = parent;
    path.push_back(child);
    return path;
}

} // namespace AbcA
} // namespace zabc
