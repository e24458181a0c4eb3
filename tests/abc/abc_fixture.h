#pragma once
// Paths of the shared Alembic sample archives and reference dumps.
#include <string>
#include <sys/stat.h>

namespace abctest {

inline std::string fixture(const std::string& rel)
{
    return std::string(ZARN_FIXTURES_DIR) + "/alembic/" + rel;
}

inline bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace abctest
