#pragma once
// Test seams of the HDF5 readers: the server the tests start in place of
// the one beside the binary (a program linking this library starts the
// server it names, in place of factory/hdf5_server_choice.cpp), and what
// the tests read of the process's HDF5 state. Linked by tests only.
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace zabc {
namespace AbcCoreFactory {

// The program started as the server from now on (empty: the one beside the
// binary) and the progress limit in seconds (0: the default); a running
// server is ended first.
void hdf5UseServerForTesting(const std::string& program, unsigned progressSeconds);

// What is done to the running server (given its process id) between the
// look at it before each request and the request, from the next server
// on (none: nullptr); a running server is ended first.
void hdf5BeforeEachRequestForTesting(void (*f)(pid_t server));

// The running server's process id, or -1.
pid_t hdf5ServerPidForTesting();

// How many servers this process has started.
uint64_t hdf5ServersStarted();

// The bytes of the answers the servers of this process have written so far
// (the size of the cache file).
uint64_t hdf5CachedBytesForTesting();

// The answers the readers of every archive keep that came as answers of
// their own (asked for, or sent along and taken): not the records of
// sub-compounds, which come inside their parent's.
uint64_t hdf5AnswersKept();

// The entries of bundles of answers (a compound's properties side by side)
// unpacked for every archive, from all of its servers.
uint64_t hdf5BundleEntriesUnpacked();

// The bytes that what the servers answered about every archive made this
// process build (counted against each archive's bound as they are made).
uint64_t hdf5HostBytesForTesting();

} // namespace AbcCoreFactory
} // namespace zabc
