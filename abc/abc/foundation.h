#pragma once
// Value types, flags and the sample selector of the interface layer.
#include "abc/abca/array_sample.h"
#include "abc/abca/data_type.h"
#include "abc/abca/headers.h"
#include "abc/abca/metadata.h"
#include "abc/abca/time_sampling.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace zabc {

using AbcA::chrono_t;
using AbcA::index_t;

// One byte boolean as stored (any non-zero byte reads as true).
struct bool_t {
    uint8_t value = 0;
    operator bool() const { return value != 0; }
};

// IEEE 754 half precision, kept as its bits.
struct half {
    uint16_t bits = 0;
    float toFloat() const;
    operator float() const { return toFloat(); }
};
float halfToFloat(uint16_t bits);

template <class T> struct Vec2 {
    T x, y;
    T& operator[](int i) { return (&x)[i]; }
    const T& operator[](int i) const { return (&x)[i]; }
};
template <class T> struct Vec3 {
    T x, y, z;
    T& operator[](int i) { return (&x)[i]; }
    const T& operator[](int i) const { return (&x)[i]; }
};
template <class T> struct Color4 {
    T r, g, b, a;
    T& operator[](int i) { return (&r)[i]; }
    const T& operator[](int i) const { return (&r)[i]; }
};
template <class T> struct Box3 {
    Vec3<T> min, max;
};

using V2s = Vec2<int16_t>;
using V2i = Vec2<int32_t>;
using V2f = Vec2<float>;
using V2d = Vec2<double>;
using V3s = Vec3<int16_t>;
using V3i = Vec3<int32_t>;
using V3f = Vec3<float>;
using V3d = Vec3<double>;
using C3h = Vec3<half>;
using C3f = Vec3<float>;
using C3c = Vec3<uint8_t>;
using C4h = Color4<half>;
using C4f = Color4<float>;
using C4c = Color4<uint8_t>;
using Box3f = Box3<float>;
using Box3d = Box3<double>;

// 4x4 double matrix; points are row vectors, translation in row 3.
struct M44d {
    double x[4][4];
    M44d();
    static M44d identity() { return M44d(); }
    double* operator[](int i) { return x[i]; }
    const double* operator[](int i) const { return x[i]; }
    M44d operator*(const M44d& b) const;
    bool operator==(const M44d& b) const { return std::memcmp(x, b.x, sizeof x) == 0; }
};

enum SchemaInterpMatching { kStrictMatching, kNoMatching, kSchemaTitleMatching };
enum WrapExistingFlag { kWrapExisting };

namespace Util {
// 16-byte hash compared bytewise.
struct Digest {
    unsigned char d[16] = {};
    bool operator==(const Digest& o) const { return std::memcmp(d, o.d, 16) == 0; }
    bool operator!=(const Digest& o) const { return !(*this == o); }
    bool operator<(const Digest& o) const { return std::memcmp(d, o.d, 16) < 0; }
    std::string str() const;
};
} // namespace Util

namespace Abc {

// Like the library this mirrors, the interface namespace also names the
// value types and flags declared one level up.
using namespace ::zabc;

class ISampleSelector {
public:
    enum TimeIndexType { kFloorIndex, kCeilIndex, kNearIndex };

    ISampleSelector() = default;
    template <class I, typename std::enable_if<std::is_integral<I>::value, int>::type = 0>
    ISampleSelector(I index)
        : m_index(static_cast<index_t>(index))
    { }
    ISampleSelector(chrono_t time, TimeIndexType type = kNearIndex)
        : m_byTime(true)
        , m_time(time)
        , m_type(type)
    { }

    // The selected sample among numSamples samples, clamped to [0, n - 1]
    // (0 when there are none).
    index_t getIndex(const AbcA::TimeSamplingPtr& ts, index_t numSamples) const;

    index_t getRequestedIndex() const { return m_index; }
    chrono_t getRequestedTime() const { return m_time; }
    TimeIndexType getRequestedTimeIndexType() const { return m_type; }
    bool isTimeSelector() const { return m_byTime; }

private:
    bool m_byTime = false;
    index_t m_index = 0;
    chrono_t m_time = 0.0;
    TimeIndexType m_type = kNearIndex;
};

} // namespace Abc
} // namespace zabc
