#pragma once
// A test program that links ztest_failing_alloc (tests/common/extra.cmake)
// gets global allocation functions of ours, over malloc and free, that fail
// where these say; nothing else in the program notices them.

#include <atomic>
#include <cstddef>

namespace ztest {

// 0: never; n: the n-th nothrow allocation from now returns null (and this
// is 0 again once it did).
extern int gFailNothrowIn;
// The next throwing array allocation throws std::bad_alloc (and this is
// false again once it did).
extern bool gFailNextArray;
// 0: never; n: counting allocations of every kind on every thread in
// gAllocCount from when this is set, the n-th fails (throws or returns
// null as its kind does), once.
extern std::atomic<long> gFailAnyAt;
extern std::atomic<long> gAllocCount;
// The largest size asked of any allocation function since a test last set
// this to 0 (atomic: the libraries under test allocate from their threads).
extern std::atomic<std::size_t> gLargestRequest;
// 0: no limit; else every request above this many bytes fails as memory
// running out would (bad_alloc, or null from the nothrow forms), so that a
// test of a bounded allocation never makes the machine find the memory.
extern std::size_t gRefuseOver;

}  // namespace ztest
