#pragma once
// Little-endian field decoding from byte buffers (archives are little-endian
// whatever the host; memcpy keeps unaligned reads defined).
#include <cstdint>
#include <cstring>

namespace zabc {
namespace Ogawa {

inline bool hostIsLittleEndian()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

inline uint64_t readLE64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

inline uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
        (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint16_t readLE16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline double readLEDouble(const unsigned char* p)
{
    uint64_t bits = readLE64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

} // namespace Ogawa
} // namespace zabc
