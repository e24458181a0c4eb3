#pragma once
// A data block of the Ogawa container: a u64 byte count and the payload.
#include "abc/ogawa/i_streams.h"

namespace zabc {
namespace Ogawa {

class IData {
public:
    IData() = default; // the empty data block
    // Reads the size field of the block at offset and checks it against the file.
    IData(const IStreamsPtr& stream, uint64_t offset);

    uint64_t size() const { return m_size; }
    // Payload start in the file (0 for the empty block).
    uint64_t payloadOffset() const { return m_payload; }
    // Reads n payload bytes starting at payload position pos.
    void read(const IStreams& stream, uint64_t pos, void* dst, uint64_t n) const;

private:
    uint64_t m_payload = 0;
    uint64_t m_size = 0;
};

} // namespace Ogawa
} // namespace zabc
