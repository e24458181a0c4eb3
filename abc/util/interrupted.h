#pragma once
// System calls interrupted by a signal before they did anything (EINTR)
// are made again, by the reading process and the HDF5 server alike: a
// handler the host installed without SA_RESTART must not read as a failed
// read or a server gone.
#include <cerrno>

namespace zabc {

// Calls call (a system call that returns a negative value with errno set
// when it fails) until it is not interrupted; what it returned last.
template <class CALL> auto retryInterrupted(CALL call) -> decltype(call())
{
    for (;;) {
        const auto r = call();
        if (!(r < 0 && errno == EINTR))
            return r;
    }
}

} // namespace zabc
