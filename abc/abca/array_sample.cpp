#include "abc/abca/array_sample.h"

#include "abc/util/error.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZABC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZABC_ASAN 1
#endif
#endif
#ifdef ZABC_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zabc {
namespace AbcA {

namespace {

constexpr std::align_val_t kSampleAlignment {16};

// Big storage is mapped memory of our own, which the sanitizer does not
// watch: what a sample does not own (its slack, kept storage) is marked
// unreadable for it here.
void markUnusable(void* p, uint64_t n)
{
#ifdef ZABC_ASAN
    ASAN_POISON_MEMORY_REGION(p, static_cast<size_t>(n));
#else
    (void)p;
    (void)n;
#endif
}

void markUsable(void* p, uint64_t n)
{
#ifdef ZABC_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, static_cast<size_t>(n));
#else
    (void)p;
    (void)n;
#endif
}

uint64_t pageBytes()
{
    static const uint64_t bytes = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<uint64_t>(p) : uint64_t(4096);
    }();
    return bytes;
}

void* mapFresh(uint64_t n)
{
    void* p =
        ::mmap(nullptr, static_cast<size_t>(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void unmap(void* p, uint64_t n)
{
    markUsable(p, n);
    ::munmap(p, static_cast<size_t>(n));
}

// Readers of big meshes read sample after sample, of the same sizes or of
// a few sizes in turn. Fresh memory costs a page fault for every page it
// touches (the reader's copy into it touches them all), and the C library
// gives big blocks back to the system when they are freed, so every sample
// would pay its pages anew. The pages of a freed big sample are kept
// instead, and serve the next samples: whole, when a kept block is about the
// size asked for; cut off the front of a bigger block; or, when every kept
// block is smaller, moved together (mremap moves the pages, not the bytes)
// into the new storage, whose rest alone is fresh. What is kept never adds
// to the peak: it only ever holds pages a freed sample had.
class KeptStorage {
public:
    // Smaller storage is cheap to get afresh, from the C library.
    static constexpr uint64_t kMinBytes = 64 * 1024;
    static constexpr size_t kMaxBlocks = 32;

    ~KeptStorage()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Block& b : m_blocks)
            unmap(b.data, b.size);
        m_blocks.clear();
        m_bytes = 0;
        s_gone = true;
    }

    // Storage of at least n bytes (its size in capacity).
    void* take(uint64_t n, uint64_t& capacity)
    {
        if (n < kMinBytes) {
            capacity = n;
            return ::operator new(static_cast<size_t>(n), kSampleAlignment);
        }
        const uint64_t page = pageBytes();
        if (n > SIZE_MAX - page)
            throw std::bad_alloc();
        const uint64_t want = (n + page - 1) & ~(page - 1);
        capacity = want;
        void* data = takeKept(n, want, capacity);
        markUsable(data, n);
        markUnusable(static_cast<unsigned char*>(data) + n, capacity - n);
        return data;
    }

    void give(void* data, uint64_t capacity)
    {
        if (capacity < kMinBytes) {
            ::operator delete(data, kSampleAlignment);
            return;
        }
        keep(Block {static_cast<unsigned char*>(data), capacity});
    }

private:
    struct Block {
        unsigned char* data;
        uint64_t size;
    };

    // Kept storage for want bytes (n of them asked for), else fresh pages.
    void* takeKept(uint64_t n, uint64_t want, uint64_t& capacity)
    {
        if (s_gone)
            return mapFresh(want);
        std::vector<Block> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_blocks.empty())
                return mapFresh(want);
            // A block that holds the sample without wasting more than an
            // eighth of it serves it whole; else the smallest bigger block
            // gives its front.
            size_t best = m_blocks.size();
            for (size_t i = 0; i < m_blocks.size(); ++i)
                if (m_blocks[i].size >= want &&
                    (best == m_blocks.size() || m_blocks[i].size < m_blocks[best].size))
                    best = i;
            if (best < m_blocks.size()) {
                Block& b = m_blocks[best];
                unsigned char* data = b.data;
                if (b.size - want <= n / 8) {
                    capacity = b.size;
                    b = m_blocks.back();
                    m_blocks.pop_back();
                } else {
                    b.data += want;
                    b.size -= want;
                }
                m_bytes -= capacity;
                return data;
            }
            // Every kept block is smaller: the biggest first, until they
            // cover the storage asked for.
            std::sort(m_blocks.begin(), m_blocks.end(),
                [](const Block& a, const Block& b) { return a.size > b.size; });
            uint64_t covered = 0;
            size_t k = 0;
            while (k < m_blocks.size() && covered < want)
                covered += m_blocks[k++].size;
            taken.assign(m_blocks.begin(), m_blocks.begin() + static_cast<std::ptrdiff_t>(k));
            m_blocks.erase(m_blocks.begin(), m_blocks.begin() + static_cast<std::ptrdiff_t>(k));
            for (const Block& b : taken)
                m_bytes -= b.size;
        }
        unsigned char* data = nullptr;
        try {
            data = static_cast<unsigned char*>(mapFresh(want));
        } catch (...) {
            for (const Block& b : taken)
                keep(b);
            throw;
        }
        // Moving pages over the untouched fresh ones unmaps those. A move
        // the system refuses leaves that part fresh.
        uint64_t filled = 0;
        for (const Block& b : taken) {
            const uint64_t part = std::min(b.size, want - filled);
            markUsable(b.data, part);
            if (part > 0 &&
                ::mremap(b.data, static_cast<size_t>(part), static_cast<size_t>(part),
                    MREMAP_MAYMOVE | MREMAP_FIXED, data + filled) != MAP_FAILED) {
                filled += part;
                if (part < b.size)
                    keep(Block {b.data + part, b.size - part});
            } else {
                unmap(b.data, b.size);
            }
        }
        return data;
    }

    void keep(Block b)
    {
        markUnusable(b.data, b.size);
        if (b.size <= kKeptSampleBytes && !s_gone) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bytes + b.size <= kKeptSampleBytes) {
                // A block cut from the front of another joins what is left
                // of it when its sample goes, so that the sizes a reader
                // asks for in turn find whole blocks again: pages moved
                // together cost, on some virtual machines, a third of
                // fresh ones the first time they are written.
                m_bytes += b.size;
                for (size_t i = 0; i < m_blocks.size();) {
                    Block& k = m_blocks[i];
                    if (k.data + k.size == b.data || b.data + b.size == k.data) {
                        b = {std::min(k.data, b.data), k.size + b.size};
                        k = m_blocks.back();
                        m_blocks.pop_back();
                        i = 0;
                    } else {
                        ++i;
                    }
                }
                if (m_blocks.size() < kMaxBlocks) {
                    m_blocks.push_back(b);
                    return;
                }
                m_bytes -= b.size;
            }
        }
        unmap(b.data, b.size);
    }

    // Samples freed by other static destructors after this one ran give
    // their storage back to the system themselves.
    static bool s_gone;
    std::mutex m_mutex;
    std::vector<Block> m_blocks;
    uint64_t m_bytes = 0;
};

bool KeptStorage::s_gone = false;
KeptStorage g_keptStorage;

} // namespace

uint64_t Dimensions::numPoints() const
{
    if (m_dims.empty())
        return 0;
    uint64_t n = 1;
    for (uint64_t d : m_dims)
        n *= d;
    return n;
}

uint64_t checkedNumPoints(const Dimensions& d, const std::string& name)
{
    if (d.rank() == 0)
        return 0;
    uint64_t n = 1;
    for (uint64_t v : d.values())
        if (__builtin_mul_overflow(n, v, &n))
            throwReadError("Dimensions of " + name + " overflow");
    return n;
}

void settleDimensions(
    Dimensions& dims, bool stored, uint64_t count, bool emptyNeedsRank, const std::string& name)
{
    if (!stored)
        dims = Dimensions(count);
    else if (checkedNumPoints(dims, name) != count || (emptyNeedsRank && count == 0 && dims.rank() == 0))
        throwReadError("Dimensions of " + name + " disagree with its data");
}

ArraySample::ArraySample(const DataType& dt, const Dimensions& dims, uint64_t numBytes)
    : m_dataType(dt)
    , m_dims(dims)
    , m_numBytes(numBytes)
{
    if (numBytes > 0)
        m_data = g_keptStorage.take(numBytes, m_capacity);
}

ArraySample::ArraySample(const DataType& dt, const Dimensions& dims, std::vector<std::string> strings)
    : m_dataType(dt)
    , m_dims(dims)
    , m_strings(std::move(strings))
{ }

ArraySample::ArraySample(const DataType& dt, const Dimensions& dims, std::vector<std::wstring> strings)
    : m_dataType(dt)
    , m_dims(dims)
    , m_wstrings(std::move(strings))
{ }

ArraySample::~ArraySample()
{
    if (m_data)
        g_keptStorage.give(m_data, m_capacity);
}

const void* ArraySample::getData() const
{
    if (m_dataType.getPod() == kStringPOD)
        return m_strings.data();
    if (m_dataType.getPod() == kWstringPOD)
        return m_wstrings.data();
    return m_data;
}

} // namespace AbcA
} // namespace zabc
