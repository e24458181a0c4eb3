#pragma once
// A test program that links ztest_failing_alloc (tests/common/extra.cmake)
// gets global allocation functions of ours, over malloc and free, that fail
// where these say; nothing else in the program notices them.

namespace ztest {

// 0: never; n: the n-th nothrow allocation from now returns null (and this
// is 0 again once it did).
extern int gFailNothrowIn;
// The next throwing array allocation throws std::bad_alloc (and this is
// false again once it did).
extern bool gFailNextArray;

}  // namespace ztest
