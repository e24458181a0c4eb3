/*
 * Checks that a stream holds an Ogawa archive and builds the shared ArchiveData and the top
 * ObjectReader for it. open checks the 16-byte file header, the layout of the root group's first
 * six children, and the layout and library version blocks. It then parses the archive metadata,
 * the time samplings and the indexed metadata into the ArchiveData. The indexed metadata has to be
 * read before the top object is made, because the ObjectReader constructor looks child metadata up
 * by index. Every failure throws, so a reader that open returns has all of these filled.
 */
#include "abc/core_ogawa/archive_reader.h"

#include "abc/core_ogawa/byte_cursor.h"
#include "abc/ogawa/endian.h"
#include "abc/util/error.h"

#include <cstring>

namespace zabc {
namespace AbcCoreOgawa {

using namespace AbcA;

namespace {
// Larger indexed metadata blocks are refused before they are read into memory.
constexpr uint64_t kMaxIndexedMetaDataBytes = 65536;
constexpr int32_t kMinLibraryVersion = 9999;
} // namespace

bool ArchiveReader::hasOgawaMagic(const Ogawa::IStreams& stream)
{
    unsigned char head[5];
    // A stream shorter than five bytes is simply not Ogawa, and nothing is read from it.
    if (!stream.inRange(0, 5))
        return false;
    stream.read(0, head, 5);
    return std::memcmp(head, "Ogawa", 5) == 0;
}

ArchiveReaderPtr ArchiveReader::open(const Ogawa::IStreamsPtr& stream)
{
    unsigned char head[16];
    // An empty file, a text or any file without the signature is no archive
    // at all: said so, rather than only that this reader could not open it.
    if (stream->size() == 0)
        throwReadError("Not an Alembic archive: " + stream->fileName() + " is empty");
    if (!stream->inRange(0, 16))
        throwReadError(
            "Not an Alembic archive: " + stream->fileName() + " is shorter than an archive's header");
    stream->read(0, head, 16);
    if (std::memcmp(head, "Ogawa", 5) != 0)
        throwReadError(
            "Not an Alembic archive: " + stream->fileName() + " does not begin with an archive's signature");
    // Bytes 0 to 4 hold the signature, byte 5 must be 0xff, bytes 6 and 7 must read 0 and 1, and
    // bytes 8 to 15 hold the little-endian root group offset.
    if (head[6] != 0 || head[7] != 1)
        throwReadError("Could not open as Ogawa file: " + stream->fileName());
    if (head[5] != 0xff)
        throwReadError("Ogawa file not cleanly closed while being written: " + stream->fileName());
    const uint64_t rootOffset = Ogawa::readLE64(head + 8);

    ArchiveReaderPtr ar(new ArchiveReader());
    ar->m_name = stream->fileName();
    ar->m_data = std::make_shared<ArchiveData>();
    ar->m_data->stream = stream;
    // A sound archive holds all its tables and header blocks, so no walk of
    // one comes near the file's size in any part of the budget.
    ar->m_data->maxHeaderBytes = stream->size() + 4096;

    // The root must be a real group: offset zero and offsets with kDataBit set are refused here,
    // as ObjectReader also refuses them.
    if (rootOffset == 0 || (rootOffset & Ogawa::kDataBit))
        throwReadError("Invalid Alembic file: bad root group offset");
    const Ogawa::IGroup root(stream, rootOffset);
    // Children 0 and 1 hold the layout and library versions, 2 the top object's group, 3 the
    // archive metadata, 4 the time samplings and 5 the indexed metadata. Children past the sixth
    // are allowed.
    if (root.numChildren() < 6 || !root.isChildData(0) || !root.isChildData(1) || !root.isChildGroup(2) ||
        !root.isChildData(3) || !root.isChildData(4) || !root.isChildData(5))
        throwReadError("Invalid Alembic file");

    unsigned char word[4];
    const Ogawa::IData layout = root.childData(stream, 0);
    if (layout.size() != 4)
        throwReadError("Invalid Alembic file: bad layout version block");
    layout.read(*stream, 0, word, 4);
    if (Ogawa::readLE32(word) != 0)
        throwReadError("Unsupported Alembic-on-Ogawa layout version");

    const Ogawa::IData version = root.childData(stream, 1);
    if (version.size() != 4)
        throwReadError("Invalid Alembic file: bad library version block");
    version.read(*stream, 0, word, 4);
    ar->m_version = static_cast<int32_t>(Ogawa::readLE32(word));
    if (ar->m_version < kMinLibraryVersion)
        throwReadError("Unsupported Alembic library version " + std::to_string(ar->m_version));

    const Ogawa::IData meta = root.childData(stream, 3);
    std::string metaText(static_cast<size_t>(meta.size()), '\0');
    // An empty block is not read, and the empty text is parsed as it stands.
    if (!metaText.empty())
        meta.read(*stream, 0, &metaText[0], metaText.size());
    ar->m_metaData = MetaData::parse(metaText);

    ar->readTimeSamplings(root.childData(stream, 4));
    ar->readIndexedMetaData(root.childData(stream, 5));

    auto topHeader = std::make_shared<ObjectHeader>("ABC", "/", ar->m_metaData);
    // The top object is reached through root entry 2 on a first reach. Its path starts with the
    // root's offset, so no group can lead back to the root.
    ar->m_top = std::make_shared<ObjectReader>(ar->m_data, topHeader, root.childRef(2),
        childRefPosition(rootOffset, 2), GroupPath {rootOffset}, true);
    return ar;
}

// Each record holds a u32 maximum sample count, a little-endian double time per cycle, a u32 time
// count k and then k doubles.
void ArchiveReader::readTimeSamplings(const Ogawa::IData& block)
{
    std::vector<unsigned char> raw(static_cast<size_t>(block.size()));
    block.read(*m_data->stream, 0, raw.data(), raw.size());
    ByteCursor c(raw.data(), raw.size());
    while (!c.atEnd()) {
        const uint32_t maxSamples = c.u32();
        unsigned char buf[8];
        for (unsigned char& b : buf)
            b = c.u8();
        const double tpc = Ogawa::readLEDouble(buf);
        const uint32_t k = c.u32();
        if (k == 0)
            throwReadError("Time sampling without stored times");
        // The check runs in 64 bits before the times vector is allocated. A huge k in a short
        // block therefore throws instead of allocating, for example k = 0x20000000 needs 4 GiB.
        if (static_cast<uint64_t>(k) * 8 > c.remaining())
            throwReadError("Time sampling block ends early");
        std::vector<chrono_t> times(k);
        for (uint32_t i = 0; i < k; ++i) {
            for (unsigned char& b : buf)
                b = c.u8();
            times[i] = Ogawa::readLEDouble(buf);
        }
        // An invalid definition still takes a null entry, so sampling indices stay aligned with
        // maxSamples and with the indices objects store.
        if (TimeSampling::isValidDefinition(tpc, times))
            m_data->timeSamplings.push_back(std::make_shared<TimeSampling>(tpc, std::move(times)));
        else
            m_data->timeSamplings.push_back(nullptr);
        m_data->maxSamples.push_back(maxSamples);
    }
    // An empty block yields a single default sampling with a maximum of 0 samples, so index 0
    // always exists.
    if (m_data->timeSamplings.empty()) {
        m_data->timeSamplings.push_back(std::make_shared<TimeSampling>());
        m_data->maxSamples.push_back(0);
    }
}

void ArchiveReader::readIndexedMetaData(const Ogawa::IData& block)
{
    if (block.size() > kMaxIndexedMetaDataBytes)
        throwReadError("Indexed metadata table too large");
    std::vector<unsigned char> raw(static_cast<size_t>(block.size()));
    block.read(*m_data->stream, 0, raw.data(), raw.size());
    // The empty metadata is pushed first, so stored entry j becomes index j+1. Each stored entry
    // is a u8 length and then up to 255 bytes of text.
    m_data->indexedMetaData.emplace_back();
    ByteCursor c(raw.data(), raw.size());
    while (!c.atEnd()) {
        const uint8_t len = c.u8();
        m_data->indexedMetaData.push_back(MetaData::parse(c.str(len)));
    }
}

} // namespace AbcCoreOgawa
} // namespace zabc
