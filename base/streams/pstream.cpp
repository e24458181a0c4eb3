#include "base/streams/pstream.h"

PStream::~PStream() = default;

uint32_t PStream::writeBlock(const void* bytes, uint16_t length, uint32_t& done) {
  const unsigned char prefix[2] = {static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>(length >> 8)};
  done = 0;
  uint32_t status = write(prefix, 2, done);
  if (status != 0) return status;
  if (done != 2) return kStreamFailed;
  if (length == 0) return 0;
  uint32_t body = 0;
  status = write(bytes, length, body);
  done = body + 2;
  return status;
}

uint32_t PStream::readBlock(void* buffer, uint16_t& length, uint32_t& done) {
  length = 0;
  unsigned char prefix[2];
  done = 0;
  uint32_t status = read(prefix, 2, done);
  if (status != 0) return status;
  if (done != 2) return kStreamFailed;
  uint16_t stored = static_cast<uint16_t>(prefix[0] | (prefix[1] << 8));
  if (stored == 0) return 0;
  uint32_t body = 0;
  status = read(buffer, stored, body);
  done = body + 2;
  length = stored;
  return status;
}

uint32_t PStream::readString(char* buffer, uint16_t& length, uint32_t& done) {
  done = 0;
  // Not even the terminator fits: refuse before consuming anything.
  if (length < 1 || !buffer) return kStreamFailed;
  unsigned char prefix[2];
  uint32_t status = read(prefix, 2, done);
  if (status != 0) return status;
  if (done != 2) return kStreamFailed;
  uint16_t stored = static_cast<uint16_t>(prefix[0] | (prefix[1] << 8));
  if (stored == 0) {
    buffer[0] = 0;
    length = 0;
    return 0;
  }
  if (stored >= length) return kStreamFailed;
  uint32_t body = 0;
  status = read(buffer, stored, body);
  // Terminate after what actually arrived, so a short read never leaves
  // stale bytes inside the text.
  buffer[body < stored ? body : stored] = 0;
  done = body + 2;
  length = stored;
  return status;
}

uint32_t PStream::truncate() { return kStreamFailed; }
