#include "abc/util/module_path.h"

#include <climits>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace zabc {

namespace {

// The path of the binary holding this code: a shared object by the name it
// was loaded under, the executable by the kernel's link (its name in argv
// may have been found on PATH or be no path at all).
std::string thisBinary()
{
    Dl_info info {};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&besideThisBinary), &info, reinterpret_cast<void**>(&map),
            RTLD_DL_LINKMAP) != 0 &&
        map && map->l_name && map->l_name[0] != '\0')
        return map->l_name;
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

} // namespace

std::string besideThisBinary(const std::string& fileName)
{
    const std::string self = thisBinary();
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos)
        return fileName;
    return self.substr(0, slash + 1) + fileName;
}

} // namespace zabc
