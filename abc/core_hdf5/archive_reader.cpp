#include "abc/core_hdf5/archive_reader.h"

#include "abc/core_hdf5/fd_driver.h"
#include "abc/core_hdf5/h5_file.h"
#include "abc/core_hdf5/object_reader.h"
#include "abc/util/error.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zabc {
namespace AbcCoreHDF5 {

using namespace AbcA;

namespace {

// The layout version of the HDF5 archives this reader knows.
constexpr int32_t kLayoutVersion = -8;
// The library version of archives written before it was stored.
constexpr int32_t kUnknownLibraryVersion = 9999;

int32_t readInt(const H5Group& root, const std::string& name)
{
    const Hid attr = root.openAttribute(name);
    int32_t v = 0;
    readNumber(attr.get(), H5T_NATIVE_INT32, &v, name);
    return v;
}

double readDouble(const H5Group& root, const std::string& name)
{
    const Hid attr = root.openAttribute(name);
    double v = 0;
    readNumber(attr.get(), H5T_NATIVE_DOUBLE, &v, name);
    return v;
}

// The library's cache of object headers is sized by their bytes in the
// file, but holds them decoded, several times larger: walking a wide
// archive filled it with every object's attributes up to its default
// bound of 32 MB of file bytes (several hundred MB of memory). A walk
// reads each header about once, so a small cache costs it nothing.
bool boundMetadataCache(hid_t fapl)
{
    H5AC_cache_config_t config;
    config.version = H5AC__CURR_CACHE_CONFIG_VERSION;
    if (H5Pget_mdc_config(fapl, &config) < 0)
        return false;
    config.set_initial_size = true;
    config.initial_size = 1 << 20;
    config.min_size = 1 << 18;
    config.max_size = 1 << 20;
    return H5Pset_mdc_config(fapl, &config) >= 0;
}

// What the library found wrong with the file it could not open, from its
// error stack: the innermost entry names the cause, the outer ones only the
// calls that passed it on.
struct OpenFault {
    hid_t minor = -1;
    std::string what;
};

herr_t innermostFault(unsigned n, const H5E_error2_t* e, void* data)
{
    auto* fault = static_cast<OpenFault*>(data);
    if (n == 0) {
        fault->minor = e->min_num;
        fault->what = e->desc ? e->desc : "";
    }
    return 0;
}

// The number after "label = " in the library's text, or 0.
uint64_t numberAfter(const std::string& text, const char* label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + std::strlen(label), nullptr, 10);
}

// Why the library refused to open the file, in words, for a reader who
// sees only the file's name and what it holds.
std::string openFailure(const H5File& file)
{
    OpenFault fault;
    // Walked upward, the innermost failure comes first.
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, innermostFault, &fault);
    if (fault.minor == H5E_TRUNCATED) {
        const uint64_t claimed = numberAfter(fault.what, "stored_eof = ");
        std::string why = "the file is truncated: it holds " + std::to_string(file.size) + " bytes";
        if (claimed > file.size)
            why += " of the " + std::to_string(claimed) + " its superblock says it has";
        return why;
    }
    if (fault.minor == H5E_NOTHDF5)
        return "the file has no HDF5 superblock";
    if (fault.minor == H5E_READERROR && fault.what.find("addr overflow") != std::string::npos)
        return "the file is truncated: its HDF5 structure refers past its end, " + std::to_string(file.size) +
            " bytes";
    if (fault.what.empty())
        return "its HDF5 structure is damaged";
    return "its HDF5 structure is damaged: " + fault.what;
}

} // namespace

ArchiveReaderPtr ArchiveReader::open(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwReadError("Could not open file: " + fileName);
    try {
        ArchiveReaderPtr ar = open(fileName, fd);
        ::close(fd);
        return ar;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

ArchiveReaderPtr ArchiveReader::open(const std::string& fileName, int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throwReadError("Could not open file: " + fileName);
    auto file = std::make_shared<H5File>();
    file->name = fileName;
    file->size = static_cast<uint64_t>(st.st_size);
    H5Lock lock;
    const Hid fapl(H5Pcreate(H5P_FILE_ACCESS));
    // A reader needs no lock on the file (and some file systems have none).
    if (!fapl.valid() || H5Pset_file_locking(fapl.get(), false, true) < 0 || !boundMetadataCache(fapl.get()))
        throwReadError("Could not open file: " + fileName);
    if (!useDescriptorDriver(fapl.get(), fd)) {
        const std::string why = descriptorDriverProblem();
        throwReadError("Could not open file: " + fileName + (why.empty() ? std::string() : " (" + why + ")"));
    }
    return openFile(file, fileName, fapl.get());
}

ArchiveReaderPtr ArchiveReader::openImage(const void* data, size_t size, const std::string& name)
{
    auto file = std::make_shared<H5File>();
    file->name = name;
    file->size = size;
    H5Lock lock;
    const Hid fapl(H5Pcreate(H5P_FILE_ACCESS));
    if (!fapl.valid() || H5Pset_fapl_core(fapl.get(), 1 << 16, false) < 0 ||
        H5Pset_file_image(fapl.get(), const_cast<void*>(data), size) < 0)
        throwReadError("Could not open file: " + name);
    return openFile(file, name, fapl.get());
}

ArchiveReaderPtr ArchiveReader::openFile(const H5FilePtr& file, const std::string& name, int64_t fapl)
{
    file->file = Hid(H5Fopen(name.c_str(), H5F_ACC_RDONLY, fapl));
    if (!file->file.valid())
        throwReadError("Could not open file: " + file->name + " (" + openFailure(*file) + ")");
    const Hid plist(H5Fget_create_plist(file->file.get()));
    hsize_t userBlock = 0;
    if (plist.valid() && H5Pget_userblock(plist.get(), &userBlock) >= 0)
        file->userBlock = userBlock;

    std::shared_ptr<ArchiveReader> ar(new ArchiveReader());
    ar->m_file = file;
    const H5GroupPtr root = openRoot(*file);
    const int32_t layout = root->hasAttribute("abc_version") ? readInt(*root, "abc_version") : -2147483647;
    if (layout != kLayoutVersion)
        throwReadError("Unsupported file version detected: " + std::to_string(layout));
    ar->m_version = root->hasAttribute("abc_release_version") ? readInt(*root, "abc_release_version")
                                                              : kUnknownLibraryVersion;
    ar->readTimeSamplings(*root);

    if (!root->hasLink("ABC"))
        throwReadError("Invalid Alembic file: no top object");
    const GroupPath rootPath {root->address};
    const H5GroupPtr top = openGroup(*file, *root, "ABC", rootPath, H5Group::kListLinks);
    auto header = std::make_shared<ObjectHeader>("ABC", "/", ObjectReader::readMetaData(*file, *top));
    ar->m_top = std::make_shared<ObjectReader>(file, header, top, rootPath);
    return ar;
}

ArchiveReader::~ArchiveReader()
{
    // The readers give their handles back under the library lock; the file
    // goes with the last of them.
    H5Lock lock;
    m_top.reset();
    m_file.reset();
}

void ArchiveReader::readTimeSamplings(const H5Group& root)
{
    // Sampling 0, the default, is not stored; each further one i is stored
    // as i.time (its times) with i.tspc (samples per cycle) and i.ttpc (time
    // per cycle), the latter two left out where they are implied.
    m_file->timeSamplings.push_back(std::make_shared<TimeSampling>());
    for (uint64_t i = 1;; ++i) {
        const std::string base = std::to_string(i);
        const bool hasSpc = root.hasAttribute(base + ".tspc");
        const bool hasTpc = root.hasAttribute(base + ".ttpc");
        if (!hasSpc && !hasTpc)
            break;
        // A sampling the reader cannot take stays in its place, invalid.
        TimeSamplingPtr ts;
        try {
            chrono_t tpc = 1.0;
            uint32_t spc = 1;
            if (hasSpc) {
                const Hid attr = root.openAttribute(base + ".tspc");
                readNumber(attr.get(), H5T_NATIVE_UINT32, &spc, base + ".tspc");
            }
            // Samples per cycle 1 is uniform at one second per sample.
            if (hasTpc && !(hasSpc && spc == 1))
                tpc = readDouble(root, base + ".ttpc");
            const Hid timesAttr = root.openAttribute(base + ".time");
            const std::vector<unsigned char> raw =
                readNumbers(*m_file, timesAttr.get(), H5T_NATIVE_DOUBLE, sizeof(double), base + ".time");
            std::vector<chrono_t> times(raw.size() / sizeof(double));
            std::memcpy(times.data(), raw.data(), raw.size());
            bool fits = false;
            if (spc == TimeSamplingType::AcyclicNumSamples()) {
                tpc = TimeSamplingType::AcyclicTimePerCycle();
                fits = true;
            } else if (spc == 1) {
                fits = times.size() == 1 && tpc != TimeSamplingType::AcyclicTimePerCycle();
            } else {
                fits = spc == times.size() && tpc != TimeSamplingType::AcyclicTimePerCycle();
            }
            if (fits && TimeSampling::isValidDefinition(tpc, times))
                ts = std::make_shared<TimeSampling>(tpc, std::move(times));
        } catch (const ReadError&) {
            ts.reset();
        }
        m_file->timeSamplings.push_back(std::move(ts));
    }
    if (root.hasAttribute("abc_max_samples")) {
        const Hid attr = root.openAttribute("abc_max_samples");
        const std::vector<unsigned char> raw =
            readNumbers(*m_file, attr.get(), H5T_NATIVE_INT64, sizeof(int64_t), "abc_max_samples");
        m_file->maxSamples.resize(raw.size() / sizeof(int64_t));
        std::memcpy(m_file->maxSamples.data(), raw.data(), raw.size());
    }
}

const std::string& ArchiveReader::getName() const
{
    return m_file->name;
}

size_t ArchiveReader::getNumTimeSamplings() const
{
    return m_file->timeSamplings.size();
}

ErrorLog* ArchiveReader::errorLog() const
{
    return &m_file->errors;
}

TimeSamplingPtr ArchiveReader::getTimeSampling(size_t i) const
{
    return i < m_file->timeSamplings.size() ? m_file->timeSamplings[i] : nullptr;
}

size_t ArchiveReader::getNumMaxSamples() const
{
    return m_file->maxSamples.size();
}

index_t ArchiveReader::getMaxNumSamplesForTimeSamplingIndex(size_t i) const
{
    return i < m_file->maxSamples.size() ? m_file->maxSamples[i] : 0;
}

} // namespace AbcCoreHDF5
} // namespace zabc
