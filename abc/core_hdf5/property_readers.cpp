/*
 * Reads the samples and headers of properties stored in an HDF5 archive. A simple reader maps a
 * sample index to its stored entry: sample 0 is the attribute or link name.smp0 on the parent
 * group, later ones are found by their padded index in the group name.smpi. Scalar readers read
 * those entries as attributes, and array readers read them as datasets, keeping the last one open.
 * A compound reader decodes every name.info attribute of its group into a header, sorts them for
 * lookup by name, and makes child readers on demand, held weakly. Every public call takes H5Lock.
 */
#include "abc/core_hdf5/property_readers.h"

#include "abc/core_hdf5/wire.h"
#include "abc/util/error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zabc {
namespace AbcCoreHDF5 {

using namespace AbcA;

namespace {

// The most words a .info attribute holds: the info word, the sample count, the first and last
// changed sample, and the time sampling index.
constexpr size_t kMaxInfoWords = 5;
// Metadata texts up to this long are shared through the archive's
// H5File::metaData (which keeps 256 at most).
constexpr size_t kSharedMetaDataBytes = 256;
// The most dimensions a sample's .dims attribute may list; readU32s reads no more than this.
constexpr size_t kMaxRank = 128;

// Splits characters into their 0-terminated strings; throws when the last
// one has no terminator.
template <class CHAR, class STRING>
std::vector<STRING> splitStrings(const CHAR* chars, size_t n, const std::string& name)
{
    // Each 0 ends one string: "ab\0c\0" with n 5 gives "ab" and "c". For n 0 there are no strings
    // and nothing throws.
    std::vector<STRING> out;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i)
        if (chars[i] == 0) {
            out.emplace_back(chars + start, chars + i);
            start = i + 1;
        }
    if (start != n)
        throwReadError("Unterminated string in a sample of " + name);
    return out;
}

// The first count strings of characters that need not end in a terminator
// (a one-string attribute is often stored without one).
template <class CHAR, class STRING>
std::vector<STRING> leadingStrings(std::vector<CHAR> chars, size_t count, const std::string& name)
{
    // The added terminator lets a last string without one still count. The loop stops after count
    // strings, so any characters past them are ignored: "ab" with count 1 becomes "ab\0" and gives
    // "ab".
    chars.push_back(0);
    size_t start = 0;
    std::vector<STRING> out;
    for (size_t i = 0; i < chars.size() && out.size() < count; ++i)
        if (chars[i] == 0) {
            out.emplace_back(chars.data() + start, chars.data() + i);
            start = i + 1;
        }
    if (out.size() != count)
        throwReadError("Corrupt compacted string array of " + name + ", premature end");
    return out;
}

template <class CHAR> std::vector<CHAR> asChars(const std::vector<unsigned char>& raw)
{
    // Trailing bytes that do not fill a whole CHAR are dropped: 7 bytes give one int32_t. memcpy
    // copies the bytes without relying on the alignment of raw's buffer.
    std::vector<CHAR> chars(raw.size() / sizeof(CHAR));
    if (!chars.empty())
        std::memcpy(chars.data(), raw.data(), chars.size() * sizeof(CHAR));
    return chars;
}

std::string sampleEntryName(index_t i)
{
    // Pads to at least four digits: 7 gives "0007" and 12345 gives "12345". 32 bytes hold any long
    // long.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(i));
    return buf;
}

// Stored dimensions of the sample entry in group, if any.
bool storedDimensions(const H5File& file, const H5Group& group, const std::string& entry, Dimensions& out)
{
    // Without the attribute the caller settles the dimensions from the element count alone.
    const std::string name = entry + ".dims";
    if (!group.hasAttribute(name))
        return false;
    const Hid attr = group.openAttribute(name);
    const std::vector<uint32_t> d = readU32s(file, attr.get(), kMaxRank, name);
    out = Dimensions(std::vector<uint64_t>(d.begin(), d.end()));
    return true;
}

} // namespace

// ---------------------------------------------------------------- simple

SimplePropertyReader::SimplePropertyReader(
    H5FilePtr file, H5GroupPtr parent, PropertyHeaderPtr header, const SampleInfo& info)
    : m_file(std::move(file))
    , m_parent(std::move(parent))
    , m_header(std::move(header))
    , m_info(info)
{ }

index_t SimplePropertyReader::storedIndex(index_t i) const
{
    // Samples outside the changed range repeat a stored one. With numSamples 10, firstChanged 2
    // and lastChanged 5, index 7 reads 5, index 1 reads 0 and index 3 reads 3. A negative index or
    // one of numSamples or more throws.
    if (i < 0 || static_cast<uint64_t>(i) >= m_info.numSamples)
        throwReadError(
            "Sample index " + std::to_string(i) + " past the sample count of " + m_header->getName());
    if (i > static_cast<index_t>(m_info.lastChanged))
        return m_info.lastChanged;
    if (i < static_cast<index_t>(m_info.firstChanged))
        return 0;
    return i;
}

const H5Group& SimplePropertyReader::sampleLocation(index_t i, std::string& entry) const
{
    i = storedIndex(i);
    // Only stored sample 0 lives on the parent group itself. Every other sample needs the smpi
    // group, which is opened once and kept in m_samples.
    if (i == 0) {
        entry = m_header->getName() + ".smp0";
        return *m_parent;
    }
    if (!m_samples) {
        const std::string name = m_header->getName() + ".smpi";
        m_samples = openGroupIfAny(*m_file, *m_parent, name, GroupPath(), H5Group::kNoLists);
        if (!m_samples)
            throwReadError("Invalid property: " + m_header->getName() + ", missing smpi");
    }
    // Stored index 3 is the entry "0003" in the smpi group.
    entry = sampleEntryName(i);
    return *m_samples;
}

// ---------------------------------------------------------------- scalar

std::vector<unsigned char> ScalarPropertyReader::readValues(index_t i, uint64_t& points) const
{
    std::string entry;
    const H5Group& group = sampleLocation(i, entry);
    const Hid attr = group.openAttribute(entry);
    const std::string what = "scalar sample of " + m_header->getName();
    const PodShape shape = podShape(*m_file, attr.get(), true, m_header->getDataType().getPod(), what);
    // shape.points times shape.valueBytes has already been checked against the file's size by
    // podShape, so this allocation is bounded.
    std::vector<unsigned char> raw(static_cast<size_t>(shape.points) * shape.valueBytes);
    readAll(attr.get(), true, shape, raw.data(), what);
    points = shape.points;
    return raw;
}

void ScalarPropertyReader::getSample(index_t i, void* dst) const
{
    const DataType& dt = m_header->getDataType();
    const uint64_t expected = dt.getNumBytes();
    // A type of zero bytes is rejected before anything is read.
    if (expected == 0)
        throwReadError("Scalar property " + m_header->getName() + " does not hold fixed-size values");
    H5Lock lock;
    uint64_t points = 0;
    const std::vector<unsigned char> raw = readValues(i, points);
    // The stored bytes must match the type exactly, so dst receives exactly getNumBytes bytes; a
    // float32 of extent 3 needs 12.
    if (raw.size() != expected)
        throwReadError("Scalar sample of " + m_header->getName() + " has the wrong size");
    std::memcpy(dst, raw.data(), raw.size());
}

void ScalarPropertyReader::getStringSample(index_t i, std::vector<std::string>& out) const
{
    if (m_header->getDataType().getPod() != kStringPOD)
        throwReadError("Scalar property " + m_header->getName() + " is not a string");
    H5Lock lock;
    uint64_t points = 0;
    // A scalar string sample holds extent strings, and its last one may lack a terminator.
    out = leadingStrings<char, std::string>(
        asChars<char>(readValues(i, points)), m_header->getDataType().getExtent(), m_header->getName());
}

void ScalarPropertyReader::getWstringSample(index_t i, std::vector<std::wstring>& out) const
{
    if (m_header->getDataType().getPod() != kWstringPOD)
        throwReadError("Scalar property " + m_header->getName() + " is not a wide string");
    H5Lock lock;
    uint64_t points = 0;
    // Wide characters are stored as 32-bit values and copied one by one into wchar_t.
    const std::vector<int32_t> chars = asChars<int32_t>(readValues(i, points));
    const std::vector<std::wstring> strings =
        leadingStrings<wchar_t, std::wstring>(std::vector<wchar_t>(chars.begin(), chars.end()),
            m_header->getDataType().getExtent(), m_header->getName());
    out = strings;
}

// ---------------------------------------------------------------- array

ArraySamplePtr ArrayPropertyReader::getSample(index_t i) const
{
    Dimensions dims;
    return readSample(i, true, dims);
}

// Closes the kept dataset of a sample at the end of a scope, unless told
// to keep it: a key is asked for once, and a dataset whose values libhdf5
// read keeps what it read of them (its chunk cache, its sieve buffer)
// while it is open.
struct ArrayPropertyReader::Release {
    // Refers to the reader's own m_open. Resetting it closes the dataset at the end of the scope,
    // also when the scope is left by a throw.
    OpenSample& open;
    bool keep = false;
    ~Release()
    {
        if (!keep)
            open = OpenSample();
    }
};

ArraySamplePtr ArrayPropertyReader::readSample(
    index_t i, bool values, Dimensions& dims, uint64_t* place) const
{
    H5Lock lock;
    std::string entry;
    const H5Group& group = sampleLocation(i, entry);
    const std::string& name = m_header->getName();
    const DataType& dt = m_header->getDataType();
    const OpenSample& open = openSample(i, group, entry);
    const hid_t dset = open.dataset.get();
    const PodShape& shape = open.shape;
    // By default the dataset is closed when readSample returns; only the dimensions-only and
    // place-only paths may keep it.
    Release release {m_open};
    const bool stored = storedDimensions(*m_file, group, entry, dims);

    // Every path hands the stored dimensions, if any, and the element count to settleDimensions.
    auto settleDims = [&](uint64_t count) { settleDimensions(dims, stored, count, true, name); };
    auto stringSample = [&](auto strings) {
        // The string count must be a whole number of elements: with extent 3, 6 strings make 2
        // elements and 7 throw.
        if (strings.size() % dt.getExtent() != 0)
            throwReadError("String sample of " + name + " is not a whole number of elements");
        settleDims(strings.size() / dt.getExtent());
        return std::make_shared<ArraySample>(dt, dims, std::move(strings));
    };

    if (dt.getPod() == kStringPOD || dt.getPod() == kWstringPOD) {
        std::vector<unsigned char> raw(static_cast<size_t>(shape.points) * shape.valueBytes);
        readAll(dset, false, shape, raw.data(), "array sample of " + name);
        if (dt.getPod() == kStringPOD) {
            const std::vector<char> chars = asChars<char>(raw);
            return stringSample(splitStrings<char, std::string>(chars.data(), chars.size(), name));
        }
        const std::vector<int32_t> chars = asChars<int32_t>(raw);
        const std::vector<wchar_t> wide(chars.begin(), chars.end());
        return stringSample(splitStrings<wchar_t, std::wstring>(wide.data(), wide.size(), name));
    }

    // Fixed-size values follow the same rule: with extent 3, 12 points give 4 elements.
    if (shape.points % dt.getExtent() != 0)
        throwReadError("Array sample of " + name + " is not a whole number of elements");
    settleDims(shape.points / dt.getExtent());
    // The dimensions of fixed-size values follow from the stored shape alone.
    if (!values) {
        // The dataset stays open only once keys have been asked for, because a getKey of the same
        // sample would reuse it.
        release.keep = m_file->keysAsked;
        return nullptr;
    }
    if (place) {
        // Contiguous and of exactly the bytes the values take: the values
        // are those bytes of the file.
        const haddr_t at = H5Dget_offset(dset);
        // H5Dget_offset gives HADDR_UNDEF for storage that is not contiguous. A storage size equal
        // to the values' bytes means the values lie as they are at that address.
        if (at != HADDR_UNDEF && H5Dget_storage_size(dset) == shape.points * shape.valueBytes) {
            *place = at;
            release.keep = m_file->keysAsked;
            return nullptr;
        }
    }
    // Otherwise the values are copied into the sample's own buffer, and the dataset is closed on
    // return.
    auto sample = std::make_shared<ArraySample>(dt, dims, shape.points * shape.valueBytes);
    readAll(dset, false, shape, sample->writableData(), "array sample of " + name);
    return sample;
}

const ArrayPropertyReader::OpenSample& ArrayPropertyReader::openSample(
    index_t i, const H5Group& group, const std::string& entry) const
{
    // Requests that map to the same stored index share one open dataset: with lastChanged 5,
    // samples 6, 7 and 8 all reuse stored sample 5.
    const index_t stored = storedIndex(i);
    if (m_open.dataset.valid() && m_open.stored == stored)
        return m_open;
    // Cleared first, so an open that throws leaves no dataset of another sample behind.
    m_open = OpenSample();
    const std::string& name = m_header->getName();
    Hid dset = group.openLink(entry);
    // The entry must be a dataset; a group or other object of that name throws.
    if (H5Iget_type(dset.get()) != H5I_DATASET)
        throwReadError("Array sample of " + name + " is not a dataset");
    PodShape shape =
        podShape(*m_file, dset.get(), false, m_header->getDataType().getPod(), "array sample of " + name);
    m_open.stored = stored;
    m_open.dataset = std::move(dset);
    m_open.shape = std::move(shape);
    return m_open;
}

void ArrayPropertyReader::getKey(index_t i, ArraySampleKey& key) const
{
    H5Lock lock;
    std::string entry;
    const H5Group& group = sampleLocation(i, entry);
    const std::string& name = m_header->getName();
    // Set before the open, so that later readSample calls keep their datasets for the keys asked
    // next.
    m_file->keysAsked = true;
    const OpenSample& open = openSample(i, group, entry);
    // keep stays false here: after its key is read, the dataset is always closed.
    const Release release {m_open};
    const hid_t dset = open.dataset.get();
    key = ArraySampleKey();
    // numBytes is filled even where the dataset carries no key attribute; the digest then stays as
    // ArraySampleKey() leaves it.
    key.numBytes = open.shape.points * open.shape.valueBytes;
    if (!hasAttribute(dset, "key"))
        return;
    const Hid attr = openAttribute(dset, "key");
    // The key is read as single bytes, and exactly as many bytes as the digest holds are accepted.
    const std::vector<unsigned char> digest =
        readNumbers(*m_file, attr.get(), H5T_NATIVE_UINT8, 1, "key of " + name);
    if (digest.size() != sizeof key.digest)
        throwReadError("Key of " + name + " is not 16 bytes");
    std::memcpy(key.digest, digest.data(), sizeof key.digest);
}

ArraySamplePtr ArrayPropertyReader::getSampleOrPlace(
    index_t i, Dimensions& dims, uint64_t& offset, uint64_t& bytes) const
{
    // String samples have no single span of file bytes, so they are always read.
    const DataType& dt = m_header->getDataType();
    if (dt.getPod() == kStringPOD || dt.getPod() == kWstringPOD)
        return getSample(i);
    uint64_t place = HADDR_UNDEF;
    ArraySamplePtr sample = readSample(i, true, dims, &place);
    if (sample)
        return sample;
    // Without the user block's size, a library address cannot be turned into a file offset, so the
    // values are read.
    if (m_file->userBlock == HADDR_UNDEF)
        return getSample(i);
    // Library addresses count from the end of the user block: address 1000 with a 512-byte user
    // block is file offset 1512.
    offset = place + m_file->userBlock;
    bytes = checkedNumPoints(dims, m_header->getName()) * dt.getNumBytes();
    return nullptr;
}

Dimensions ArrayPropertyReader::getDimensions(index_t i) const
{
    Dimensions dims;
    const ArraySamplePtr sample = readSample(i, false, dims);
    // A dimensions-only read returns null and leaves the result in dims.
    return sample ? sample->getDimensions() : dims;
}

// ---------------------------------------------------------------- compound

CompoundPropertyReader::CompoundPropertyReader(H5FilePtr file, PropertyHeaderPtr header,
    const H5Group& parent, const std::string& name, const GroupPath& parentPath)
    : m_file(std::move(file))
    , m_header(std::move(header))
{
    // A compound whose group is absent has no entries, and its lookups find nothing.
    H5Lock lock;
    m_group = openGroupIfAny(*m_file, parent, name, parentPath, H5Group::kListAttributes);
    if (!m_group)
        return;
    m_path = extendPath(parentPath, m_group->address);
    static const std::string kInfo = ".info";
    const std::vector<std::string>& names = m_group->attributes.names();
    // Most of a compound's attributes are its properties' .info and .meta.
    m_entries.reserve(names.size() / 2 + 1);
    // Reused by readEntry for each name.meta name, so no new string is made for every property.
    std::string scratch;
    for (const std::string& attr : names) {
        // Only names ending in .info with something before it count: "P.info" is property "P", and
        // ".info" alone is skipped.
        if (attr.size() <= kInfo.size() || attr.compare(attr.size() - kInfo.size(), kInfo.size(), kInfo) != 0)
            continue;
        m_entries.push_back(readEntry(attr.substr(0, attr.size() - kInfo.size()), attr, scratch));
    }
    // m_entries stay in creation order; m_sorted holds their places in name order for
    // findProperty's binary search.
    m_sorted.resize(m_entries.size());
    for (size_t i = 0; i < m_sorted.size(); ++i)
        m_sorted[i] = static_cast<uint32_t>(i);
    // The .info attributes' names are distinct, and so are the properties'.
    std::sort(m_sorted.begin(), m_sorted.end(), [&](uint32_t a, uint32_t b) {
        return m_entries[a].header->getName() < m_entries[b].header->getName();
    });
}

CompoundPropertyReader::Entry CompoundPropertyReader::readEntry(
    std::string name, const std::string& infoName, std::string& metaName) const
{
    const H5Group& g = *m_group;
    const Hid infoAttr = g.openAttribute(infoName);
    uint32_t info[kMaxInfoWords];
    const size_t n = readU32s(*m_file, infoAttr.get(), info, kMaxInfoWords, infoName);
    MetaData md;
    // Property metadata sits beside its info as name.meta; without that attribute the metadata
    // stays empty.
    metaName.assign(name).append(".meta");
    if (g.hasAttribute(metaName)) {
        const Hid metaAttr = g.openAttribute(metaName);
        const std::string text = readString(*m_file, metaAttr.get(), metaName);
        // The same few texts describe the properties of every object of
        // a kind: parsed once per archive, where each made a list, a set
        // and strings of its own. Only short ones are kept, so the texts
        // kept stay small.
        md = text.size() <= kSharedMetaDataBytes ? m_file->metaData.parse(text) : MetaData::parse(text);
    }
    Entry e;
    // Bits 0-1 are the kind (0 compound, bit 1 array, bit 0 scalar-like), bits 2-5 the POD and
    // bits 8-15 the extent. Word 0x0306 gives an array of POD 1 with extent 3.
    const uint32_t word = info[0];
    const uint32_t kind = word & 0x3;
    if (kind == 0) {
        e.header = std::make_shared<PropertyHeader>(
            std::move(name), kCompoundProperty, std::move(md), DataType(), nullptr);
        return e;
    }
    const uint32_t pod = (word & 0x3c) >> 2;
    if (pod >= kNumPlainOldDataTypes)
        throwReadError("Read invalid POD type: " + std::to_string(pod));
    const uint32_t extent = (word & 0xff00) >> 8;
    if (extent == 0)
        throwReadError("Degenerate extent 0");
    const PropertyType type = (kind & 0x2) ? kArrayProperty : kScalarProperty;
    e.info.scalarLike = (kind & 0x1) != 0;

    // The time sampling index, when present, is always the last word; the
    // sample count and the changed range come before it only when they are
    // not implied.
    size_t used = 1;
    uint32_t tsIndex = 0;
    // Bit 6 says a time sampling index is stored in the last word; with only one word the index
    // stays 0.
    if ((word & 0x40) && n > 1) {
        tsIndex = info[n - 1];
        e.info.timeSampling = tsIndex;
        ++used;
    }
    // With n 2 and no index, info[1] is the sample count; with n 3 and an index, info[1] is the
    // count and info[2] the index. Bit 7 without explicit range words means samples 1 to
    // numSamples-1 changed, so 10 samples give 1 to 9.
    if (n > used) {
        e.info.numSamples = info[1];
        if (n >= 4) {
            e.info.firstChanged = info[2];
            e.info.lastChanged = info[3];
        } else if (word & 0x80) {
            e.info.firstChanged = 1;
            e.info.lastChanged = e.info.numSamples - 1;
        }
    } else {
        // Without a stored count, there is one sample exactly when its smp0 entry exists: a link
        // for arrays, an attribute for scalars.
        const std::string smp0 = name + ".smp0";
        const bool stored = type == kArrayProperty ? g.hasLink(smp0) : g.hasAttribute(smp0);
        e.info.numSamples = stored ? 1 : 0;
    }
    // The changed range must lie within the count and be in order before the count is checked
    // against the file.
    if (e.info.firstChanged > e.info.numSamples || e.info.lastChanged > e.info.numSamples ||
        e.info.firstChanged > e.info.lastChanged)
        throwReadError("Corrupt sampling information for property: " + name);
    if (!wire::sampleCountFits(e.info.numSamples, e.info.firstChanged, e.info.lastChanged, m_file->size))
        throwReadError("Property " + name + " claims more samples than the file can hold");
    e.header = std::make_shared<PropertyHeader>(std::move(name), type, std::move(md),
        DataType(static_cast<PlainOldDataType>(pod), static_cast<uint8_t>(extent)),
        m_file->timeSamplingAt(tsIndex));
    return e;
}

long CompoundPropertyReader::findProperty(const std::string& name) const
{
    // lower_bound searches m_sorted by name; the result is the creation-order place in m_entries,
    // or -1.
    const auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), name,
        [&](uint32_t a, const std::string& n) { return m_entries[a].header->getName() < n; });
    return it != m_sorted.end() && m_entries[*it].header->getName() == name ? static_cast<long>(*it) : -1;
}

const PropertyHeader* CompoundPropertyReader::getPropertyHeader(const std::string& name) const
{
    const long i = findProperty(name);
    return i < 0 ? nullptr : m_entries[static_cast<size_t>(i)].header.get();
}

template <class READER, class MAKE>
std::shared_ptr<READER> CompoundPropertyReader::entryReader(size_t i, MAKE make) const
{
    // make() allocates the reader apart from its count (no make_shared):
    // the weak slot keeps only the count of a reader no one holds, not its
    // memory, which in a wide archive was most of what a walk left behind.
    H5Lock lock;
    const Entry& e = m_entries[i];
    // The cast back is sound because each getter checks the header's kind before making or finding
    // a reader for that entry.
    if (std::shared_ptr<void> kept = e.reader.lock())
        return std::static_pointer_cast<READER>(kept);
    std::shared_ptr<READER> made = make(e);
    e.reader = made;
    return made;
}

ScalarPropertyReaderPtr CompoundPropertyReader::getScalarProperty(size_t i) const
{
    // The place is checked before m_entries is indexed, and the kind before a reader is made for
    // it.
    if (i >= m_entries.size() || !m_entries[i].header->isScalar())
        throwReadError("No scalar property at that place");
    return entryReader<ScalarPropertyReader>(i, [this](const Entry& e) {
        return std::shared_ptr<ScalarPropertyReader>(
            new ScalarPropertyReader(m_file, m_group, e.header, e.info));
    });
}

ArrayPropertyReaderPtr CompoundPropertyReader::getArrayProperty(size_t i) const
{
    if (i >= m_entries.size() || !m_entries[i].header->isArray())
        throwReadError("No array property at that place");
    return entryReader<ArrayPropertyReader>(i, [this](const Entry& e) {
        return std::shared_ptr<ArrayPropertyReader>(
            new ArrayPropertyReader(m_file, m_group, e.header, e.info));
    });
}

CompoundPropertyReaderPtr CompoundPropertyReader::getCompoundProperty(size_t i) const
{
    if (i >= m_entries.size() || !m_entries[i].header->isCompound())
        throwReadError("No compound property at that place");
    return entryReader<CompoundPropertyReader>(i, [this](const Entry& e) {
        // A nested compound is opened from this compound's group and gets m_path, so openGroup
        // checks it against every group above it.
        return std::shared_ptr<CompoundPropertyReader>(
            new CompoundPropertyReader(m_file, e.header, *m_group, e.header->getName(), m_path));
    });
}

} // namespace AbcCoreHDF5
} // namespace zabc
