#pragma once
// Which sanitizer this program runs under (every binary of a build is built
// with the same one). Some tests observe what a sanitizer changes: the
// address space it reserves up front (terabytes: no address-space limit
// leaves it room to start), the pages its shadow memory faults in, a crash
// it catches and ends its own way (an exit status, or abort) instead of
// the signal that would have ended the process.

namespace ztest {

#if defined(__has_feature)
#define ZTEST_HAS_FEATURE(feature) __has_feature(feature)
#else
#define ZTEST_HAS_FEATURE(feature) 0
#endif

constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__) || ZTEST_HAS_FEATURE(address_sanitizer)
    true;
#else
    false;
#endif

constexpr bool kThreadSanitizer =
#if defined(__SANITIZE_THREAD__) || ZTEST_HAS_FEATURE(thread_sanitizer)
    true;
#else
    false;
#endif

constexpr bool kSanitizer = kAddressSanitizer || kThreadSanitizer;

}  // namespace ztest
