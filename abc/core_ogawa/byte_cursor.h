#pragma once
// Bounds-checked sequential decoding of a header block held in memory.
#include "abc/ogawa/endian.h"
#include "abc/util/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zabc {
namespace AbcCoreOgawa {

// A block's bytes read into memory: on the stack when the block is small,
// as header blocks mostly are.
class BlockBytes {
public:
    explicit BlockBytes(uint64_t n)
        : m_size(static_cast<size_t>(n))
    {
        if (m_size > sizeof m_local)
            m_heap.reset(new unsigned char[m_size]);
    }
    BlockBytes(const BlockBytes&) = delete;
    BlockBytes& operator=(const BlockBytes&) = delete;
    unsigned char* data() { return m_heap ? m_heap.get() : m_local; }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    std::unique_ptr<unsigned char[]> m_heap;
    unsigned char m_local[2048];
};

class ByteCursor {
public:
    ByteCursor(const unsigned char* data, size_t size)
        : m_data(data)
        , m_size(size)
    { }

    size_t remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }

    uint8_t u8()
    {
        need(1);
        return m_data[m_pos++];
    }
    uint16_t u16()
    {
        need(2);
        uint16_t v = Ogawa::readLE16(m_data + m_pos);
        m_pos += 2;
        return v;
    }
    uint32_t u32()
    {
        need(4);
        uint32_t v = Ogawa::readLE32(m_data + m_pos);
        m_pos += 4;
        return v;
    }
    // An integer of the width given by a size hint (0: u8, 1: u16, 2: u32).
    uint32_t sized(uint32_t hint)
    {
        if (hint == 0)
            return u8();
        if (hint == 1)
            return u16();
        return u32();
    }
    std::string str(uint64_t n)
    {
        need(n);
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), static_cast<size_t>(n));
        m_pos += static_cast<size_t>(n);
        return s;
    }

private:
    void need(uint64_t n) const
    {
        if (n > m_size - m_pos)
            throwReadError("Header block ends in the middle of an entry");
    }
    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace AbcCoreOgawa
} // namespace zabc
