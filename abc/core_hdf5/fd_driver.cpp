#include "abc/core_hdf5/fd_driver.h"

#include "abc/util/interrupted.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The driver class is laid out differently by each series of libhdf5: 1.10
// and 1.12 have no number for it; 1.14 numbers it (H5FD_CLASS_VERSION, 1),
// adds the driver's value, vector and selection reads, delete and ctl, and
// refuses a class whose number is not its own (a class left at 0 could not
// be registered, so no HDF5 archive would open). The class below is filled
// for those series only; the 1.13 development releases changed the layout
// from one release to the next, and a later series may again.
#if H5_VERS_MAJOR == 1 && (H5_VERS_MINOR == 10 || H5_VERS_MINOR == 12)
#define ZABC_DRIVER_CLASS_LAYOUT 0
#elif H5_VERS_MAJOR == 1 && H5_VERS_MINOR == 14
#include <H5FDdevelop.h>
#define ZABC_DRIVER_CLASS_LAYOUT 1
static_assert(H5FD_CLASS_VERSION == 1, "the descriptor driver fills version 1 of libhdf5's driver class");
#else
#error                                                                                                       \
    "abc/core_hdf5/fd_driver.cpp fills libhdf5's file driver class as 1.10, 1.12 and 1.14 lay it out, not this version's"
#endif

namespace zabc {
namespace AbcCoreHDF5 {

namespace {

// Largest address the file's offsets can reach.
constexpr haddr_t kMaxAddress = (haddr_t(1) << 63) - 1;

// One open file: the library's part first, as every driver's.
struct DescriptorFile {
    H5FD_t pub;
    int fd;
    haddr_t eoa;
    haddr_t eof;
};

DescriptorFile* self(H5FD_t* f)
{
    return reinterpret_cast<DescriptorFile*>(f);
}
const DescriptorFile* self(const H5FD_t* f)
{
    return reinterpret_cast<const DescriptorFile*>(f);
}

// The driver's setting in a file access list: the descriptor to read.
void* copyDescriptor(const void* info)
{
    void* copy = std::malloc(sizeof(int));
    if (copy)
        std::memcpy(copy, info, sizeof(int));
    return copy;
}

void* getDescriptor(H5FD_t* f)
{
    return copyDescriptor(&self(f)->fd);
}

herr_t freeDescriptor(void* info)
{
    std::free(info);
    return 0;
}

H5FD_t* openFile(const char*, unsigned flags, hid_t fapl, haddr_t maxaddr)
{
    if ((flags & (H5F_ACC_RDWR | H5F_ACC_TRUNC | H5F_ACC_CREAT)) != 0 || maxaddr == 0)
        return nullptr;
    const auto* given = static_cast<const int*>(H5Pget_driver_info(fapl));
    struct stat st;
    if (!given || ::fstat(*given, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    // A descriptor of its own: whoever gave it may close theirs while the
    // library still holds the file.
    const int fd = ::fcntl(*given, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    auto* f = static_cast<DescriptorFile*>(std::calloc(1, sizeof(DescriptorFile)));
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    f->fd = fd;
    f->eof = static_cast<haddr_t>(st.st_size);
    return &f->pub;
}

herr_t closeFile(H5FD_t* file)
{
    DescriptorFile* f = self(file);
    const int r = ::close(f->fd);
    std::free(f);
    return r == 0 ? 0 : -1;
}

// What the library may do with the file: as with its own POSIX driver,
// minus a handle it may look up by name (which is what made it follow the
// name to the file's current path).
herr_t query(const H5FD_t*, unsigned long* flags)
{
    if (flags)
        *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
            H5FD_FEAT_AGGREGATE_SMALLDATA;
    return 0;
}

haddr_t getEoa(const H5FD_t* f, H5FD_mem_t)
{
    return self(f)->eoa;
}

herr_t setEoa(H5FD_t* f, H5FD_mem_t, haddr_t addr)
{
    self(f)->eoa = addr;
    return 0;
}

haddr_t getEof(const H5FD_t* f, H5FD_mem_t)
{
    return self(f)->eof;
}

herr_t getHandle(H5FD_t* f, hid_t, void** handle)
{
    if (!handle)
        return -1;
    *handle = &self(f)->fd;
    return 0;
}

// Bytes past the end of the file read as zeros, as the library's own
// drivers give them.
herr_t readAt(H5FD_t* file, H5FD_mem_t, hid_t, haddr_t addr, size_t size, void* buffer)
{
    if (addr == HADDR_UNDEF || addr > kMaxAddress || size > kMaxAddress - addr)
        return -1;
    auto* p = static_cast<unsigned char*>(buffer);
    auto offset = static_cast<off_t>(addr);
    while (size > 0) {
        const ssize_t n = retryInterrupted([&] { return ::pread(self(file)->fd, p, size, offset); });
        if (n < 0)
            return -1;
        if (n == 0) {
            std::memset(p, 0, size);
            break;
        }
        p += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

herr_t writeAt(H5FD_t*, H5FD_mem_t, hid_t, haddr_t, size_t, const void*)
{
    return -1;
}

herr_t nothingToDo(H5FD_t*, hid_t, hbool_t)
{
    return 0;
}

herr_t noLock(H5FD_t*, hbool_t)
{
    return 0;
}

herr_t noUnlock(H5FD_t*)
{
    return 0;
}

H5FD_class_t driverClass()
{
    H5FD_class_t c;
    std::memset(&c, 0, sizeof c);
#if ZABC_DRIVER_CLASS_LAYOUT >= 1
    c.version = H5FD_CLASS_VERSION;
    // A value of the range the library leaves to drivers of its users'
    // own (256 to 511); the library never looks a file's driver up by it.
    c.value = 300;
    // No vector or selection reads: the library makes them single reads.
#endif
    c.name = "zabc_descriptor";
    c.maxaddr = kMaxAddress;
    c.fc_degree = H5F_CLOSE_WEAK;
    c.fapl_size = sizeof(int);
    c.fapl_get = getDescriptor;
    c.fapl_copy = copyDescriptor;
    c.fapl_free = freeDescriptor;
    c.open = openFile;
    c.close = closeFile;
    // No cmp: two opens are never taken for one file, so that an archive
    // changed in place and opened again is read anew, not through what the
    // library holds of its earlier open.
    c.query = query;
    c.get_eoa = getEoa;
    c.set_eoa = setEoa;
    c.get_eof = getEof;
    c.get_handle = getHandle;
    c.read = readAt;
    c.write = writeAt;
    c.flush = nothingToDo;
    c.truncate = nothingToDo;
    c.lock = noLock;
    c.unlock = noUnlock;
    const H5FD_mem_t map[H5FD_MEM_NTYPES] = H5FD_FLMAP_DICHOTOMY;
    std::memcpy(c.fl_map, map, sizeof map);
    return c;
}

std::string versionText(unsigned major, unsigned minor, unsigned release)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release);
}

} // namespace

int driverClassLayout(unsigned major, unsigned minor, unsigned)
{
    if (major == 1 && (minor == 10 || minor == 12))
        return 0;
    if (major == 1 && minor == 14)
        return 1;
    return -1;
}

std::string descriptorDriverProblem()
{
    // The library the server runs with may not be the one it was built
    // against (a shared one replaced since): its class layout must be the
    // one filled here, or the class would be read wrong.
    unsigned major = 0, minor = 0, release = 0;
    if (H5get_libversion(&major, &minor, &release) < 0)
        return "libhdf5 does not say its version";
    if (driverClassLayout(major, minor, release) != ZABC_DRIVER_CLASS_LAYOUT)
        return "libhdf5 " + versionText(major, minor, release) +
            " lays out its file driver class otherwise than the one the reader was built with, " +
            versionText(H5_VERS_MAJOR, H5_VERS_MINOR, H5_VERS_RELEASE);
    return std::string();
}

bool useDescriptorDriver(hid_t fapl, int fd)
{
    // Registered once for the process, under H5Lock; the library keeps a
    // copy of the class.
    static const H5FD_class_t cls = driverClass();
    static const bool fits = descriptorDriverProblem().empty();
    static hid_t driver = -1;
    if (fits && driver < 0)
        driver = H5FDregister(&cls);
    return driver >= 0 && fd >= 0 && H5Pset_driver(fapl, driver, &fd) >= 0;
}

} // namespace AbcCoreHDF5
} // namespace zabc
