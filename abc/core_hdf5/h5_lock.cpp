#include "abc/core_hdf5/h5_lock.h"

namespace zabc {
namespace AbcCoreHDF5 {

namespace {
std::recursive_mutex& libraryMutex()
{
    static std::recursive_mutex m;
    return m;
}
// How deep the holder of the lock has taken it (changed under the lock).
int g_depth = 0;
} // namespace

H5Lock::H5Lock()
    : m_lock(libraryMutex())
{
    // The automatic printing of errors is a setting of each thread's error
    // stack: set it on every thread that comes here, once per entry.
    if (g_depth++ == 0)
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

H5Lock::~H5Lock()
{
    --g_depth;
}

void Hid::reset()
{
    if (m_id < 0)
        return;
    H5Lock lock;
    H5Idec_ref(m_id);
    m_id = -1;
}

} // namespace AbcCoreHDF5
} // namespace zabc
