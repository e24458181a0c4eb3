/*
 * Implements the out-of-line parts of the value types: half to float conversion, the identity and
 * product of M44d, the hex text of a Digest, and how a sample selector turns an index or a time
 * into a sample index within range.
 */
#include "abc/abc/foundation.h"

#include <cstdio>

namespace zabc {

float halfToFloat(uint16_t h)
{
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal half: normalise into a float.
            exponent = 127 - 15 + 1;
            while ((mantissa & 0x400u) == 0) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3ffu;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        // Exponent 31 maps to the float's all-ones exponent with the mantissa kept: infinity when
        // it is zero, else NaN.
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float half::toFloat() const
{
    return halfToFloat(bits);
}

M44d::M44d()
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            x[i][j] = i == j ? 1.0 : 0.0;
}

M44d M44d::operator*(const M44d& b) const
{
    M44d c;
    // Row times column; with row vectors, a point multiplied by a*b goes through a first, then b.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            c.x[i][j] = x[i][0] * b.x[0][j] + x[i][1] * b.x[1][j] + x[i][2] * b.x[2][j] + x[i][3] * b.x[3][j];
    return c;
}

std::string Util::Digest::str() const
{
    char buf[33];
    // Each snprintf writes two hex digits and a terminator that the next pass overwrites; the 33rd
    // byte holds the last one.
    for (int i = 0; i < 16; ++i)
        std::snprintf(buf + 2 * i, 3, "%02x", d[i]);
    return std::string(buf, 32);
}

namespace Abc {

index_t ISampleSelector::getIndex(const AbcA::TimeSamplingPtr& ts, index_t numSamples) const
{
    if (numSamples < 1)
        return 0;
    index_t idx = m_index;
    if (m_byTime && ts) {
        switch (m_type) {
        case kFloorIndex:
            idx = ts->getFloorIndex(m_time, numSamples).first;
            break;
        case kCeilIndex:
            idx = ts->getCeilIndex(m_time, numSamples).first;
            break;
        case kNearIndex:
        default:
            idx = ts->getNearIndex(m_time, numSamples).first;
            break;
        }
    } else if (m_byTime) {
        idx = 0;
    }
    // Clamping covers both kinds of selector: index 7 among 5 samples gives 4, and index -3 gives
    // 0.
    if (idx < 0)
        idx = 0;
    if (idx > numSamples - 1)
        idx = numSamples - 1;
    return idx;
}

} // namespace Abc
} // namespace zabc
