#pragma once
// The HDF5 server of this process: zabc_hdf5_serve (beside the binary that
// reads, like every file that ships with the reader) reads HDF5 archives
// with libhdf5, which never runs in this process (core_hdf5/wire.h). One
// server is started when it is first needed (posix_spawn, a socket pair as
// its descriptor 3, its output to /dev/null) and started again when needed
// after it ended. Every request waits for the one before it: libhdf5
// serialises everything anyway, and so the request in flight when the
// server dies or stops answering is known.
#include "abc/core_hdf5/wire.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zabc {
namespace AbcCoreFactory {

// How long one reply may take. Each request is one bounded piece of work
// (an object's headers, one sample), so this is no limit on reading a big
// archive; a server that answers nothing for this long is ended.
constexpr unsigned kHdf5ProgressSeconds = 30;

// Proof that its holder holds the lock of the process's HDF5 state: its
// server (Hdf5Server) and what the readers of every HDF5 archive share (the
// cache file, its window, the index of each archive's records). Making one
// takes the lock, and everything that touches that state asks for one (or
// for what only one gives), so what is shared shows in each signature.
class Hdf5Locked {
public:
    Hdf5Locked();
    Hdf5Locked(const Hdf5Locked&) = delete;
    Hdf5Locked& operator=(const Hdf5Locked&) = delete;

private:
    std::lock_guard<std::mutex> m_hold;
};

// What this process starts as its server, and how long it waits for one
// reply; and what the tests do to the running server (by its process id)
// between the look at it before a request and the request, so that it can
// end there (none in a program that reads).
struct Hdf5ServerChoice {
    std::string program;
    unsigned progressSeconds = kHdf5ProgressSeconds;
    void (*beforeRequest)(pid_t server) = nullptr;
};

// The server beside the binary that reads, and kHdf5ProgressSeconds: read
// each time a server starts. It lies in a file of its own
// (hdf5_server_choice.cpp), so that a program can link another choice in
// its place, as the tests do to start stand-ins (abc/testing/).
Hdf5ServerChoice hdf5ServerChoice();

class Hdf5Server {
public:
    enum Outcome {
        kReplied, // reply holds the answer
        kEnded, // the server ended or was ended while answering; why says how
        // The server ended before it took the request from its socket (it
        // died while idle), or was killed from outside (SIGKILL) while it
        // answered: no request's fault, and the request runs again in the
        // next server.
        kLost,
        kNotRun, // no server could be started; why says why
    };

    // The process's server.
    static Hdf5Server& get(const Hdf5Locked&);

    // How many servers have been started so far; a request whose archive
    // was opened by an earlier one must open it again first.
    uint64_t generation() const { return m_generation; }
    // The running server's process id, or -1.
    pid_t pid() const { return m_pid; }

    // The one look at the server before a request: ends a server that
    // ended while idle (so that no request is blamed for it; ended says
    // how it ended, empty when none had) and starts one if none runs;
    // false with why when none could be started. The request then goes to
    // the server this look left running (call), which opens the archive
    // first where it has not: a server that ends after the look is found
    // ended by the request itself.
    bool ready(std::string& why, std::string& ended);

    // Takes what the last server that ended was reading ahead when it
    // ended (what it was asked is not to blame then), and how it ended;
    // false when it ended on what it was asked, or did not end.
    bool takeAheadFault(AbcCoreHDF5::wire::AheadStatus& status, std::string& why);

    // Ends the server, if one runs, blaming no request: what every server
    // is given has changed (the cache file), and the next one started gets
    // the new.
    void replace();

    // Sends the request (its steps, name bytes and descriptors) to the
    // server the last look left running (ready), and waits for the reply;
    // kLost, the request to run again after another look, where none runs.
    Outcome call(const AbcCoreHDF5::wire::Request& q, const uint32_t* steps, const std::string& name,
        const int* fds, int numFds, AbcCoreHDF5::wire::Reply& reply, std::string& why);

    // What followed the last reply: the answers read ahead (wire::Ahead
    // and its steps each), reply.ahead of them, unchecked.
    const std::vector<char>& aheadAnswers() const { return m_ahead; }
    // Notes that an answer sent ahead was used: the server is told with the
    // next request, and reads ahead that much more.
    void tookAhead() { ++m_taken; }

    ~Hdf5Server();

private:
    Hdf5Server() = default;
    bool start(std::string& why);
    // Forgets the server where this process is not the one that started
    // it but a copy a fork made of it (a test's child, a host's helper):
    // the server and its keeper are the other process's, which this one
    // may neither kill, wait for, nor join.
    void dropIfForked();
    // Ends the server (killed if it still runs) and says how it ended;
    // killed (it still ran), the reason is ifKilled where one is given.
    // hungUp: its socket closed, as it does when the server ends.
    std::string stop(const char* ifKilled = nullptr, bool hungUp = false);
    // The number of the last request the server that ended took
    // (wire::AheadStatus::received); 0 without a status file.
    uint64_t m_received = 0;
    // Whether the server that ended was killed from outside (SIGKILL, not
    // by this process).
    bool m_killedOutside = false;

    pid_t m_pid = -1;
    int m_socket = -1;
    // The number of the last request sent to the running server.
    uint64_t m_number = 0;
    uint32_t m_taken = 0;
    // The request sent last, the reply and the answers read ahead that
    // came with it: kept from one request to the next.
    std::vector<char> m_request, m_message, m_ahead;
    // The thread that started the running server, where a thread other
    // than the main one asked for it, which lives until the server ends
    // (the server is killed when the thread that started it ends, which
    // is how it ends with this process even while stopped); and the
    // process that started it.
    std::thread m_keeper;
    pid_t m_owner = -1;
    // Servers killed that did not end in time, reaped when they do, with
    // their keepers.
    struct Lost {
        pid_t pid;
        std::thread keeper;
    };
    std::vector<Lost> m_lost;
    // The status file of the running server (wire::AheadStatus).
    int m_status = -1;
    uint64_t m_generation = 0;
    bool m_aheadFault = false;
    AbcCoreHDF5::wire::AheadStatus m_aheadStatus;
    std::string m_aheadWhy;
    // The progress limit of the running server (hdf5ServerChoice), and
    // what the tests do to it before each request.
    unsigned m_progressSeconds = kHdf5ProgressSeconds;
    void (*m_beforeRequest)(pid_t) = nullptr;
};

// Whether this process may grow a file to bytes (RLIMIT_FSIZE): past its
// limit a write raises SIGXFSZ, which at its default ends the process.
bool fileMayGrowTo(uint64_t bytes);

} // namespace AbcCoreFactory
} // namespace zabc
