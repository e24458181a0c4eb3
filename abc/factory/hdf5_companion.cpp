#include "abc/factory/hdf5_companion.h"

#include "abc/util/module_path.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace zabc {
namespace AbcCoreFactory {

namespace {

// Both trivially destructible: the plug-in module that holds them can be
// unloaded without leaving a destructor behind.
std::atomic<const AbcCoreHDF5::Companion*> g_companion {nullptr};
std::mutex g_loading;

std::string cannotLoad(const std::string& why)
{
    return std::string("HDF5 archives need ") + AbcCoreHDF5::kCompanionFile +
        ", which could not be loaded: " + why;
}

std::string lastDlError()
{
    const char* e = ::dlerror();
    return e ? e : "unknown error";
}

} // namespace

const AbcCoreHDF5::Companion* hdf5Companion(std::string& error)
{
    if (const AbcCoreHDF5::Companion* c = g_companion.load(std::memory_order_acquire))
        return c;
    std::lock_guard<std::mutex> lock(g_loading);
    if (const AbcCoreHDF5::Companion* c = g_companion.load(std::memory_order_acquire))
        return c;
    // Local symbols: the companion and libhdf5 bind nothing of ours and we
    // nothing of theirs but the one entry point. Never closed: the readers
    // it made run its code for as long as anyone holds them, and libhdf5
    // keeps per-thread state that only the process's end frees safely.
    void* lib = ::dlopen(besideThisBinary(AbcCoreHDF5::kCompanionFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        error = cannotLoad(lastDlError());
        return nullptr;
    }
    ::dlerror();
    const auto entry = reinterpret_cast<ZabcHdf5CompanionEntry>(::dlsym(lib, AbcCoreHDF5::kCompanionEntry));
    if (!entry) {
        error = cannotLoad(lastDlError());
        return nullptr;
    }
    const AbcCoreHDF5::Companion* c = entry();
    if (!c || c->version != AbcCoreHDF5::kCompanionVersion) {
        error = cannotLoad("it is of another version than this reader");
        return nullptr;
    }
    g_companion.store(c, std::memory_order_release);
    return c;
}

} // namespace AbcCoreFactory
} // namespace zabc
