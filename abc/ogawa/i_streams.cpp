#include "abc/ogawa/i_streams.h"

#include "abc/core/error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace zabc {
namespace Ogawa {

namespace {

constexpr uint64_t kWindowSize = 32 * 1024;
constexpr int kNumWindows = 4;
// Reads up to this size go through a window; larger ones go straight to
// their destination.
constexpr uint64_t kWindowedReadMax = 4096;

struct ReadWindow {
    uint64_t start = 0;
    uint64_t size = 0; // 0: holds nothing
    unsigned char data[kWindowSize];
};

} // namespace

// A few windows for one reader at a time: a walk jumps between an object's
// groups and the data blocks written just before them.
struct IStreams::WindowSet {
    ReadWindow windows[kNumWindows];
    int next = 0;
};

IStreams::IStreams()
{
    for (std::atomic<WindowSet*>& slot : m_idleSets)
        slot.store(nullptr, std::memory_order_relaxed);
}

std::shared_ptr<IStreams> IStreams::openFile(const std::string& fileName, std::string& err)
{
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = "Could not open file: " + fileName + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = "Not a regular file: " + fileName;
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<IStreams> s(new IStreams());
    s->m_fd = fd;
    s->m_size = static_cast<uint64_t>(st.st_size);
    s->m_fileName = fileName;
    return s;
}

std::shared_ptr<IStreams> IStreams::fromBuffer(const void* data, size_t size)
{
    std::shared_ptr<IStreams> s(new IStreams());
    const unsigned char* p = static_cast<const unsigned char*>(data);
    s->m_buffer.assign(p, p + size);
    s->m_size = size;
    s->m_fileName = "<memory>";
    return s;
}

IStreams::~IStreams()
{
    for (std::atomic<WindowSet*>& slot : m_idleSets)
        delete slot.load(std::memory_order_relaxed);
    if (m_fd >= 0)
        ::close(m_fd);
}

void IStreams::read(uint64_t offset, void* dst, uint64_t n) const
{
    if (!inRange(offset, n))
        throwReadError("Ogawa IStreams::read failed: range past the end of the file");
    if (n == 0)
        return;
    if (m_fd < 0) {
        std::memcpy(dst, m_buffer.data() + offset, static_cast<size_t>(n));
        return;
    }
    if (n <= kWindowedReadMax && readThroughWindow(offset, dst, n))
        return;
    preadExact(offset, dst, n);
}

IStreams::WindowSet* IStreams::borrowWindowSet() const
{
    for (std::atomic<WindowSet*>& slot : m_idleSets)
        if (slot.load(std::memory_order_relaxed))
            if (WindowSet* set = slot.exchange(nullptr, std::memory_order_acquire))
                return set;
    // Every set made so far is in use: make another while there are fewer
    // sets than slots, so each one always finds a slot to go back to.
    int made = m_setsMade.load(std::memory_order_relaxed);
    while (made < kWindowSets)
        if (m_setsMade.compare_exchange_weak(made, made + 1, std::memory_order_relaxed)) {
            WindowSet* set = new (std::nothrow) WindowSet;
            if (!set)
                m_setsMade.fetch_sub(1, std::memory_order_relaxed);
            return set;
        }
    return nullptr;
}

void IStreams::returnWindowSet(WindowSet* set) const
{
    for (std::atomic<WindowSet*>& slot : m_idleSets) {
        WindowSet* empty = nullptr;
        if (slot.compare_exchange_strong(empty, set, std::memory_order_release, std::memory_order_relaxed))
            return;
    }
    // There are never more sets than slots, but other readers may have
    // emptied and refilled slots behind this scan: drop the set, and let a
    // later reader make another.
    delete set;
    m_setsMade.fetch_sub(1, std::memory_order_relaxed);
}

bool IStreams::readThroughWindow(uint64_t offset, void* dst, uint64_t n) const
{
    WindowSet* set = borrowWindowSet();
    if (!set)
        return false;
    struct Return {
        const IStreams* stream;
        WindowSet* set;
        ~Return() { stream->returnWindowSet(set); }
    } giveBack{this, set};
    readThroughSet(*set, offset, dst, n);
    return true;
}

void IStreams::readThroughSet(WindowSet& ws, uint64_t offset, void* dst, uint64_t n) const
{
    for (ReadWindow& w : ws.windows)
        if (w.size != 0 && offset >= w.start && offset + n <= w.start + w.size) {
            std::memcpy(dst, w.data + (offset - w.start), static_cast<size_t>(n));
            return;
        }
    ReadWindow& w = ws.windows[ws.next];
    ws.next = (ws.next + 1) % kNumWindows;
    // Aligned windows keep backward and forward neighbours together; a read
    // across a window boundary starts its own window.
    uint64_t start = offset & ~(kWindowSize - 1);
    if (offset + n > start + kWindowSize)
        start = offset;
    const uint64_t want = std::min<uint64_t>(kWindowSize, m_size - start);
    // Holds nothing until the read succeeds.
    w.size = 0;
    w.start = start;
    w.size = preadSome(start, w.data, want);
    if (offset + n > w.start + w.size)
        throwReadError("Ogawa IStreams::read failed: file truncated");
    std::memcpy(dst, w.data + (offset - w.start), static_cast<size_t>(n));
}

uint64_t IStreams::preadSome(uint64_t offset, void* dst, uint64_t n) const
{
    unsigned char* out = static_cast<unsigned char*>(dst);
    uint64_t done = 0;
    while (done < n) {
        // pread moves no shared position; a short read means the file shrank.
        const size_t chunk = static_cast<size_t>(n - done > (1u << 30) ? (1u << 30) : n - done);
        ssize_t got = ::pread(m_fd, out + done, chunk, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwReadError("Ogawa IStreams::read failed: " + std::string(std::strerror(errno)));
        }
        if (got == 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

void IStreams::preadExact(uint64_t offset, void* dst, uint64_t n) const
{
    if (preadSome(offset, dst, n) != n)
        throwReadError("Ogawa IStreams::read failed: file truncated");
}

} // namespace Ogawa
} // namespace zabc
