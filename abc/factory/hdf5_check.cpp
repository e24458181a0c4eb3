#include "abc/factory/hdf5_check.h"

#include "abc/util/module_path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zabc {
namespace AbcCoreFactory {

namespace {

enum class Outcome : uint8_t { kClean, kSignal, kTimeout, kStatus, kNotRun };

// One file's verdict. The key is the path's hash and length with the
// file's size and modification time: a file written anew is checked anew.
struct Verdict {
    enum State : uint8_t { kEmpty, kChecking, kDone };
    uint64_t pathHash = 0;
    uint64_t pathBytes = 0;
    uint64_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    State state = kEmpty;
    Outcome outcome = Outcome::kClean;
    int detail = 0; // the signal, the seconds or the exit status
    uint64_t stamp = 0; // when it was last asked for, to make room
};

// The verdicts of the process. Everything here is trivially destructible,
// so the plug-in module holding it unloads without a destructor left
// behind, and nothing is allocated: the oldest verdict makes room once the
// table is full, and its file is checked again if it is asked for again.
constexpr size_t kVerdicts = 256;
Verdict g_verdicts[kVerdicts];
uint64_t g_clock = 0;
std::mutex g_lock;
std::atomic<unsigned long> g_checksRun {0};

// How often a waiting thread looks again.
constexpr auto kPoll = std::chrono::milliseconds(5);

uint64_t hashOf(const std::string& s)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

bool sameFile(const Verdict& v, const Verdict& key)
{
    return v.state != Verdict::kEmpty && v.pathHash == key.pathHash && v.pathBytes == key.pathBytes &&
        v.size == key.size && v.mtimeSec == key.mtimeSec && v.mtimeNsec == key.mtimeNsec;
}

std::string describe(const std::string& fileName, Outcome outcome, int detail)
{
    const std::string head = "HDF5 archive \"" + fileName + "\" is damaged (the check ";
    switch (outcome) {
    case Outcome::kSignal:
        return head + "stopped with signal " + std::to_string(detail) + ")";
    case Outcome::kTimeout:
        return head + "did not finish in " + std::to_string(detail) + " s)";
    case Outcome::kStatus:
        return head + "ended with status " + std::to_string(detail) + ")";
    default:
        return std::string();
    }
}

// A descriptor of a child process that becomes readable once it has ended
// (none on a kernel before 5.3).
class ExitDescriptor {
public:
    explicit ExitDescriptor(pid_t pid)
        : m_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))
    { }
    ~ExitDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ExitDescriptor(const ExitDescriptor&) = delete;
    ExitDescriptor& operator=(const ExitDescriptor&) = delete;

    // Waits until the process ends or the deadline passes; without a
    // descriptor, for kPoll.
    void wait(std::chrono::steady_clock::time_point deadline) const
    {
        if (m_fd < 0) {
            std::this_thread::sleep_for(kPoll);
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd = {m_fd, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(std::max<int64_t>(left.count(), 0) + 1));
    }

private:
    int m_fd;
};

// Runs the checker on fileName and waits for it, killing it after seconds.
Outcome runChecker(const std::string& fileName, const std::string& checker, unsigned seconds, int& detail,
    std::string& notRun)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The checker starts with no signal blocked and the fatal ones at their
    // defaults, whatever the host set for its own threads.
    sigset_t none, fatal;
    sigemptyset(&none);
    sigemptyset(&fatal);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE})
        sigaddset(&fatal, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &fatal);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string arg0 = checker;
    std::string arg1 = fileName;
    char* argv[] = {&arg0[0], &arg1[0], nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, checker.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        notRun = "HDF5 archives need " + checker + ", which could not be run: " + std::strerror(rc);
        return Outcome::kNotRun;
    }
    g_checksRun.fetch_add(1, std::memory_order_relaxed);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Readable once the checker has ended, so that its verdict is taken
    // then and not at the next look; without it (a kernel before 5.3) the
    // loop looks every kPoll.
    const ExitDescriptor exited(pid);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR) {
            notRun = "HDF5 archive \"" + fileName + "\" could not be checked: " + std::strerror(errno);
            return Outcome::kNotRun;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
            detail = static_cast<int>(seconds);
            return Outcome::kTimeout;
        }
        exited.wait(deadline);
    }
    if (WIFSIGNALED(status)) {
        detail = WTERMSIG(status);
        return Outcome::kSignal;
    }
    detail = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return detail == 0 ? Outcome::kClean : Outcome::kStatus;
}

} // namespace

bool hdf5ArchiveChecked(const std::string& fileName, std::string& error)
{
    return hdf5ArchiveChecked(fileName, besideThisBinary(kHdf5CheckerFile), kHdf5CheckSeconds, error);
}

bool hdf5ArchiveChecked(
    const std::string& fileName, const std::string& checker, unsigned seconds, std::string& error)
{
    struct stat st;
    // What cannot be looked at cannot be opened either; the reader says so.
    if (::stat(fileName.c_str(), &st) != 0)
        return true;
    Verdict key;
    key.pathHash = hashOf(fileName);
    key.pathBytes = fileName.size();
    key.size = static_cast<uint64_t>(st.st_size);
    key.mtimeSec = st.st_mtim.tv_sec;
    key.mtimeNsec = st.st_mtim.tv_nsec;

    Verdict* slot = nullptr;
    for (;;) {
        std::unique_lock<std::mutex> lock(g_lock);
        Verdict* found = nullptr;
        Verdict* room = nullptr;
        for (Verdict& v : g_verdicts) {
            if (sameFile(v, key))
                found = &v;
            else if (v.state != Verdict::kChecking && (!room || v.stamp < room->stamp))
                room = &v;
        }
        if (found && found->state == Verdict::kDone) {
            found->stamp = ++g_clock;
            error = describe(fileName, found->outcome, found->detail);
            return found->outcome == Outcome::kClean;
        }
        if (!found && room) {
            *room = key;
            room->state = Verdict::kChecking;
            room->stamp = ++g_clock;
            slot = room;
            break;
        }
        // Another thread is checking this file (or every entry is being
        // checked): wait for it.
        lock.unlock();
        std::this_thread::sleep_for(kPoll);
    }

    int detail = 0;
    std::string notRun;
    const Outcome outcome = runChecker(fileName, checker, seconds, detail, notRun);
    std::lock_guard<std::mutex> lock(g_lock);
    if (outcome == Outcome::kNotRun) {
        // Not a verdict on the file: a later call tries again.
        *slot = Verdict();
        error = notRun;
        return false;
    }
    slot->state = Verdict::kDone;
    slot->outcome = outcome;
    slot->detail = detail;
    error = describe(fileName, outcome, detail);
    return outcome == Outcome::kClean;
}

unsigned long hdf5ChecksRun()
{
    return g_checksRun.load(std::memory_order_relaxed);
}

} // namespace AbcCoreFactory
} // namespace zabc
