// A system call interrupted by a signal before it did anything is made
// again; any other failure, or a result, is given back as it came.
#include "abc/util/interrupted.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/types.h>

namespace {

TEST(RetryInterruptedTest, OnlyAnInterruptedCallIsMadeAgain)
{
    struct Case {
        const char* what;
        int interruptions; // EINTR before the last answer
        ssize_t last;
        int lastErrno;
        ssize_t expected;
    };
    const Case cases[] = {
        {"answered at once", 0, 12, 0, 12},
        {"answered after two interruptions", 2, 7, 0, 7},
        {"the end of a file", 1, 0, 0, 0},
        {"another failure", 1, -1, EBADF, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        const ssize_t r = zabc::retryInterrupted([&]() -> ssize_t {
            if (calls++ < c.interruptions) {
                errno = EINTR;
                return -1;
            }
            errno = c.lastErrno;
            return c.last;
        });
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(calls, c.interruptions + 1);
        if (r < 0) {
            EXPECT_EQ(errno, c.lastErrno);
        }
    }
}

} // namespace
