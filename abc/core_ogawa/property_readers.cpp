/*
 * Reads the property groups of an archive. Scalar and array readers map a sample index to a stored
 * slot through slotOf, then read that slot's block: its first kKeySize bytes are a digest, and the
 * payload follows. Array groups keep two children per slot, the data block and then the dimensions
 * block. A compound parses the header block kept as its last child into entries, indexes them by
 * name, and hands out sub-property readers. Each reader is cached through a weak reference under a
 * mutex. Every constructor calls reachGroup before it opens its group.
 */
#include "abc/core_ogawa/property_readers.h"

#include "abc/core_ogawa/byte_cursor.h"
#include "abc/util/error.h"

#include <algorithm>
#include <cstring>

namespace zabc {
namespace AbcCoreOgawa {

using namespace AbcA;

namespace {

// Every non-empty stored block starts with this many bytes of digest, which getKey copies into
// ArraySampleKey; the payload is what follows.
constexpr uint64_t kKeySize = 16;

// Equal samples cost the file nothing (a run of them is one stored slot and
// a count), so a property's sample count is bounded by a generous multiple of
// the bytes the file holds instead: the smallest archive the library this
// mirrors writes for a property of equal samples, 459 bytes, still carries
// 30 million of them, a sample per frame for two weeks at 24 frames a second.
// Bytes of a hole count for nothing (IStreams::heldBytes), so padding a file
// buys no samples.
constexpr uint64_t kMaxSamplesPerHeldByte = 65536;
// Each changed sample has a slot of its own, a reference of at least 8
// bytes in its property's group.
constexpr uint64_t kMinChangedSampleBytes = 8;

// Splits a payload of 0-terminated 8-bit strings; throws when the last one
// has no terminator.
std::vector<std::string> splitStrings(BlockBytes& raw)
{
    // Each 0 byte closes one string, so "a\0\0b\0" yields {"a", "", "b"} and an empty payload
    // yields no strings.
    std::vector<std::string> out;
    const unsigned char* p = raw.data();
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i)
        if (p[i] == 0) {
            out.emplace_back(reinterpret_cast<const char*>(p + start), i - start);
            start = i + 1;
        }
    // "a\0b" leaves start at 2 against a size of 3, so the trailing "b" is rejected.
    if (start != raw.size())
        throwReadError("Unterminated string in a sample");
    return out;
}

// Reads 4-byte little-endian code units; each 0 unit closes a string, so the 12 bytes of 'a', 'b',
// 0 give {"ab"}.
std::vector<std::wstring> splitWstrings(BlockBytes& raw)
{
    if (raw.size() % 4 != 0)
        throwReadError("Wide string payload is not a whole number of characters");
    std::vector<std::wstring> out;
    std::wstring cur;
    bool open = false;
    for (size_t i = 0; i < raw.size(); i += 4) {
        const uint32_t c = Ogawa::readLE32(raw.data() + i);
        if (c == 0) {
            out.push_back(cur);
            cur.clear();
            open = false;
        } else {
            cur.push_back(static_cast<wchar_t>(c));
            open = true;
        }
    }
    // open is set only by a nonzero unit after the last terminator.
    if (open)
        throwReadError("Unterminated wide string in a sample");
    return out;
}

// True when a * b does not fit in 64 bits; otherwise out holds the product.
bool mulOverflow(uint64_t a, uint64_t b, uint64_t& out)
{
    return __builtin_mul_overflow(a, b, &out);
}

} // namespace

// ---------------------------------------------------------------- simple

SimplePropertyReader::SimplePropertyReader(ArchiveDataPtr archive, PropertyHeaderPtr header,
    const SampleInfo& info, uint64_t groupRef, uint64_t refAt, bool parentFirst)
    : m_archive(std::move(archive))
    , m_header(std::move(header))
    , m_info(info)
{
    if (groupRef & Ogawa::kDataBit)
        throwReadError("Property " + m_header->getName() + " refers to a data block instead of a group");
    const uint64_t fileSize = m_archive->stream->size();
    // Stays UINT64_MAX only when the multiplication overflows; 459 held bytes give 459 * 65536 =
    // 30,081,024 samples.
    uint64_t maxSamples = UINT64_MAX;
    // Counts up to kMaxSamplesPerHeldByte pass without the held-bytes bound, as does a bound too
    // large to represent.
    const bool unbounded = m_info.numSamples <= kMaxSamplesPerHeldByte ||
        mulOverflow(m_archive->stream->heldBytes(), kMaxSamplesPerHeldByte, maxSamples);
    // A constant property (first and last changed both 0) still counts here, but its difference of
    // 0 fails only for a file under 8 bytes.
    const bool changes = m_info.lastChanged >= m_info.firstChanged && m_info.numSamples > 0;
    // Each changed sample needs its own slot of at least kMinChangedSampleBytes, so an 800-byte
    // file allows a lastChanged - firstChanged of at most 99.
    if ((!unbounded && m_info.numSamples > maxSamples) ||
        (changes && m_info.lastChanged - m_info.firstChanged >= fileSize / kMinChangedSampleBytes))
        throwReadError("Property " + m_header->getName() + " claims more samples than the file can hold");
    m_archive->reachGroup(groupRef, refAt, parentFirst);
    m_group = Ogawa::IGroup(m_archive->stream, groupRef);
    // Slot 0 is read by every sample index, so a property with samples needs at least one child.
    if (m_info.numSamples > 0 && m_group.numChildren() == 0)
        throwReadError("Property " + m_header->getName() + " has samples but no stored data");
}

// Slot 0 holds the samples before firstChanged, and all samples when both bounds are 0. Samples in
// [firstChanged, lastChanged) get their own slots from 1, and the samples from lastChanged on
// share the slot after those. With first 2 and last 5, indices 0 and 1 give 0, then 2, 3 and 4
// give 1, 2 and 3, and every index from 5 gives 4.
uint64_t SimplePropertyReader::slotOf(index_t i) const
{
    // Negative indices are rejected before the cast to unsigned.
    if (i < 0 || static_cast<uint64_t>(i) >= m_info.numSamples)
        throwReadError(
            "Sample index " + std::to_string(i) + " past the sample count of " + m_header->getName());
    const uint64_t idx = static_cast<uint64_t>(i);
    const uint64_t f = m_info.firstChanged;
    const uint64_t l = m_info.lastChanged;
    if (idx < f || (f == 0 && l == 0))
        return 0;
    if (idx >= l)
        return l - f + 1;
    return idx - f + 1;
}

// ---------------------------------------------------------------- scalar

Ogawa::IData ScalarPropertyReader::slotData(index_t i) const
{
    const uint64_t slot = slotOf(i);
    // Catches a header whose sample range claims more slots than the group stores.
    if (slot >= m_group.numChildren())
        throwReadError("Sample " + std::to_string(i) + " of " + m_header->getName() + " is not stored");
    Ogawa::IData data = m_group.childData(m_archive->stream, static_cast<size_t>(slot));
    // This guarantees that data.size() - kKeySize cannot wrap in the callers.
    if (data.size() < kKeySize)
        throwReadError("Scalar sample of " + m_header->getName() + " is too short");
    return data;
}

void ScalarPropertyReader::getSample(index_t i, void* dst) const
{
    const DataType& dt = m_header->getDataType();
    const uint64_t expected = dt.getNumBytes();
    // A data type with no fixed byte size has 0 here; such scalars go through the string getters.
    if (expected == 0)
        throwReadError("Scalar property " + m_header->getName() + " does not hold fixed-size values");
    Ogawa::IData data = slotData(i);
    // The payload must match the data type exactly, so dst always receives expected bytes.
    if (data.size() - kKeySize != expected)
        throwReadError("Scalar sample of " + m_header->getName() + " has the wrong size");
    data.read(*m_archive->stream, kKeySize, dst, expected);
}

void ScalarPropertyReader::getStringSample(index_t i, std::vector<std::string>& out) const
{
    if (m_header->getDataType().getPod() != kStringPOD)
        throwReadError("Scalar property " + m_header->getName() + " is not a string");
    Ogawa::IData data = slotData(i);
    BlockBytes raw(data.size() - kKeySize);
    data.read(*m_archive->stream, kKeySize, raw.data(), raw.size());
    out = splitStrings(raw);
    // A scalar string sample holds exactly extent strings, e.g. 3 for an extent of 3.
    if (out.size() != m_header->getDataType().getExtent())
        throwReadError("Scalar string sample of " + m_header->getName() + " has the wrong number of strings");
}

void ScalarPropertyReader::getWstringSample(index_t i, std::vector<std::wstring>& out) const
{
    if (m_header->getDataType().getPod() != kWstringPOD)
        throwReadError("Scalar property " + m_header->getName() + " is not a wide string");
    Ogawa::IData data = slotData(i);
    BlockBytes raw(data.size() - kKeySize);
    data.read(*m_archive->stream, kKeySize, raw.data(), raw.size());
    out = splitWstrings(raw);
    if (out.size() != m_header->getDataType().getExtent())
        throwReadError(
            "Scalar wide string sample of " + m_header->getName() + " has the wrong number of strings");
}

void ScalarPropertyReader::getKey(index_t i, ArraySampleKey& key) const
{
    Ogawa::IData data = slotData(i);
    // numBytes is the payload size alone, leaving out the digest.
    key.numBytes = data.size() - kKeySize;
    data.read(*m_archive->stream, 0, key.digest, kKeySize);
}

// ---------------------------------------------------------------- array

void ArrayPropertyReader::slotBlocks(index_t i, Ogawa::IData& data, Ogawa::IData& dims) const
{
    // Data sits at child 2*slot and dimensions at 2*slot+1; halving the count ignores an odd
    // trailing child.
    const uint64_t slot = slotOf(i);
    if (slot >= m_group.numChildren() / 2)
        throwReadError("Sample " + std::to_string(i) + " of " + m_header->getName() + " is not stored");
    data = m_group.childData(m_archive->stream, static_cast<size_t>(2 * slot));
    dims = m_group.childData(m_archive->stream, static_cast<size_t>(2 * slot + 1));
    // An empty data block is an empty sample with no digest; any other block must hold at least
    // the digest.
    if (data.size() != 0 && data.size() < kKeySize)
        throwReadError("Array sample of " + m_header->getName() + " is too short");
}

Dimensions ArrayPropertyReader::readDimensions(const Ogawa::IData& dims) const
{
    // Each dimension is one 8-byte little-endian value, so a 16-byte block gives two dimensions
    // and an empty block gives none.
    if (dims.size() % 8 != 0)
        throwReadError("Dimensions of " + m_header->getName() + " are not whole 64-bit values");
    BlockBytes raw(dims.size());
    dims.read(*m_archive->stream, 0, raw.data(), raw.size());
    std::vector<uint64_t> d(raw.size() / 8);
    for (size_t k = 0; k < d.size(); ++k)
        d[k] = Ogawa::readLE64(raw.data() + 8 * k);
    return Dimensions(std::move(d));
}

ArraySamplePtr ArrayPropertyReader::getSample(index_t i) const
{
    Ogawa::IData data, dimsBlock;
    slotBlocks(i, data, dimsBlock);
    const DataType& dt = m_header->getDataType();
    const std::string& name = m_header->getName();
    // An empty data block has no key to skip, so its payload is 0.
    const uint64_t payload = data.size() == 0 ? 0 : data.size() - kKeySize;
    Dimensions dims;
    // Dimensions are read only when a block is stored; settleDimensions learns whether they came
    // from the file and gets the element count found below.
    const bool storedDims = dimsBlock.size() > 0;
    if (storedDims)
        dims = readDimensions(dimsBlock);

    auto settleDims = [&](uint64_t count) { settleDimensions(dims, storedDims, count, false, name); };
    // Each string element holds extent strings.
    auto stringSample = [&](auto strings) {
        if (strings.size() % dt.getExtent() != 0)
            throwReadError("String sample of " + name + " is not a whole number of elements");
        settleDims(strings.size() / dt.getExtent());
        return std::make_shared<ArraySample>(dt, dims, std::move(strings));
    };

    // String payloads are read whole and split, because their element size is not fixed.
    if (dt.getPod() == kStringPOD || dt.getPod() == kWstringPOD) {
        BlockBytes raw(payload);
        if (payload)
            data.read(*m_archive->stream, kKeySize, raw.data(), raw.size());
        if (dt.getPod() == kStringPOD)
            return stringSample(splitStrings(raw));
        return stringSample(splitWstrings(raw));
    }

    const uint64_t elementBytes = dt.getNumBytes();
    if (elementBytes == 0)
        throwReadError("Array property " + name + " has no fixed element size");
    // With 12-byte elements, a 24-byte payload is two elements and a 20-byte one is rejected.
    if (payload % elementBytes != 0)
        throwReadError("Array sample of " + name + " is not a whole number of elements");
    settleDims(payload / elementBytes);
    auto sample = std::make_shared<ArraySample>(dt, dims, payload);
    // An empty sample skips the read; sample already has room for payload bytes.
    if (payload)
        data.read(*m_archive->stream, kKeySize, sample->writableData(), payload);
    return sample;
}

void ArrayPropertyReader::getKey(index_t i, ArraySampleKey& key) const
{
    Ogawa::IData data, dims;
    slotBlocks(i, data, dims);
    // Reset first, so an empty sample leaves the key at its zero value.
    key = ArraySampleKey();
    if (data.size() == 0)
        return;
    key.numBytes = data.size() - kKeySize;
    data.read(*m_archive->stream, 0, key.digest, kKeySize);
}

Dimensions ArrayPropertyReader::getDimensions(index_t i) const
{
    Ogawa::IData data, dims;
    slotBlocks(i, data, dims);
    // Stored dimensions win; without them the element count comes from the payload size.
    if (dims.size() > 0)
        return readDimensions(dims);
    const uint64_t elementBytes = m_header->getDataType().getNumBytes();
    // Strings and empty samples have no byte-size shortcut, so the whole sample is read for its
    // dimensions.
    if (elementBytes == 0 || data.size() == 0)
        return getSample(i)->getDimensions();
    // For example, a 40-byte block of 8-byte elements gives (40 - 16) / 8 = 3 elements.
    return Dimensions((data.size() - kKeySize) / elementBytes);
}

// ---------------------------------------------------------------- compound

CompoundPropertyReader::CompoundPropertyReader(ArchiveDataPtr archive, PropertyHeaderPtr header,
    uint64_t groupRef, uint64_t refAt, const GroupPath& parentPath, bool parentFirst)
    : m_archive(std::move(archive))
    , m_header(std::move(header))
{
    if (groupRef & Ogawa::kDataBit)
        throwReadError("Compound property refers to a data block instead of a group");
    m_path = extendGroupPath(parentPath, groupRef);
    // reach.first is kept to be passed as parentFirst to every sub-property reader made later.
    const ArchiveData::Reach reach = m_archive->reachGroup(groupRef, refAt, parentFirst);
    m_first = reach.first;
    m_group = Ogawa::IGroup(m_archive->stream, groupRef);
    // A group with no children has no header block and no entries.
    if (m_group.numChildren() == 0)
        return;
    // The last child is the header block; the children before it are the sub-property groups, in
    // header order.
    const size_t last = m_group.numChildren() - 1;
    parseHeaders(m_group.childData(m_archive->stream, last), reach, last);
    // parseHeaders throws on too many headers, and this check catches too few.
    if (m_entries.size() != last)
        throwReadError("Compound property headers do not match its children");
    m_byName = sortedByName(
        m_entries.size(), [this](size_t i) -> const std::string& { return m_entries[i].header->getName(); });
    // After sorting by name, equal names are adjacent, so comparing neighbours finds every
    // duplicate.
    for (size_t k = 1; k < m_byName.size(); ++k)
        if (m_entries[m_byName[k - 1]].header->getName() == m_entries[m_byName[k]].header->getName())
            throwReadError(
                "Compound property has two sub-properties named " + m_entries[m_byName[k]].header->getName());
    // Each child before the header block must be a group; its reference is kept for the reader
    // made later.
    for (size_t i = 0; i < last; ++i) {
        if (!m_group.isChildGroup(i))
            throwReadError("Property " + m_entries[i].header->getName() + " is not stored as a group");
        m_entries[i].groupRef = m_group.childRef(i);
    }
}

void CompoundPropertyReader::parseHeaders(
    const Ogawa::IData& block, const ArchiveData::Reach& reach, size_t expected)
{
    m_archive->countHeaderBlock(block.size(), reach);
    BlockBytes raw(block.size());
    block.read(*m_archive->stream, 0, raw.data(), raw.size());
    // Each header takes at least five bytes of the block.
    m_entries.reserve(std::min<size_t>(expected, raw.size() / 5));
    ByteCursor c(raw.data(), raw.size());
    while (!c.atEnd()) {
        // A header beyond the child count means the block and the children disagree.
        if (m_entries.size() == expected)
            throwReadError("Compound property headers do not match its children");
        // The low bits of info hold the layout: bits 0-1 the kind (0 compound, 1 scalar, 2 array,
        // 3 scalar-like array), bits 2-3 the field-size hint, 4-7 the POD, 8 a time sampling
        // index, 9 explicit change bounds, 11 a constant property, 12-19 the extent and 20-27 the
        // metadata index.
        const uint32_t info = c.u32();
        const uint32_t kind = info & 0x3;
        const uint32_t hint = (info >> 2) & 0x3;
        if (hint == 3)
            throwReadError("Property header with an unknown size hint");
        const uint32_t metaIndex = (info >> 20) & 0xff;
        Entry e;
        PropertyType type = kCompoundProperty;
        DataType dt;
        TimeSamplingPtr ts;
        if (kind != 0) {
            type = (kind & 0x2) ? kArrayProperty : kScalarProperty;
            e.info.scalarLike = kind == 3;
            const uint32_t pod = (info >> 4) & 0xf;
            if (pod >= kNumPlainOldDataTypes)
                throwReadError("Read invalid POD type: " + std::to_string(pod));
            const uint32_t extent = (info >> 12) & 0xff;
            if (extent == 0)
                throwReadError("Property header with extent 0");
            dt = DataType(static_cast<PlainOldDataType>(pod), static_cast<uint8_t>(extent));
            // The hint selects the width of each sized field that follows.
            e.info.numSamples = c.sized(hint);
            if (info & 0x200) {
                e.info.firstChanged = c.sized(hint);
                e.info.lastChanged = c.sized(hint);
            } else if ((info & 0x800) || e.info.numSamples == 0) {
                e.info.firstChanged = 0;
                e.info.lastChanged = 0;
            } else {
                // Without explicit bounds, each sample has its own slot: with 4 samples, indices 0
                // to 3 map to slots 0 to 3.
                e.info.firstChanged = 1;
                e.info.lastChanged = e.info.numSamples - 1;
            }
            // Time sampling 0 is used when the header does not name one.
            uint64_t tsIndex = 0;
            if (info & 0x100)
                tsIndex = c.sized(hint);
            ts = m_archive->timeSamplingAt(tsIndex);
        }
        const uint32_t nameLen = c.sized(hint);
        std::string name = c.str(nameLen);
        MetaData md;
        // Index 255 means the metadata is stored inline as a string; any other index selects a
        // shared entry of the archive.
        if (metaIndex == 255) {
            const uint32_t mdLen = c.sized(hint);
            md = MetaData::parse(c.str(mdLen));
        } else {
            md = m_archive->metaDataAt(metaIndex);
        }
        // Compound headers keep the default data type and no time sampling.
        e.header = std::make_shared<PropertyHeader>(std::move(name), type, std::move(md), dt, std::move(ts));
        m_entries.push_back(std::move(e));
    }
}

long CompoundPropertyReader::findProperty(const std::string& name) const
{
    return findByName(
        m_byName, name, [this](size_t i) -> const std::string& { return m_entries[i].header->getName(); });
}

const PropertyHeader* CompoundPropertyReader::getPropertyHeader(const std::string& name) const
{
    const long i = findProperty(name);
    // A negative result from findProperty means no such name.
    return i < 0 ? nullptr : m_entries[static_cast<size_t>(i)].header.get();
}

template <class READER, class MAKE>
std::shared_ptr<READER> CompoundPropertyReader::entryReader(size_t i, MAKE make) const
{
    // The lock is held through make, so concurrent callers of one entry get one reader.
    std::lock_guard<std::mutex> lock(m_mutex);
    const Entry& e = m_entries[i];
    // The callers check each entry's kind before calling here, so the reader kept for an entry
    // always has the type being cast to.
    if (std::shared_ptr<void> kept = e.reader.lock())
        return std::static_pointer_cast<READER>(kept);
    // Made apart from its count block: a reader that is gone keeps only that
    // small block alive through the weak reference here.
    std::shared_ptr<READER> made(make(e, childRefPosition(m_group.offset(), i)));
    e.reader = made;
    return made;
}

AbcA::ScalarPropertyReaderPtr CompoundPropertyReader::getScalarProperty(size_t i) const
{
    // The index is checked here because entryReader does not check it.
    if (i >= m_entries.size() || !m_entries[i].header->isScalar())
        throwReadError("No scalar property at that place");
    return entryReader<ScalarPropertyReader>(i, [this](const Entry& e, uint64_t refAt) {
        // Children get this compound's first flag as their parentFirst.
        return new ScalarPropertyReader(m_archive, e.header, e.info, e.groupRef, refAt, m_first);
    });
}

AbcA::ArrayPropertyReaderPtr CompoundPropertyReader::getArrayProperty(size_t i) const
{
    if (i >= m_entries.size() || !m_entries[i].header->isArray())
        throwReadError("No array property at that place");
    return entryReader<ArrayPropertyReader>(i, [this](const Entry& e, uint64_t refAt) {
        return new ArrayPropertyReader(m_archive, e.header, e.info, e.groupRef, refAt, m_first);
    });
}

AbcA::CompoundPropertyReaderPtr CompoundPropertyReader::getCompoundProperty(size_t i) const
{
    if (i >= m_entries.size() || !m_entries[i].header->isCompound())
        throwReadError("No compound property at that place");
    return entryReader<CompoundPropertyReader>(i, [this](const Entry& e, uint64_t refAt) {
        // A nested compound extends this compound's path with its own group reference.
        return new CompoundPropertyReader(m_archive, e.header, e.groupRef, refAt, m_path, m_first);
    });
}

} // namespace AbcCoreOgawa
} // namespace zabc
