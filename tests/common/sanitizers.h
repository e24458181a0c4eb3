#pragma once
// Which sanitizer this program runs under (every binary of a build is built
// with the same one). Some tests observe what a sanitizer changes: the
// address space it reserves up front (terabytes: no address-space limit
// leaves it room to start), the pages its shadow memory faults in, a crash
// it catches and ends its own way (an exit status, or abort) instead of
// the signal that would have ended the process.

namespace ztest {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

constexpr bool kSanitizer = kAddressSanitizer || kThreadSanitizer;

}  // namespace ztest
