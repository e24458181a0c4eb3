#include "abc/factory/i_factory.h"

#include "abc/factory/hdf5_readers.h"

#include <cstring>
#include <exception>

namespace zabc {
namespace AbcCoreFactory {

namespace {

// The first bytes of every file in the HDF5 container: only such a file
// loads the HDF5 readers. Read through the stream, they are in the window
// that the Ogawa reader then reads its own header from.
bool hasHdf5Signature(const Ogawa::IStreams& file)
{
    static const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    unsigned char head[sizeof kSignature];
    if (!file.inRange(0, sizeof head))
        return false;
    try {
        file.read(0, head, sizeof head);
    } catch (const std::exception&) {
        return false; // the Ogawa reader meets the same failure and says why
    }
    return std::memcmp(head, kSignature, sizeof kSignature) == 0;
}

} // namespace

Abc::IArchive IFactory::getArchive(const std::string& fileName, CoreType& out) const
{
    out = kUnknown;
    // The file is opened once, and the container its first bytes name reads
    // that descriptor.
    std::string error;
    Ogawa::IStreamsPtr file = Ogawa::IStreams::openFile(fileName, error);
    if (!file)
        return Abc::IArchive::invalid(fileName, error);
    if (hasHdf5Signature(*file)) {
        // libhdf5 may crash inside itself on a damaged file: it runs in a
        // process of its own, which these readers are clients of, and which
        // is handed this descriptor.
        const int fd = file->releaseDescriptor();
        file.reset();
        if (AbcA::ArchiveReaderPtr reader = openHdf5Archive(fd, fileName, error)) {
            out = kHDF5;
            return Abc::IArchive(std::move(reader));
        }
        // A damaged HDF5 archive is not read either: kUnknown, with the
        // reason the HDF5 reader gave (or why there is no HDF5 reader).
        return Abc::IArchive::invalid(fileName, error);
    }
    Abc::IArchive ogawa = Abc::IArchive::fromStream(file);
    if (ogawa.valid()) {
        out = kOgawa;
        return ogawa;
    }
    // A damaged Ogawa archive is not an Ogawa archive either: kUnknown, with
    // the reason the Ogawa reader gave.
    return Abc::IArchive::invalid(fileName,
        ogawa.getErrorText().empty() ? "Unknown archive format: " + fileName : ogawa.getErrorText());
}

} // namespace AbcCoreFactory
} // namespace zabc
