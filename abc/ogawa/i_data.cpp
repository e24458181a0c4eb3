/*
 * Locates a data block. The constructor reads the 8-byte size and checks that the payload fits the
 * file, and read() fetches bounds-checked slices of the payload.
 */
#include "abc/ogawa/i_data.h"

#include "abc/ogawa/endian.h"
#include "abc/util/error.h"

namespace zabc {
namespace Ogawa {

IData::IData(const IStreamsPtr& stream, uint64_t offset)
{
    unsigned char buf[8];
    stream->read(offset, buf, 8);
    const uint64_t size = readLE64(buf);
    if (!stream->inRange(offset + 8, size))
        throwReadError("Ogawa IData illegal size.");
    m_payload = offset + 8;
    m_size = size;
}

void IData::read(const IStreams& stream, uint64_t pos, void* dst, uint64_t n) const
{
    // Comparing n with m_size - pos avoids overflowing pos + n.
    if (pos > m_size || n > m_size - pos)
        throwReadError("Ogawa IData read past the end of the block");
    stream.read(m_payload + pos, dst, n);
}

} // namespace Ogawa
} // namespace zabc
