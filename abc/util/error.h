#pragma once
// The one error type of the archive reader. Every lower layer throws it on
// malformed or unreadable input; the interface classes (IArchive, IObject,
// properties, schemas) catch it and turn the failing call into an invalid
// object or an empty sample, so it never escapes the reader. Its text
// names what the file named, and is shown (shownText) as it is made, so
// that every layer that passes it on hands a user nothing but printable
// characters.
#include "text/shown_text.h"

#include <stdexcept>
#include <string>

namespace zabc {

// The reader shows its texts by the tree's one rule.
using ztext::shownText;

class ReadError : public std::runtime_error {
public:
    explicit ReadError(const std::string& what)
        : std::runtime_error(shownText(what))
    { }
};

[[noreturn]] inline void throwReadError(const std::string& what)
{
    throw ReadError(what);
}

} // namespace zabc
