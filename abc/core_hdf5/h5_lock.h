#pragma once
// libhdf5 is shared by every archive of the process and serialises its calls
// behind a global lock of its own; the readers here make every call, and
// keep every handle, under one lock of ours (H5Lock), so that their caches
// change under the same lock as the library's state. Taking it also keeps
// the library's error stack of the calling thread from printing: a damaged
// file is reported through our own errors, never on stderr.
#include <hdf5.h>

#include <mutex>
#include <utility>

namespace zabc {
namespace AbcCoreHDF5 {

class H5Lock {
public:
    H5Lock();
    ~H5Lock();
    H5Lock(const H5Lock&) = delete;
    H5Lock& operator=(const H5Lock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

// One identifier of the library (file, group, dataset, attribute, type,
// space, property list), given back when the handle goes.
class Hid {
public:
    Hid() = default;
    explicit Hid(hid_t id)
        : m_id(id)
    { }
    ~Hid() { reset(); }
    Hid(Hid&& o) noexcept
        : m_id(std::exchange(o.m_id, -1))
    { }
    Hid& operator=(Hid&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_id = std::exchange(o.m_id, -1);
        }
        return *this;
    }
    Hid(const Hid&) = delete;
    Hid& operator=(const Hid&) = delete;

    hid_t get() const { return m_id; }
    bool valid() const { return m_id >= 0; }
    void reset();

private:
    hid_t m_id = -1;
};

} // namespace AbcCoreHDF5
} // namespace zabc
