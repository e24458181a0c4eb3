#include "base/encoded_buffer.h"

#include <zlib.h>

#include <array>
#include <climits>
#include <cstring>
#include <new>

namespace {

const char kDecodeZipBuffer[] = "ZUtils::decodeZipBuffer";
const char kStr2Hex[] = "ZUtils::str2hex";

// The header size in characters: magic and two 8-digit fields.
const int kHeaderLength = 20;

// A deflate stream turns at most 2 bits into a 258-byte match, so K
// compressed bytes can never inflate to more than this.
const uint64_t kMaxInflateRatio = 1032;
const uint64_t kInflateSlack = 64;

// A hex digit, as the scene files were written: no character is rejected;
// lower-case and other letters give values outside 0-15, used as they are.
// Characters are taken as signed, as on the platform that writes them.
inline int hexDigit(char c) {
  const int v = static_cast<signed char>(c);
  return v < 58 ? v - 48 : v - 55;
}

// Base64 values; every character outside the alphabet ('=' among them) is 0.
// Built at compile time so that concurrent first calls need no guard.
constexpr std::array<uint8_t, 256> makeBase64Table() {
  std::array<uint8_t, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = uint8_t(c - 'A');
  for (int c = 'a'; c <= 'z'; ++c) t[c] = uint8_t(c - 'a' + 26);
  for (int c = '0'; c <= '9'; ++c) t[c] = uint8_t(c - '0' + 52);
  t['+'] = 62;
  t['/'] = 63;
  return t;
}
constexpr std::array<uint8_t, 256> kBase64 = makeBase64Table();

// Base-41 digit values. Lower-case letters past 'e' keep counting (41 to 61)
// rather than failing; anything else is 0.
constexpr std::array<uint8_t, 256> makeBase41Table() {
  std::array<uint8_t, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = uint8_t(c - 'A');
  for (int c = '0'; c <= '9'; ++c) t[c] = uint8_t(c - '0' + 26);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = uint8_t(c - 61);
  return t;
}
constexpr std::array<uint8_t, 256> kBase41 = makeBase41Table();

inline bool hasMagic(const char* text, const char* magic) { return std::memcmp(text, magic, 4) == 0; }

inline bool hasMagic(const RefArray<char>& text, const char* magic) {
  return text.data != nullptr && text.count >= 4 && hasMagic(text.data, magic);
}

// n triples of text to 2n bytes at out, which may be the text itself: each
// word lands no further than the characters it came from.
void decodeBase41(const char* text, uint32_t n, unsigned char* out) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t w = uint32_t(kBase41[in[0]]) + 41u * kBase41[in[1]] + 1681u * kBase41[in[2]];
    in += 3;
    out[0] = static_cast<unsigned char>(w);
    out[1] = static_cast<unsigned char>(w >> 8);
    out += 2;
  }
}

}  // namespace

bool hasZIPBMagic(const RefArray<char>& text) { return hasMagic(text, "ZIPB"); }

bool hasZIPCMagic(const RefArray<char>& text) { return hasMagic(text, "ZIPC"); }

uint32_t hexToUInt32(const char* field) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    const uint32_t byte = ((uint32_t(hexDigit(field[2 * i])) << 4) + uint32_t(hexDigit(field[2 * i + 1]))) & 0xFFu;
    value = (value << 8) | byte;
  }
  return value;
}

ErrorChain decodeSceneBuffer(RefArray<char>& text) {
  if (hasZIPBMagic(text) || hasZIPCMagic(text)) return ZUtils::decodeZipBuffer(text);
  char* p = text.data;
  const int n = (p != nullptr && text.count > 0) ? text.count / 2 : 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t byte = (uint32_t(hexDigit(p[2 * i])) << 4) | uint32_t(hexDigit(p[2 * i + 1]));
    p[i] = static_cast<char>(byte & 0xFFu);
  }
  return ErrorChain();
}

int base64Decode(char* text, int length) {
  if (text == nullptr || length < 0 || length % 4 != 0) return -1;

  // Count the padding before the decoded bytes overwrite it.
  int pad = 0;
  for (int i = length - 1; i >= 0 && text[i] == '='; --i) ++pad;

  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  unsigned char* out = reinterpret_cast<unsigned char*>(text);
  const int groups = length / 4;
  for (int g = 0; g < groups; ++g) {
    const uint32_t v = (uint32_t(kBase64[in[0]]) << 18) | (uint32_t(kBase64[in[1]]) << 12) |
                       (uint32_t(kBase64[in[2]]) << 6) | uint32_t(kBase64[in[3]]);
    in += 4;
    out[0] = static_cast<unsigned char>(v >> 16);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v);
    out += 3;
  }
  const int decoded = groups * 3 - pad;
  return decoded > 0 ? decoded : 0;
}

int base64EncodedSize(int n) { return n > 0 ? 4 * ((n + 2) / 3) : 0; }

int64_t encodedPayloadLength(const char* header) {
  const uint64_t k = hexToUInt32(header + 12);
  if (hasMagic(header, "ZIPB")) return int64_t(((k >> 1) + (k & 1)) * 3);
  if (hasMagic(header, "ZIPC")) return int64_t(4 * ((k + 2) / 3));
  return int64_t(k);
}

namespace ZUtils {

ErrorChain str2hex(const char* text, int length, unsigned short* words, int capacity) {
  if (length < 0 || uint32_t(length) % 3 != 0) {
    return ErrorChain(kStr2Hex, -2, "String length must be a multiple of 3");
  }
  if (capacity < 0 || 2 * (uint32_t(length) / 3) > uint32_t(capacity)) {
    return ErrorChain(kStr2Hex, -1, "Buffer too small");
  }
  // Written byte by byte, so the words need no alignment and come out
  // little-endian whatever the machine.
  decodeBase41(text, uint32_t(length) / 3, reinterpret_cast<unsigned char*>(words));
  return ErrorChain();
}

ErrorChain decodeZipBuffer(RefArray<char>& text) {
  // A caller may hand over less than a header; never read past the text.
  if (text.data == nullptr || text.count < kHeaderLength) {
    return ErrorChain(kDecodeZipBuffer, -1, "Unsupported buffer format");
  }
  char* const header = text.data;
  const uint32_t decodedSize = hexToUInt32(header + 4);
  const uint32_t codedSize = hexToUInt32(header + 12);
  const uint32_t payloadChars = uint32_t(text.count - kHeaderLength);
  char* const payload = header + kHeaderLength;

  if (hasMagic(header, "ZIPB")) {
    if (codedSize > payloadChars) {
      return ErrorChain(kDecodeZipBuffer, -1, "Specified coded length is larger than given string buffer");
    }
    // As str2hex with a capacity of the payload itself, which 2/3 of it
    // always fits: only the length can be wrong.
    if (payloadChars % 3 != 0) {
      return ErrorChain(kDecodeZipBuffer, -1, "Buffer decoding error");
    }
    decodeBase41(payload, payloadChars / 3, reinterpret_cast<unsigned char*>(payload));
  } else if (hasMagic(header, "ZIPC")) {
    if (codedSize > payloadChars) {
      return ErrorChain(kDecodeZipBuffer, -1, "Specified coded length is larger than given string buffer");
    }
    if (base64Decode(payload, int(payloadChars)) < 0) {
      return ErrorChain(kDecodeZipBuffer, -1, "Buffer decoding error");
    }
  } else {
    return ErrorChain(kDecodeZipBuffer, -1, "Unsupported buffer format");
  }

  // U comes from the scene text and sizes an allocation: refuse sizes that
  // K compressed bytes cannot produce instead of trying to allocate them.
  if (decodedSize > uint32_t(INT32_MAX) ||
      uint64_t(decodedSize) > uint64_t(codedSize) * kMaxInflateRatio + kInflateSlack) {
    return ErrorChain(kDecodeZipBuffer, -2, "Zlib error: not enough memory to uncompress buffer");
  }
  RefArray<char> out;
  try {
    out.allocate(int(decodedSize));
  } catch (const std::bad_alloc&) {
    return ErrorChain(kDecodeZipBuffer, -2, "Zlib error: not enough memory to uncompress buffer");
  }

  uLongf produced = decodedSize;
  const int rc = uncompress(reinterpret_cast<Bytef*>(out.data), &produced, reinterpret_cast<const Bytef*>(payload),
                            uLong(codedSize));
  switch (rc) {
    case Z_MEM_ERROR: return ErrorChain(kDecodeZipBuffer, -2, "Zlib error: not enough memory to uncompress buffer");
    case Z_BUF_ERROR: return ErrorChain(kDecodeZipBuffer, -3, "Zlib error: not enough room in output buffer");
    case Z_DATA_ERROR: return ErrorChain(kDecodeZipBuffer, -4, "Zlib error: data is corrupted");
    default: break;
  }
  if (rc == Z_OK && produced == decodedSize) {
    text = out;
    return ErrorChain();
  }
  return ErrorChain(kDecodeZipBuffer, -5, "Incorrect number of bytes uncompressed (%u, expected %u)",
                    unsigned(produced), unsigned(decodedSize));
}

}  // namespace ZUtils
