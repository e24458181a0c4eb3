#pragma once
// Reads the records the HDF5 server wrote (layouts in core_hdf5/wire.h).
// The server runs libhdf5 on untrusted files, so its records are untrusted
// as well: every length is checked against the record, every count against
// the bytes left, every code against its range; a record that does not
// hold what it must throws ReadError.
#include "abc/abca/metadata.h"
#include "abc/util/error.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zabc {
namespace AbcCoreFactory {

// The most bytes one record about an archive of archiveBytes holds. What
// the server reads is bounded by the archive: no sample, name or table is
// larger than the file; strings cost 4 bytes each more here than their
// terminator there; a compound's record holds its sub-compounds' with the
// groups that the server's budget lets two references reach. Sixteen times
// the file is far above all that; the slack covers the fixed fields of a
// tiny archive. Without this bound a server could claim a record of
// gigabytes in a cache file it grew for nothing.
constexpr uint64_t kRecordBytesPerArchiveByte = 16;
constexpr uint64_t kRecordSlackBytes = 1 << 20;
inline uint64_t maxRecordBytes(uint64_t archiveBytes)
{
    return archiveBytes > (UINT64_MAX - kRecordSlackBytes) / kRecordBytesPerArchiveByte
        ? UINT64_MAX
        : archiveBytes * kRecordBytesPerArchiveByte + kRecordSlackBytes;
}

// The server's rule for a property's sample count: every changed sample is
// an entry of its own in the file (more than 8 bytes), and a walk of the
// unchanged ones costs as much, so no more samples than the file has bytes.
inline bool sampleCountFits(
    uint64_t numSamples, uint64_t firstChanged, uint64_t lastChanged, uint64_t archiveBytes)
{
    return firstChanged <= lastChanged && lastChanged <= numSamples && numSamples <= archiveBytes &&
        lastChanged - firstChanged <= archiveBytes / 8;
}

class RecordCursor {
public:
    RecordCursor(const char* data, size_t size)
        : m_p(data)
        , m_end(data + size)
    { }

    size_t left() const { return static_cast<size_t>(m_end - m_p); }
    const char* here() const { return m_p; }

    template <class T> T value()
    {
        T v;
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }
    uint8_t u8() { return value<uint8_t>(); }
    uint32_t u32() { return value<uint32_t>(); }
    uint64_t u64() { return value<uint64_t>(); }

    // A count of items of at least minBytes each that the rest can hold.
    uint32_t count(size_t minBytes)
    {
        const uint32_t n = u32();
        if (minBytes && n > left() / minBytes)
            bad();
        return n;
    }
    const char* take(size_t n)
    {
        if (n > left())
            bad();
        const char* p = m_p;
        m_p += n;
        return p;
    }
    std::string str()
    {
        const uint32_t n = u32();
        return std::string(take(n), n);
    }
    std::wstring wstr()
    {
        const uint32_t n = count(4);
        std::wstring s(n, L'\0');
        for (uint32_t i = 0; i < n; ++i)
            s[i] = static_cast<wchar_t>(u32());
        return s;
    }
    AbcA::MetaData metaData()
    {
        AbcA::MetaData md;
        const uint32_t n = count(8);
        for (uint32_t i = 0; i < n; ++i) {
            std::string k = str();
            std::string v = str();
            md.setUnique(k, v);
        }
        return md;
    }
    // The record ends here.
    void end() const
    {
        if (m_p != m_end)
            bad();
    }
    [[noreturn]] static void bad() { throwReadError("The HDF5 reader's record is damaged"); }

private:
    const char* m_p;
    const char* m_end;
};

} // namespace AbcCoreFactory
} // namespace zabc
