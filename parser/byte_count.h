#pragma once
// Counting one byte value over a range of the preprocessor's block, sixteen
// bytes at a time. The literal lists make these counts run over nearly every
// byte of a big scene (the items a list will hold, the lines its text
// spans), where a byte-at-a-time loop cost as much as a tenth of the load.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZARN_BYTE_COUNT_SSE2 1
#endif

namespace ZUtils {
namespace byte_count {

namespace detail {

// How many times c stands in [p, end); with kStops, only before the first
// stop byte.
template <bool kStops>
int64_t count(const unsigned char* p, const unsigned char* end, unsigned char c, unsigned char stop) {
  int64_t n = 0;
#ifdef ZARN_BYTE_COUNT_SSE2
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
  const __m128i stopper = _mm_set1_epi8(static_cast<char>(stop));
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16) {
    // Each byte lane counts to at most 255 before the lanes are summed.
    __m128i lanes = _mm_setzero_si128();
    const unsigned char* const runEnd = p + ((end - p) / 16 < 255 ? (end - p) / 16 : 255) * 16;
    for (; p < runEnd; p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (kStops && _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, stopper)) != 0) break;
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, wanted));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    n += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    if (p < runEnd) break;  // a stop byte lies in the sixteen bytes at p
  }
#endif
  for (; p < end; ++p) {
    if (kStops && *p == stop) break;
    n += *p == c;
  }
  return n;
}

}  // namespace detail

// How many times c stands in [p, end).
inline int64_t count(const unsigned char* p, const unsigned char* end, unsigned char c) {
  return detail::count<false>(p, end, c, c);
}

// How many times c stands in [p, end) before the first stop byte.
inline int64_t countBefore(const unsigned char* p, const unsigned char* end, unsigned char c, unsigned char stop) {
  return detail::count<true>(p, end, c, stop);
}

}  // namespace byte_count
}  // namespace ZUtils
