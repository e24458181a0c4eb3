#pragma once
// An opened archive. Opening never throws: a file that cannot be read gives
// an invalid archive whose getErrorText() says why.
#include "abc/abc/object.h"
#include "abc/ogawa/i_streams.h"

#include <string>
#include <vector>

namespace zabc {
namespace Abc {

class IArchive {
public:
    IArchive() = default;
    // Opens an Ogawa archive.
    explicit IArchive(const std::string& fileName);
    // Opens an Ogawa archive held in memory (a copy is kept).
    static IArchive fromBuffer(const void* data, size_t size);
    // Opens the Ogawa archive of a file already open (the factory opens each
    // file once, whatever its container).
    static IArchive fromStream(const Ogawa::IStreamsPtr& stream);
    // The archive a container's reader opened (AbcCoreFactory does that).
    explicit IArchive(AbcA::ArchiveReaderPtr reader);
    // An invalid archive carrying an error text.
    static IArchive invalid(const std::string& fileName, const std::string& error);

    bool valid() const { return m_reader != nullptr; }
    explicit operator bool() const { return valid(); }
    const std::string& getName() const { return m_fileName; }
    // The container the archive was read from: "Ogawa" or "HDF5"; empty
    // for an invalid archive.
    std::string getCoreName() const;
    IObject getTop() const;
    int32_t getArchiveVersion() const;
    const MetaData& getMetaData() const;

    uint32_t getNumTimeSamplings() const;
    // Null for an index out of range or a stored sampling that is not valid.
    AbcA::TimeSamplingPtr getTimeSampling(uint32_t i) const;
    index_t getMaxNumSamplesForTimeSamplingIndex(uint32_t i) const;

    // Text of the last error (opening, or any later read through this archive).
    std::string getErrorText() const;
    // How many reads through this archive failed (each one left something
    // out), and the distinct texts of the first of them, oldest first; the
    // opening error alone for an archive that could not be opened.
    uint64_t getNumErrors() const;
    std::vector<std::string> getErrorTexts() const;
    const AbcA::ArchiveReaderPtr& reader() const { return m_reader; }

private:
    void openStream(const Ogawa::IStreamsPtr& stream);
    std::string m_fileName;
    std::string m_openError;
    AbcA::ArchiveReaderPtr m_reader;
};

// Archive start and end times: the earliest first and latest last sample of
// the samplings other than the default that hold more than one sample; when
// there are none, of those that hold one; else the default sampling's first
// and last. An archive without samples gives DBL_MAX and -DBL_MAX.
void GetArchiveStartAndEndTime(const IArchive& archive, double& start, double& end);

} // namespace Abc
} // namespace zabc
