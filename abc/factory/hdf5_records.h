#pragma once
// Reads the records the HDF5 server wrote (layouts in core_hdf5/wire.h).
// The server runs libhdf5 on untrusted files, so its records are untrusted
// as well: every length is checked against the record, every count against
// the bytes left, every code against its range; a record that does not
// hold what it must throws ReadError.
#include "abc/abca/metadata.h"
#include "abc/core_hdf5/wire.h"
#include "abc/util/error.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zabc {
namespace AbcCoreFactory {

// Highest rank of an array sample's dimensions.
constexpr uint32_t kMaxRank = 255;
// Largest extent of a data type (a u8).
constexpr uint64_t kMaxExtent = 255;

// The most bytes the answer to a request (wire::Op) can take in a record
// about an archive of archiveBytes: what the archive can hold for that kind
// of record, so that a server cannot make the reading process take in
// gigabytes of a cache file it grew for nothing.
// - a key: its byte count and digest;
// - dimensions: the rank and the extents;
// - a sample: its values, which the server reads no larger than the file,
//   and for strings a u32 count each (a string takes at least its
//   terminator there, a character at least a byte; wide ones take 4 bytes a
//   character here), with the head of an array sample;
// - headers (an archive's, an object's, a compound's tree): the names and
//   metadata texts the file holds, each entry's fixed fields and counts for
//   an attribute or link of more than 8 bytes there; four times the file
//   is far above that, and the slack covers a tiny archive's fixed fields;
// - a bundle, the answers of a compound's properties side by side, each
//   bounded as above when it is used (its parts are read one by one).
// A failed answer is the text of why, of which only the two ends shown
// (kMostServerText each) are read.
constexpr uint64_t kHeaderSlackBytes = 1 << 20;
inline uint64_t maxAnswerBytes(uint32_t op, uint64_t archiveBytes, bool bundle)
{
    // No archive file a process can open comes near this.
    const uint64_t a = std::min<uint64_t>(archiveBytes, uint64_t(1) << 56);
    if (bundle)
        return 16 * a + kHeaderSlackBytes;
    switch (op) {
    case AbcCoreHDF5::wire::kKey:
        return 8 + 16;
    case AbcCoreHDF5::wire::kDims:
        return 4 + 8 * kMaxRank;
    case AbcCoreHDF5::wire::kScalarSample:
        return 8 + 4 * (a + kMaxExtent);
    case AbcCoreHDF5::wire::kArraySample:
        return 4 + 8 * kMaxRank + 1 + 16 + 4 * a;
    default:
        return 4 * a + kHeaderSlackBytes;
    }
}

class RecordCursor {
public:
    // A record whole in memory.
    RecordCursor(const char* data, size_t size)
        : m_data(data)
        , m_length(size)
    { }
    // A record of length bytes read in parts as they are taken (fill reads
    // n bytes at a place in the record): what it claims is in memory only
    // once it has been used, never just because it was claimed.
    using Fill = std::function<void(uint64_t at, char* dst, uint64_t n)>;
    RecordCursor(uint64_t length, Fill fill)
        : m_length(length)
        , m_fill(std::move(fill))
    { }

    uint64_t left() const { return m_length - m_pos; }
    // Where the cursor is, from the start of the record.
    uint64_t offset() const { return m_pos; }

    template <class T> T value()
    {
        T v;
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }
    uint8_t u8() { return value<uint8_t>(); }
    uint32_t u32() { return value<uint32_t>(); }
    uint64_t u64() { return value<uint64_t>(); }

    // A count of items of at least minBytes each that the rest can hold,
    // and no more than most.
    uint32_t count(size_t minBytes, uint64_t most = UINT32_MAX)
    {
        const uint32_t n = u32();
        if ((minBytes && n > left() / minBytes) || n > most)
            bad();
        return n;
    }
    const char* take(size_t n)
    {
        if (n > left())
            bad();
        const char* p;
        if (m_data) {
            p = m_data + m_pos;
        } else {
            if (m_pos < m_partAt || m_pos + n > m_partAt + m_part.size()) {
                // A part at least as large as asked for, read ahead no
                // further than kPart.
                const uint64_t part = std::max<uint64_t>(n, std::min<uint64_t>(kPart, left()));
                m_part.resize(static_cast<size_t>(part));
                m_fill(m_pos, m_part.data(), part);
                m_partAt = m_pos;
            }
            p = m_part.data() + (m_pos - m_partAt);
        }
        m_pos += n;
        return p;
    }
    // Passes n bytes, which need not be read.
    void skip(uint64_t n)
    {
        if (n > left())
            bad();
        m_pos += n;
    }
    std::string str()
    {
        const uint32_t n = u32();
        return std::string(take(n), n);
    }
    // A string's bytes, valid until the next take() (as long as the record
    // itself where it is whole in memory).
    std::string_view view()
    {
        const uint32_t n = u32();
        return std::string_view(take(n), n);
    }
    std::wstring wstr()
    {
        const uint32_t n = count(4);
        std::wstring s(n, L'\0');
        for (uint32_t i = 0; i < n; ++i)
            s[i] = static_cast<wchar_t>(u32());
        return s;
    }
    // The metadata at the cursor: its pairs made once each, the first of a
    // repeated key kept.
    AbcA::MetaData metaData()
    {
        const uint32_t n = count(8);
        AbcA::MetaData::Pairs pairs;
        pairs.reserve(n);
        // Keys are few, and looked for among those before; a list of many
        // (which a damaged record may claim) hashes them, to stay linear.
        constexpr uint32_t kFewKeys = 32;
        std::unordered_set<std::string> seen;
        for (uint32_t i = 0; i < n; ++i) {
            // The key is its own before the value is taken: read in parts,
            // taking the value may move the part the key lay in.
            std::string k(view());
            const std::string_view v = view();
            const bool repeated = n > kFewKeys
                ? !seen.insert(k).second
                : std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == k; });
            if (!repeated)
                pairs.emplace_back(std::move(k), std::string(v));
        }
        return AbcA::MetaData(std::move(pairs));
    }
    // The bytes of the metadata at the cursor, passed over unparsed: where
    // they lie in a record whole in memory, else copied into scratch (valid
    // until the next take() or the scratch's next use).
    std::string_view metaDataBytes(std::string& scratch)
    {
        const uint64_t from = m_pos;
        const uint32_t n = count(8);
        if (m_data) {
            for (uint32_t i = 0; i < 2 * n; ++i)
                skip(u32());
            return std::string_view(m_data + from, static_cast<size_t>(m_pos - from));
        }
        scratch.assign(reinterpret_cast<const char*>(&n), 4);
        for (uint32_t i = 0; i < 2 * n; ++i) {
            const uint32_t length = u32();
            scratch.append(reinterpret_cast<const char*>(&length), 4).append(take(length), length);
        }
        return scratch;
    }
    // The record ends here.
    void end() const
    {
        if (m_pos != m_length)
            bad();
    }
    [[noreturn]] static void bad() { throwReadError("The HDF5 reader's record is damaged"); }

private:
    static constexpr uint64_t kPart = 64 << 10;
    const char* m_data = nullptr;
    uint64_t m_length = 0;
    uint64_t m_pos = 0;
    Fill m_fill;
    std::vector<char> m_part;
    uint64_t m_partAt = 0;
};

} // namespace AbcCoreFactory
} // namespace zabc
