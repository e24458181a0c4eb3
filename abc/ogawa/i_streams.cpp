#include "abc/ogawa/i_streams.h"

#include "abc/util/error.h"
#include "abc/util/interrupted.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace zabc {
namespace Ogawa {

namespace {

// A walk of the headers reads one region of the file nearly in order, so
// small windows serve it almost as well as big ones. They are made when
// first filled and start smaller still: a reader of a few headers pays for
// a few kilobytes, and the windows of a set grow as it keeps refilling them.
constexpr uint64_t kMinWindowSize = 1024;
constexpr uint64_t kMaxWindowSize = 8 * 1024;
// Refills of a set that carry on from one of its windows, between two
// doublings of its window size.
constexpr uint64_t kFillsPerGrowth = 16;
constexpr int kNumWindows = 8;
// Reads up to this size go through a window; larger ones go straight to
// their destination.
constexpr uint64_t kWindowedReadMax = 4096;

struct ReadWindow {
    uint64_t start = 0;
    uint64_t size = 0; // 0: holds nothing
    uint64_t capacity = 0;
    uint64_t lastUse = 0;
    std::unique_ptr<unsigned char[]> data;
};

} // namespace

// A walk jumps between an object's groups and the data blocks written just
// before them: a few windows serve it.
struct ReadWindowSet {
    ReadWindow windows[kNumWindows];
    uint64_t uses = 0;
    uint64_t fills = 0;
    // The stream slot the set goes back to.
    int home = 0;

    void forget()
    {
        for (ReadWindow& w : windows) {
            w.size = 0;
            w.lastUse = 0;
        }
        uses = 0;
        fills = 0;
    }
};

namespace {

// Window sets of closed streams, kept for the next ones: an archive is often
// opened afresh for every frame, and a new set would cost fresh pages on
// every open. The few kept are freed by a static destructor when the library
// is unloaded (which, unlike per-thread storage, does not keep it loaded).
class IdleWindowSets {
public:
    static constexpr size_t kMaxKept = 4;

    ~IdleWindowSets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (ReadWindowSet* set : m_sets)
            delete set;
        m_sets.clear();
        s_gone = true;
    }
    ReadWindowSet* take()
    {
        if (s_gone)
            return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_sets.empty())
            return nullptr;
        ReadWindowSet* set = m_sets.back();
        m_sets.pop_back();
        return set;
    }
    void give(ReadWindowSet* set)
    {
        if (!s_gone) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_sets.size() < kMaxKept) {
                set->forget();
                m_sets.push_back(set);
                return;
            }
        }
        delete set;
    }

private:
    // A stream closed by another static destructor after this one ran
    // frees its sets itself.
    static bool s_gone;
    std::mutex m_mutex;
    std::vector<ReadWindowSet*> m_sets;
};

bool IdleWindowSets::s_gone = false;
IdleWindowSets g_idleWindowSets;

} // namespace

IStreams::IStreams()
{
    for (std::atomic<WindowSet*>& slot : m_idleSets)
        slot.store(nullptr, std::memory_order_relaxed);
}

std::shared_ptr<IStreams> IStreams::openFile(const std::string& fileName, std::string& err)
{
    // Opened without waiting: a pipe with no writer would hold the open
    // until one came, and is no archive anyway.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
    // The descriptor may be handed on (to the HDF5 server): it reads as
    // any other.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

int IStreams::releaseDescriptor()
{
    const int fd = m_fd;
    m_fd = -1;
    m_size = 0;
    m_heldBytes.store(0, std::memory_order_relaxed);
    return fd;
}

uint64_t IStreams::heldBytes() const
{
    uint64_t held = m_heldBytes.load(std::memory_order_relaxed);
    if (held != UINT64_MAX)
        return held;
    held = m_size;
    if (m_fd >= 0) {
        // The data runs of the file, hole to hole; past a few thousand of
        // them the rest counts as data (a bound on the calls, not on what
        // is held).
        constexpr int kMaxRuns = 4096;
        uint64_t counted = 0;
        uint64_t at = 0;
        int runs = 0;
        bool known = true;
        while (at < m_size && runs < kMaxRuns) {
            const off_t data = ::lseek(m_fd, static_cast<off_t>(at), SEEK_DATA);
            if (data < 0) {
                known = errno == ENXIO; // no data past at; anything else: cannot tell
                at = m_size;
                break;
            }
            off_t hole = ::lseek(m_fd, data, SEEK_HOLE);
            if (hole <= data || static_cast<uint64_t>(hole) > m_size)
                hole = static_cast<off_t>(m_size);
            counted += static_cast<uint64_t>(hole - data);
            at = static_cast<uint64_t>(hole);
            ++runs;
        }
        if (known)
            held = counted + (at < m_size ? m_size - at : 0);
    }
    m_heldBytes.store(held, std::memory_order_relaxed);
    return held;
}

IStreams::~IStreams()
{
    for (std::atomic<WindowSet*>& slot : m_idleSets)
        if (WindowSet* set = slot.load(std::memory_order_relaxed))
            g_idleWindowSets.give(set);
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
    // sets than slots. Set k lives in slot k, which only its borrower fills.
    int made = m_setsMade.load(std::memory_order_relaxed);
    while (made < kWindowSets)
        if (m_setsMade.compare_exchange_weak(made, made + 1, std::memory_order_relaxed)) {
            WindowSet* set = g_idleWindowSets.take();
            if (!set)
                set = new (std::nothrow) WindowSet;
            if (!set)
                return nullptr; // slot k stays empty: reads go to the file
            set->home = made;
            return set;
        }
    return nullptr;
}

void IStreams::returnWindowSet(WindowSet* set) const
{
    m_idleSets[set->home].store(set, std::memory_order_release);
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
    } giveBack {this, set};
    readThroughSet(*set, offset, dst, n);
    return true;
}

void IStreams::readThroughSet(WindowSet& ws, uint64_t offset, void* dst, uint64_t n) const
{
    ++ws.uses;
    for (ReadWindow& w : ws.windows)
        if (w.size != 0 && offset >= w.start && offset + n <= w.start + w.size) {
            w.lastUse = ws.uses;
            std::memcpy(dst, w.data.get() + (offset - w.start), static_cast<size_t>(n));
            return;
        }
    uint64_t size = kMinWindowSize;
    for (uint64_t k = ws.fills / kFillsPerGrowth; k > 0 && size < kMaxWindowSize; --k)
        size *= 2;
    if (n > size) {
        preadExact(offset, dst, n);
        return;
    }
    // A read often comes back to a few places (a constant sample shared by
    // many objects, the headers, the samples being read): the window used
    // longest ago makes room.
    ReadWindow* oldest = &ws.windows[0];
    for (ReadWindow& w : ws.windows)
        if (w.lastUse < oldest->lastUse)
            oldest = &w;
    ReadWindow& w = *oldest;
    w.lastUse = ws.uses;
    // Aligned windows keep backward and forward neighbours together; a read
    // across a window boundary starts its own window.
    uint64_t start = offset & ~(size - 1);
    if (offset + n > start + size)
        start = offset;
    // Only a window that carries on from another one (a walk through the
    // headers) counts towards growing them; reads scattered over the file
    // (the small blocks around big samples) leave them small.
    for (const ReadWindow& other : ws.windows)
        if (other.size != 0 && start > other.start && start <= other.start + other.size) {
            ++ws.fills;
            break;
        }
    const uint64_t want = std::min<uint64_t>(size, m_size - start);
    if (w.capacity < size) {
        w.size = 0;
        w.data.reset(new (std::nothrow) unsigned char[size]);
        w.capacity = w.data ? size : 0;
        if (!w.data) {
            preadExact(offset, dst, n);
            return;
        }
    }
    // Holds nothing until the read succeeds.
    w.size = 0;
    w.start = start;
    w.size = preadSome(start, w.data.get(), want);
    if (offset + n > w.start + w.size)
        throwReadError("Ogawa IStreams::read failed: file truncated");
    std::memcpy(dst, w.data.get() + (offset - w.start), static_cast<size_t>(n));
}

uint64_t IStreams::preadSome(uint64_t offset, void* dst, uint64_t n) const
{
    unsigned char* out = static_cast<unsigned char*>(dst);
    uint64_t done = 0;
    while (done < n) {
        // pread moves no shared position; a short read means the file shrank.
        const size_t chunk = static_cast<size_t>(n - done > (1u << 30) ? (1u << 30) : n - done);
        const ssize_t got = retryInterrupted(
            [&] { return ::pread(m_fd, out + done, chunk, static_cast<off_t>(offset + done)); });
        if (got < 0)
            throwReadError("Ogawa IStreams::read failed: " + std::string(std::strerror(errno)));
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
