#include "abc/abca/array_sample.h"

#include <mutex>
#include <new>
#include <vector>

namespace zabc {
namespace AbcA {

namespace {

constexpr std::align_val_t kSampleAlignment {16};

// Readers of big meshes read sample after sample of the same sizes. Fresh
// storage for each would cost its pages anew every time (the C library
// gives big blocks back to the system when they are freed), so the storage
// of a freed big sample is kept for the next sample of about its size.
// What is kept never adds to the peak: storage that cannot serve a request
// is freed before fresh storage is taken.
class KeptStorage {
public:
    // Smaller storage is cheap to get afresh.
    static constexpr uint64_t kMinBytes = 64 * 1024;
    static constexpr size_t kMaxBlocks = 32;

    ~KeptStorage()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Block& b : m_blocks)
            ::operator delete(b.data, kSampleAlignment);
        m_blocks.clear();
        s_gone = true;
    }

    // Storage of at least n bytes (its size in capacity).
    void* take(uint64_t n, uint64_t& capacity)
    {
        capacity = n;
        if (n < kMinBytes || s_gone)
            return ::operator new(static_cast<size_t>(n), kSampleAlignment);
        std::vector<Block> unfit;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The smallest block that holds n bytes without wasting more
            // than an eighth of them.
            size_t best = m_blocks.size();
            for (size_t i = 0; i < m_blocks.size(); ++i)
                if (m_blocks[i].size >= n && m_blocks[i].size - n <= n / 8 &&
                    (best == m_blocks.size() || m_blocks[i].size < m_blocks[best].size))
                    best = i;
            if (best < m_blocks.size()) {
                const Block b = m_blocks[best];
                m_blocks[best] = m_blocks.back();
                m_blocks.pop_back();
                m_bytes -= b.size;
                capacity = b.size;
                return b.data;
            }
            unfit.swap(m_blocks);
            m_bytes = 0;
        }
        for (const Block& b : unfit)
            ::operator delete(b.data, kSampleAlignment);
        return ::operator new(static_cast<size_t>(n), kSampleAlignment);
    }

    void give(void* data, uint64_t capacity)
    {
        if (capacity >= kMinBytes && capacity <= kKeptSampleBytes && !s_gone) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_blocks.size() < kMaxBlocks && m_bytes + capacity <= kKeptSampleBytes) {
                m_blocks.push_back(Block {data, capacity});
                m_bytes += capacity;
                return;
            }
        }
        ::operator delete(data, kSampleAlignment);
    }

private:
    struct Block {
        void* data;
        uint64_t size;
    };
    // Samples freed by other static destructors after this one ran free
    // their storage themselves.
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
