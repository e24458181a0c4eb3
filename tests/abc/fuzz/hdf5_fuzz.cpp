// Fuzz target: reads arbitrary bytes as an HDF5 archive the way the
// factory does: written to a file, checked by the HDF5 checker
// (abc/factory/hdf5_check.h), and read whole in this process
// (tests/abc/fuzz/read_archive.h) only when the checker ended cleanly.
//
// libhdf5 itself crashes on some damaged files, inside its own code, where
// no choice of calls of ours avoids it; the checker takes those crashes in
// a process of its own, and this process must never crash. Built with
// ZARN_HDF5_FUZZ_FORK (the ctest replay), an input the checker stopped on is
// read once more in a child process to tell whose fault it was: a crash
// whose faulting instruction lies in libhdf5 (or in the C library called
// straight from libhdf5) is counted and, with ZARN_HDF5_CRASH_DIR set, its
// input kept there; any other failure (a crash or sanitizer report in our
// code, a leak, an identifier of the library left open, a hang) stops the
// replay, as does any failure of the reading in this process. Leaks of the
// library's own error paths are not ours to report.
#include "abc/core_hdf5/archive_reader.h"
#include "abc/factory/hdf5_check.h"
#include "tests/abc/fuzz/read_archive.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <hdf5.h>
#include <malloc.h>
#include <string>
#include <unistd.h>

#ifdef ZARN_HDF5_FUZZ_FORK
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fstream>
#include <hdf5.h>
#include <string>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/common_interface_defs.h>
#endif
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Reads the archive at path whole; aborts when the reader leaves any
// identifier of the library open.
void readFile(const std::string& path)
{
    {
        zabc::AbcA::ArchiveReaderPtr reader;
        try {
            reader = zabc::AbcCoreHDF5::ArchiveReader::open(path);
        } catch (const std::exception&) {
            reader.reset();
        }
        if (reader)
            abcfuzz::readWholeArchive(zabc::Abc::IArchive(reader));
    }
    if (H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) != 0) {
        std::fprintf(stderr, "the HDF5 reader left %lld identifiers open\n",
            static_cast<long long>(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL)));
        std::abort();
    }
}

// A file of its own for each input: a verdict is kept per path, size and
// modification time, and two inputs of one size may be written within one
// tick of the file system's clock.
std::string inputPath()
{
    static std::atomic<unsigned long> counter {0};
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/zarn_hdf5_fuzz_" + std::to_string(::getpid()) + "_" +
        std::to_string(counter++) + ".abc";
}

#ifdef ZARN_HDF5_FUZZ_FORK

constexpr int kLibraryCrash = 77;
constexpr unsigned kChildSeconds = 120;

// Walks the stack outward from a fault or a sanitizer report: past the C
// library, the sanitizer runtime and the like, the first frame that is
// either libhdf5 or our own program (other than the reporting function
// self) decides whose failure it is.
bool failedInLibrary(void* self)
{
    Dl_info own;
    if (!dladdr(self, &own))
        return false;
    void* frames[128];
    const int n = backtrace(frames, 128);
    bool library = false;
    for (int i = 0; i < n; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info) || !info.dli_fname)
            continue;
        if (std::strstr(info.dli_fname, "libhdf5")) {
            library = true;
            break;
        }
        if (std::strcmp(info.dli_fname, own.dli_fname) == 0 && info.dli_saddr != own.dli_saddr)
            break;
    }
    return library;
}

void onFault(int sig, siginfo_t*, void*)
{
    if (failedInLibrary(reinterpret_cast<void*>(&onFault)))
        _exit(kLibraryCrash);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

#ifdef __SANITIZE_ADDRESS__
// A memory error the sanitizer reports from inside libhdf5 (a read past one
// of its own buffers) is the library's as well.
void onSanitizerReport()
{
    if (failedInLibrary(reinterpret_cast<void*>(&onSanitizerReport)))
        _exit(kLibraryCrash);
}
#endif

uint64_t fnv(const uint8_t* data, size_t size)
{
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

#endif

} // namespace

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libhdf5_serial.so\n";
}
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

#ifdef ZARN_HDF5_FUZZ_FORK
namespace {

// Reads path in a child process; true when the child failed inside libhdf5
// (counted), false when it read the file cleanly; aborts on any other end.
bool libraryFailsOn(const std::string& path)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        std::abort();
    if (pid == 0) {
        struct sigaction sa = {};
        sa.sa_sigaction = onFault;
        sa.sa_flags = SA_SIGINFO;
        // The C library aborts on some of libhdf5's faults (a bad pointer
        // freed): whose they are is read from the stack as for a crash.
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            sigaction(sig, &sa, nullptr);
#ifdef __SANITIZE_ADDRESS__
        __sanitizer_set_death_callback(onSanitizerReport);
#endif
        // As in the checker: memory the library never set holds a pattern
        // no pointer has, so the same faults show.
        mallopt(M_PERTURB, 0xa5);
        alarm(kChildSeconds);
        readFile(path);
        // A normal exit, so that the leak check runs on the child too.
        std::exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) { }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kLibraryCrash)
        return true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the HDF5 reader failed on an input (%s %d)\n",
            WIFEXITED(status) ? "exit status" : "signal",
            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        std::abort();
    }
    return false;
}

} // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = inputPath();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::string error;
    if (zabc::AbcCoreFactory::hdf5ArchiveChecked(path, error)) {
        readFile(path);
    } else {
#ifdef ZARN_HDF5_FUZZ_FORK
        // The checker's end is expected on the library's crashes; it says
        // whose fault it was only once the same read in a child names
        // libhdf5 (a file it reads cleanly there was stopped on for time).
        const bool library = libraryFailsOn(path);
        char name[32];
        std::snprintf(name, sizeof name, "%016llx.abc", static_cast<unsigned long long>(fnv(data, size)));
        std::printf("%s on input %s\n", library ? "libhdf5 crashed inside itself" : error.c_str(), name);
        if (const char* dir = std::getenv("ZARN_HDF5_CRASH_DIR"))
            std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
#endif
    }
    ::unlink(path.c_str());
    return 0;
}
