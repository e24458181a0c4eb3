#include "abc/testing/hdf5.h"

#include "abc/factory/hdf5_client.h"
#include "abc/factory/hdf5_server.h"
#include "abc/util/module_path.h"

#include <sys/stat.h>

namespace zabc {
namespace AbcCoreFactory {

namespace {

// Read under the HDF5 lock, by the server as it starts.
Hdf5ServerChoice& testChoice()
{
    static Hdf5ServerChoice choice;
    return choice;
}

// Sums what each archive file of the process holds: their numbers run from
// 1, and none is ever dropped.
template <class F> uint64_t sumOverArchives(F of)
{
    const Hdf5Locked locked;
    const Hdf5Client& client = Hdf5Client::of(locked);
    uint64_t sum = 0;
    for (uint32_t id = 1; const Hdf5File* f = client.fileNumbered(id); ++id)
        sum += of(*f);
    return sum;
}

} // namespace

Hdf5ServerChoice hdf5ServerChoice()
{
    Hdf5ServerChoice choice = testChoice();
    if (choice.program.empty())
        choice.program = besideThisBinary(AbcCoreHDF5::wire::kServerFile);
    return choice;
}

void hdf5UseServerForTesting(const std::string& program, unsigned progressSeconds)
{
    const Hdf5Locked locked;
    Hdf5Server::get(locked).replace();
    testChoice().program = program;
    testChoice().progressSeconds = progressSeconds ? progressSeconds : kHdf5ProgressSeconds;
}

void hdf5BeforeEachRequestForTesting(void (*f)(pid_t server))
{
    const Hdf5Locked locked;
    Hdf5Server::get(locked).replace();
    testChoice().beforeRequest = f;
}

pid_t hdf5ServerPidForTesting()
{
    const Hdf5Locked locked;
    return Hdf5Server::get(locked).pid();
}

uint64_t hdf5ServersStarted()
{
    const Hdf5Locked locked;
    return Hdf5Server::get(locked).generation();
}

uint64_t hdf5CachedBytesForTesting()
{
    const Hdf5Locked locked;
    struct stat st;
    const int fd = Hdf5Client::of(locked).cacheFd();
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

uint64_t hdf5AnswersKept()
{
    return sumOverArchives([](const Hdf5File& f) {
        uint64_t n = 0;
        for (const Hdf5File::KeptAnswer& a : f.answers)
            n += a.key.op != AbcCoreHDF5::wire::kCompound ||
                f.nodes[a.key.node].step != AbcCoreHDF5::wire::kSubCompound;
        return n;
    });
}

uint64_t hdf5BundleEntriesUnpacked()
{
    return sumOverArchives([](const Hdf5File& f) { return f.alongEntries; });
}

uint64_t hdf5HostBytesForTesting()
{
    return sumOverArchives([](const Hdf5File& f) { return f.hostBytes; });
}

} // namespace AbcCoreFactory
} // namespace zabc
