#include "abc/factory/hdf5_server.h"

#include "abc/util/interrupted.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zabc {
namespace AbcCoreFactory {

namespace wire = AbcCoreHDF5::wire;

namespace {

std::string statusText(int status)
{
    if (WIFSIGNALED(status))
        return "its reader stopped with signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == wire::kExitMemory)
        return "its reader passed its memory limit of " + std::to_string(wire::kServerMemoryMiB) + " MiB";
    if (WIFEXITED(status) && WEXITSTATUS(status) == wire::kExitFiles)
        return "its reader could not take the file: too many open files";
    if (WIFEXITED(status))
        return "its reader ended with status " + std::to_string(WEXITSTATUS(status));
    return "its reader ended";
}

bool sendAll(int fd, const std::vector<char>& bytes, const int* fds, int numFds)
{
    iovec iov = {const_cast<char*>(bytes.data()), bytes.size()};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    if (numFds > 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(numFds * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(numFds * sizeof(int));
        std::memcpy(CMSG_DATA(c), fds, numFds * sizeof(int));
    }
    // No SIGPIPE: a server that is gone is an answer, not our end.
    const ssize_t w = retryInterrupted([&] { return ::sendmsg(fd, &msg, MSG_NOSIGNAL); });
    return w == static_cast<ssize_t>(bytes.size());
}

std::mutex& hdf5Mutex()
{
    static std::mutex m;
    return m;
}

} // namespace

Hdf5Locked::Hdf5Locked()
    : m_hold(hdf5Mutex())
{ }

Hdf5Server& Hdf5Server::get(const Hdf5Locked&)
{
    static Hdf5Server server;
    return server;
}

Hdf5Server::~Hdf5Server()
{
    if (m_pid > 0)
        stop();
    // Servers that did not end when killed, stuck in the kernel: their
    // keepers wait on, and go with the process.
    for (Lost& l : m_lost)
        if (l.keeper.joinable())
            l.keeper.detach();
    if (m_status >= 0)
        ::close(m_status);
}

namespace {

// Starts program as the server, its socket and status file (or -1) as its
// descriptors 3 and 4; posix_spawn's result.
int spawnServer(const std::string& program, int socket, int status, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // dup2 clears close-on-exec on the server's own end.
    posix_spawn_file_actions_adddup2(&actions, socket, wire::kServerSocket);
    if (status >= 0)
        posix_spawn_file_actions_adddup2(&actions, status, wire::kServerStatus);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    // None of the host's other descriptors (a host such as Maya leaves
    // many without close-on-exec): they would take the server's room for
    // the archives' own.
    posix_spawn_file_actions_addclosefrom_np(&actions, wire::kServerStatus + 1);
#endif
    // The server starts with no signal blocked and the fatal ones at their
    // defaults, whatever the host set for its own threads.
    sigset_t none, fatal;
    sigemptyset(&none);
    sigemptyset(&fatal);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE, SIGTERM})
        sigaddset(&fatal, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &fatal);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string arg0 = program;
    char* argv[] = {&arg0[0], nullptr};
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

} // namespace

void Hdf5Server::dropIfForked()
{
    if (m_owner < 0 || m_owner == ::getpid())
        return;
    if (m_keeper.joinable())
        m_keeper.detach();
    for (Lost& l : m_lost)
        if (l.keeper.joinable())
            l.keeper.detach();
    m_lost.clear();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_pid = -1;
    m_owner = ::getpid();
}

bool Hdf5Server::start(std::string& why)
{
    dropIfForked();
    for (auto it = m_lost.begin(); it != m_lost.end();) {
        if (::waitpid(it->pid, nullptr, WNOHANG) == 0) {
            ++it;
            continue;
        }
        if (it->keeper.joinable())
            it->keeper.join();
        it = m_lost.erase(it);
    }
    const Hdf5ServerChoice choice = hdf5ServerChoice();
    const std::string& program = choice.program;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        why = "HDF5 archives need " + program + ", which could not be run: " + std::strerror(errno);
        return false;
    }
    // A fresh status file for each server (without one, it reads nothing
    // ahead).
    if (m_status >= 0)
        ::close(m_status);
    m_status = ::memfd_create("zabc_hdf5_status", MFD_CLOEXEC);
    if (m_status >= 0 &&
        (!fileMayGrowTo(sizeof(wire::AheadStatus)) ||
            ::ftruncate(m_status, sizeof(wire::AheadStatus)) != 0)) {
        ::close(m_status);
        m_status = -1;
    }
    // The server asks to be killed when the thread that started it ends
    // (PR_SET_PDEATHSIG), so that it ends with this process even while
    // stopped (SIGSTOP keeps it from seeing its socket close). The main
    // thread, which ends with the process, starts it itself; any other
    // (a worker of a pool, gone when its work is done) starts it from a
    // thread of its own that waits until the server has ended. (Started
    // so from the main thread too, the tools, which read on theirs, ran
    // as programs of two threads, whose every system call and allocation
    // costs more: 2% of a warm read.)
    struct Started {
        std::mutex m;
        std::condition_variable done;
        bool spawned = false;
        int rc = 0;
        pid_t pid = -1;
    };
    const auto started = std::make_shared<Started>();
    if (::gettid() == ::getpid()) {
        started->rc = spawnServer(program, pair[1], m_status, started->pid);
    } else {
        try {
            m_keeper = std::thread([started, program, socket = pair[1], status = m_status] {
                pid_t pid = -1;
                const int rc = spawnServer(program, socket, status, pid);
                {
                    const std::lock_guard<std::mutex> hold(started->m);
                    started->rc = rc;
                    started->pid = pid;
                    started->spawned = true;
                }
                started->done.notify_one();
                siginfo_t info;
                while (rc == 0 && ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) { }
            });
            std::unique_lock<std::mutex> hold(started->m);
            started->done.wait(hold, [&] { return started->spawned; });
        } catch (const std::system_error&) {
            // No thread to be had: started from this one, which it ends with.
            started->rc = spawnServer(program, pair[1], m_status, started->pid);
        }
    }
    ::close(pair[1]);
    if (started->rc != 0) {
        if (m_keeper.joinable())
            m_keeper.join();
        ::close(pair[0]);
        why = "HDF5 archives need " + program + ", which could not be run: " + std::strerror(started->rc);
        return false;
    }
    m_pid = started->pid;
    m_owner = ::getpid();
    m_progressSeconds = choice.progressSeconds;
    m_beforeRequest = choice.beforeRequest;
    m_socket = pair[0];
    m_number = 0;
    ++m_generation;
    return true;
}

// Waits for pid to end until deadline, without blocking on it; what
// waitpid said last.
static pid_t waitUntil(pid_t pid, int& status, std::chrono::steady_clock::time_point deadline)
{
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    for (auto pause = std::chrono::microseconds(50); r == 0;) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
        r = ::waitpid(pid, &status, WNOHANG);
    }
    return r;
}

std::string Hdf5Server::stop(const char* ifKilled, bool hungUp)
{
    dropIfForked();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_received = 0;
    m_killedOutside = false;
    if (m_pid <= 0)
        return "its reader ended";
    // Killed first, whatever it did: a server that closed its socket (or
    // sent an empty message) may live on, and waiting for it to end by
    // itself could last for ever, with every HDF5 read of the process held
    // behind the HDF5 lock. One that ended already keeps its own status;
    // one whose socket hung up is given a moment to end by itself (its
    // descriptors close as it ends, a little before it has ended), so that
    // how it ended is its own, never the signal it was killed with here.
    int status = 0;
    pid_t r = hungUp ? waitUntil(m_pid, status, std::chrono::steady_clock::now() + std::chrono::seconds(1))
                     : ::waitpid(m_pid, &status, WNOHANG);
    const bool killed = r == 0;
    if (killed)
        ::kill(m_pid, SIGKILL);
    // Killed, it ends at once, but it is waited for no longer than a reply:
    // a process stuck in the kernel is given up, not waited on for ever.
    if (r == 0)
        r = waitUntil(
            m_pid, status, std::chrono::steady_clock::now() + std::chrono::seconds(m_progressSeconds));
    if (r == 0)
        m_lost.push_back({m_pid, std::move(m_keeper)});
    else if (m_keeper.joinable())
        m_keeper.join();
    m_pid = -1;
    // Killed from outside (a user, the OOM killer, a service manager):
    // libhdf5's own faults end it otherwise (SIGSEGV, SIGABRT, SIGBUS, the
    // memory exit), so neither what it was asked nor what it read ahead is
    // to blame.
    m_killedOutside = !killed && r > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // A server the host ended itself is ended for what it did, which the
    // signal it was ended with does not say.
    const std::string why = killed && ifKilled ? std::string(ifKilled)
        : r <= 0                               ? std::string("its reader ended")
                                               : statusText(status);
    // It has ended: what it wrote last in its status file stays.
    wire::AheadStatus st;
    const bool haveStatus =
        m_status >= 0 && ::pread(m_status, &st, sizeof st, 0) == static_cast<ssize_t>(sizeof st);
    if (haveStatus)
        m_received = st.received;
    if (haveStatus && st.reading == 1 && !m_killedOutside) {
        m_aheadFault = true;
        m_aheadStatus = st;
        m_aheadWhy = why;
    }
    return why;
}

void Hdf5Server::replace()
{
    if (m_pid > 0)
        stop();
    m_aheadFault = false;
}

bool Hdf5Server::takeAheadFault(wire::AheadStatus& status, std::string& why)
{
    if (!m_aheadFault)
        return false;
    m_aheadFault = false;
    status = m_aheadStatus;
    why = m_aheadWhy;
    return true;
}

bool Hdf5Server::ready(std::string& why, std::string& ended)
{
    ended.clear();
    dropIfForked();
    if (m_socket >= 0) {
        pollfd p = {m_socket, POLLIN, 0};
        // An idle server sends nothing: anything readable, or its end of
        // the socket closed, means it is gone (or lost its way, answering
        // no request in flight).
        if (::poll(&p, 1, 0) > 0) {
            const bool hungUp = (p.revents & (POLLHUP | POLLERR)) != 0;
            ended = stop(hungUp ? nullptr : "its reader answered another request", hungUp);
        }
    }
    return m_socket >= 0 || start(why);
}

Hdf5Server::Outcome Hdf5Server::call(const wire::Request& q, const uint32_t* steps, const std::string& name,
    const int* fds, int numFds, wire::Reply& reply, std::string& why)
{
    if (m_socket < 0) {
        why = "its reader ended";
        return kLost;
    }
    if (m_beforeRequest)
        m_beforeRequest(m_pid);
    std::vector<char>& bytes = m_request;
    bytes.resize(sizeof q + q.steps * 8ull + name.size());
    wire::Request numbered = q;
    numbered.number = ++m_number;
    numbered.taken = m_taken;
    m_taken = 0;
    m_ahead.clear();
    m_message.resize(wire::kMaxReplyBytes);
    std::memcpy(bytes.data(), &numbered, sizeof q);
    if (q.steps)
        std::memcpy(bytes.data() + sizeof q, steps, q.steps * 8ull);
    if (!name.empty())
        std::memcpy(bytes.data() + sizeof q + q.steps * 8ull, name.data(), name.size());
    // Ended without taking this request (it died while idle, noticed only
    // now), or killed from outside while it answered: nobody's fault, the
    // request runs again.
    const auto ended = [&](const char* ifKilled) {
        why = stop(ifKilled, ifKilled == nullptr);
        return !m_aheadFault && (m_killedOutside || (m_received < numbered.number && m_status >= 0)) ? kLost
                                                                                                     : kEnded;
    };
    if (!sendAll(m_socket, bytes, fds, numFds))
        return ended(nullptr);
    const auto sent = std::chrono::steady_clock::now();
    const auto deadline = sent + std::chrono::seconds(m_progressSeconds);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) {
            stop();
            why = "its reader made no progress for " + std::to_string(m_progressSeconds) + " s";
            if (m_aheadFault)
                m_aheadWhy = why;
            return kEnded;
        }
        // Blocked until the reply comes: a waiter that spins holds the core
        // the server may need.
        pollfd p = {m_socket, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            continue;
        if (n < 0)
            return ended(nullptr);
        const ssize_t got = retryInterrupted(
            [&] { return ::recv(m_socket, m_message.data(), m_message.size(), MSG_DONTWAIT | MSG_TRUNC); });
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // The socket failed (reset: the server ended with the request
        // unread), which is its end, not a reply of any shape.
        if (got < 0)
            return ended(nullptr);
        if (got >= static_cast<ssize_t>(sizeof reply) && got <= static_cast<ssize_t>(m_message.size()))
            std::memcpy(&reply, m_message.data(), sizeof reply);
        // Closed: it died, or is dying, and says how.
        if (got == 0 && (p.revents & POLLHUP))
            return ended(nullptr);
        if (got < static_cast<ssize_t>(sizeof reply) || got > static_cast<ssize_t>(m_message.size()) ||
            reply.ahead > wire::kMostAhead)
            return ended(
                got == 0 ? "its reader sent an empty reply" : "its reader sent a reply of another shape");
        m_ahead.assign(m_message.data() + sizeof reply, m_message.data() + got);
        if (reply.number != numbered.number) {
            // A reply to another request (a late copy of the last one): the
            // server has lost its way, and nothing it says is taken.
            stop();
            why = "its reader answered another request";
            return kEnded;
        }
        return kReplied;
    }
}

bool fileMayGrowTo(uint64_t bytes)
{
    rlimit limit;
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        bytes <= limit.rlim_cur;
}

} // namespace AbcCoreFactory
} // namespace zabc
