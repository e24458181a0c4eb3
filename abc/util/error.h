#pragma once
// The one error type of the archive reader. Every lower layer throws it on
// malformed or unreadable input; the interface classes (IArchive, IObject,
// properties, schemas) catch it and turn the failing call into an invalid
// object or an empty sample, so it never escapes the reader.
#include <stdexcept>
#include <string>

namespace zabc {

class ReadError : public std::runtime_error {
public:
    explicit ReadError(const std::string& what)
        : std::runtime_error(what)
    { }
};

[[noreturn]] inline void throwReadError(const std::string& what)
{
    throw ReadError(what);
}

} // namespace zabc
