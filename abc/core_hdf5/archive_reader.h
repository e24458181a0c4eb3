#pragma once
// Opens an Alembic archive stored in the HDF5 container: checks the layout
// version on the file's root group, reads the library version, the time
// samplings and their sample counts, and the top object /ABC, whose
// metadata is the archive's.
#include "abc/abca/abstract_readers.h"

#include <memory>
#include <string>

namespace zabc {
namespace AbcCoreHDF5 {

class H5File;
struct H5Group;

class ArchiveReader : public AbcA::ArchiveReader {
public:
    // Throw ReadError when the file or bytes do not hold a readable archive.
    static AbcA::ArchiveReaderPtr open(const std::string& fileName);
    // The archive named fileName, read through the open descriptor fd
    // (fd_driver.h): no name is looked at, so a file renamed over or
    // deleted since fd was opened reads on. fd may be closed afterwards.
    static AbcA::ArchiveReaderPtr open(const std::string& fileName, int fd);
    // An archive held in memory (the library keeps a copy); name labels it.
    static AbcA::ArchiveReaderPtr openImage(const void* data, size_t size, const std::string& name);

    ~ArchiveReader() override;
    const char* getCoreName() const override { return "HDF5"; }
    const std::string& getName() const override;
    int32_t getArchiveVersion() const override { return m_version; }
    const AbcA::MetaData& getMetaData() const override { return m_top->getHeader().getMetaData(); }
    AbcA::ObjectReaderPtr getTop() const override { return m_top; }
    size_t getNumTimeSamplings() const override;
    AbcA::TimeSamplingPtr getTimeSampling(size_t i) const override;
    AbcA::index_t getMaxNumSamplesForTimeSamplingIndex(size_t i) const override;
    AbcA::ErrorLog* errorLog() const override;
    // How many sample counts the archive stores (getMaxNumSamples...
    // answers 0 past them).
    size_t getNumMaxSamples() const;

private:
    ArchiveReader() = default;
    static AbcA::ArchiveReaderPtr openFile(
        const std::shared_ptr<H5File>& file, const std::string& name, int64_t fapl);
    void readTimeSamplings(const H5Group& root);

    std::shared_ptr<H5File> m_file;
    int32_t m_version = 0;
    AbcA::ObjectReaderPtr m_top;
};

} // namespace AbcCoreHDF5
} // namespace zabc
