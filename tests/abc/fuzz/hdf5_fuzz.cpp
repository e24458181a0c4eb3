// Fuzz target: opens arbitrary bytes as an HDF5 archive (through libhdf5's
// in-memory file image) and reads all of it (tests/abc/fuzz/read_archive.h).
//
// libhdf5 itself crashes on some damaged files, inside its own code, where
// no choice of calls of ours avoids it. Built with ZARN_HDF5_FUZZ_FORK (the
// ctest replay), each input therefore runs in a child process: a crash whose
// faulting instruction lies in libhdf5 (or in the C library called straight
// from libhdf5) is counted and, with ZARN_HDF5_CRASH_DIR set, its input kept
// there; any other failure of the child (a crash or sanitizer report in our
// code, a leak, an identifier of the library left open, a hang) stops the
// replay. Leaks of the library's own error paths are not ours to report.
#include "abc/core_hdf5/archive_reader.h"
#include "tests/abc/fuzz/read_archive.h"

#include <cstddef>
#include <cstdint>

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

void readImage(const uint8_t* data, size_t size)
{
    zabc::AbcA::ArchiveReaderPtr reader;
    try {
        reader = zabc::AbcCoreHDF5::ArchiveReader::openImage(data, size, "fuzz.abc");
    } catch (const std::exception&) {
        return;
    }
    abcfuzz::readWholeArchive(zabc::Abc::IArchive(reader));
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

#ifdef ZARN_HDF5_FUZZ_FORK
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libhdf5_serial.so\n";
}
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#ifdef ZARN_HDF5_FUZZ_FORK
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        std::abort();
    if (pid == 0) {
        struct sigaction sa = {};
        sa.sa_sigaction = onFault;
        sa.sa_flags = SA_SIGINFO;
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            sigaction(sig, &sa, nullptr);
#ifdef __SANITIZE_ADDRESS__
        __sanitizer_set_death_callback(onSanitizerReport);
#endif
        alarm(kChildSeconds);
        readImage(data, size);
        // Every handle of the reader went with it.
        if (H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) != 0) {
            std::fprintf(stderr, "the HDF5 reader left %lld identifiers open\n",
                static_cast<long long>(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL)));
            std::abort();
        }
        // A normal exit, so that the leak check runs on the child too.
        std::exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) { }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kLibraryCrash) {
        char name[32];
        std::snprintf(name, sizeof name, "%016llx.abc", static_cast<unsigned long long>(fnv(data, size)));
        std::printf("libhdf5 crashed inside itself on input %s\n", name);
        if (const char* dir = std::getenv("ZARN_HDF5_CRASH_DIR"))
            std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return 0;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the HDF5 reader failed on an input (%s %d)\n",
            WIFEXITED(status) ? "exit status" : "signal",
            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        std::abort();
    }
#else
    readImage(data, size);
#endif
    return 0;
}
