/*
 * Opens an Ogawa archive from a file, a memory buffer or an already open stream, or wraps a reader
 * opened elsewhere, and answers queries about it; each query on an archive without a reader
 * returns an empty value instead of failing. Errors come from two places: m_openError holds why
 * opening failed, and once a reader exists its error log holds later read failures, which the
 * error accessors prefer.
 */
#include "abc/abc/archive.h"

#include "abc/abc/guarded_call.h"
#include "abc/core_ogawa/archive_reader.h"
#include "text/shown_text.h"

#include <algorithm>
#include <cfloat>

namespace zabc {
namespace Abc {

IArchive::IArchive(const std::string& fileName)
    : m_fileName(fileName)
{
    std::string err;
    // On failure openFile returns null and leaves the reason in err; the archive then stays
    // without a reader, so valid() is false.
    Ogawa::IStreamsPtr stream = Ogawa::IStreams::openFile(fileName, err);
    if (!stream) {
        // The reason names the file, which a scene file may have named.
        m_openError = shownText(err);
        return;
    }
    openStream(stream);
}

IArchive IArchive::fromBuffer(const void* data, size_t size)
{
    return fromStream(Ogawa::IStreams::fromBuffer(data, size));
}

IArchive IArchive::fromStream(const Ogawa::IStreamsPtr& stream)
{
    IArchive a;
    // stream must not be null: it is dereferenced before anything checks it.
    a.m_fileName = stream->fileName();
    a.openStream(stream);
    return a;
}

IArchive::IArchive(AbcA::ArchiveReaderPtr reader)
    : m_reader(std::move(reader))
{
    if (m_reader)
        m_fileName = m_reader->getName();
}

IArchive IArchive::invalid(const std::string& fileName, const std::string& error)
{
    IArchive a;
    a.m_fileName = fileName;
    a.m_openError = shownText(error);
    return a;
}

void IArchive::openStream(const Ogawa::IStreamsPtr& stream)
{
    // No archive holds the error yet: the archive keeps it as its own.
    guardedCall([&] { m_reader = AbcCoreOgawa::ArchiveReader::open(stream); },
        [&](const std::exception& e) {
            // Dropping any partly set reader keeps valid() false, so the caught text is all the
            // archive reports.
            m_reader.reset();
            m_openError = e.what();
        });
}

std::string IArchive::getCoreName() const
{
    return m_reader ? m_reader->getCoreName() : std::string();
}

IObject IArchive::getTop() const
{
    return m_reader ? IObject(m_reader) : IObject();
}

int32_t IArchive::getArchiveVersion() const
{
    return m_reader ? m_reader->getArchiveVersion() : 0;
}

const MetaData& IArchive::getMetaData() const
{
    // A function-local static, so the returned reference stays valid even for an invalid archive.
    static const MetaData empty;
    return m_reader ? m_reader->getMetaData() : empty;
}

uint32_t IArchive::getNumTimeSamplings() const
{
    return m_reader ? static_cast<uint32_t>(m_reader->getNumTimeSamplings()) : 0;
}

AbcA::TimeSamplingPtr IArchive::getTimeSampling(uint32_t i) const
{
    return m_reader ? m_reader->getTimeSampling(i) : nullptr;
}

index_t IArchive::getMaxNumSamplesForTimeSamplingIndex(uint32_t i) const
{
    return m_reader ? m_reader->getMaxNumSamplesForTimeSamplingIndex(i) : 0;
}

std::string IArchive::getErrorText() const
{
    if (m_reader) {
        // A read error recorded after opening outranks the opening error; an empty last error
        // falls back to m_openError.
        std::string e = m_reader->errorLog()->lastError();
        if (!e.empty())
            return e;
    }
    return m_openError;
}

uint64_t IArchive::getNumErrors() const
{
    if (m_reader)
        return m_reader->errorLog()->errorCount();
    // Without a reader the opening error counts as one error, or none when the archive was built
    // empty.
    return m_openError.empty() ? 0 : 1;
}

std::vector<std::string> IArchive::getErrorTexts() const
{
    if (m_reader)
        return m_reader->errorLog()->errorTexts();
    if (m_openError.empty())
        return {};
    return {m_openError};
}

void GetArchiveStartAndEndTime(const IArchive& archive, double& start, double& end)
{
    // The default sampling (index 0, a sample a second from 0) holds what was
    // given no sampling of its own, and a sampling of one sample marks a
    // moment rather than a range: the animated samplings decide when there
    // are any, then the single ones, then the default.
    struct Range {
        // Sentinels: a range never widened keeps them, which lets empty() tell it apart, and an
        // archive with no usable sampling returns them unchanged.
        double start = DBL_MAX;
        double end = -DBL_MAX;
        bool empty() const { return start == DBL_MAX && end == -DBL_MAX; }
        void widen(double first, double last)
        {
            start = std::min(start, first);
            end = std::max(end, last);
        }
    };
    Range animated, single, byDefault;
    for (uint32_t i = 0; i < archive.getNumTimeSamplings(); ++i) {
        const index_t n = archive.getMaxNumSamplesForTimeSamplingIndex(i);
        const AbcA::TimeSamplingPtr ts = archive.getTimeSampling(i);
        // A null sampling or one with no samples adds nothing; this also keeps n - 1 from going
        // below zero.
        if (!ts || n < 1)
            continue;
        if (i == 0)
            byDefault = Range {ts->getSampleTime(0), ts->getSampleTime(n - 1)};
        else if (n == 1)
            single.widen(ts->getSampleTime(0), ts->getSampleTime(0));
        else
            animated.widen(ts->getSampleTime(0), ts->getSampleTime(n - 1));
    }
    // Example: default times 0, 1, 2; index 1 holds one sample at 5.0; index 2 runs from 1.0 to
    // 3.0. Animated is [1, 3] and wins; without index 2, single gives [5, 5].
    const Range& chosen = !animated.empty() ? animated : !single.empty() ? single : byDefault;
    start = chosen.start;
    end = chosen.end;
}

} // namespace Abc
} // namespace zabc
