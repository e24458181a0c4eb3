/*
 * Builds the text forms that scene files use for encoded data, so tests can feed known bytes to
 * the parser. bytesOf takes the raw bytes of items, hexBytes writes them as two uppercase digits
 * per byte, and zipc and zipb compress with zlib and write a tag, two size fields and a base64 or
 * base-41 payload. CountingStream serves a string as a PStream, counting each read call and
 * failing every read while fail is set; its writes always fail.
 */
#pragma once
// Test encoders for the data strings of scene files: plain hexadecimal and
// the compressed "ZIPB" / "ZIPC" forms, plus a byte stream that counts its
// reads and can be told to fail.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/streams/pstream.h"

namespace etest {

// High nibble first, so a byte of 0x3C gives "3C".
inline std::string hexBytes(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

template <class T>
std::string bytesOf(const T* items, size_t n) {
  // The items' bytes as they lie in memory, with no byte-order conversion.
  return std::string(reinterpret_cast<const char*>(items), n * sizeof(T));
}

// An 8-digit header field, least significant byte first.
inline std::string field(uint32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return hexBytes(b);
}

inline std::string deflate(const std::string& bytes) {
  // compressBound gives the largest possible output; the string is then cut to the size compress
  // reports.
  uLongf n = compressBound(bytes.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  out.resize(n);
  return out;
}

inline std::string base64(const std::string& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() * 4 / 3 + 4);
  size_t i = 0;
  // Each full group of 3 bytes becomes 4 characters; a trailing 1 or 2 bytes is padded with two or
  // one '='.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = uint8_t(bytes[i]) << 16;
    out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
  }
  return out;
}

inline std::string base41(const std::string& bytes) {
  auto digit = [](int d) -> char { return d < 26 ? char('A' + d) : d < 36 ? char('0' + d - 26) : char('a' + d - 36); };
  std::string out;
  // Each pair of bytes, the first as the low byte, forms a 16-bit word written as three base-41
  // digits, least significant first; 41 cubed is 68921, enough for any 16-bit word. Digits 0-25
  // are A-Z, 26-35 are 0-9 and 36-40 are a-e, and a lone last byte gets a high byte of 0.
  for (size_t i = 0; i < bytes.size(); i += 2) {
    int w = uint8_t(bytes[i]) | (i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) << 8 : 0);
    for (int k = 0; k < 3; ++k) {
      out.push_back(digit(w % 41));
      w /= 41;
    }
  }
  return out;
}

// "ZIPC"/"ZIPB" text of the bytes; decodedSize overrides the stated size.
inline std::string zipc(const std::string& bytes, int64_t decodedSize = -1) {
  // Only the decoded size can be overridden; the compressed size is always the real one, and the
  // cast to uint32 passes a value such as 0xFFFFFFF0 through unchanged.
  const std::string z = deflate(bytes);
  return "ZIPC" + field(static_cast<uint32_t>(decodedSize < 0 ? bytes.size() : decodedSize)) +
         field(static_cast<uint32_t>(z.size())) + base64(z);
}
inline std::string zipb(const std::string& bytes, int64_t decodedSize = -1) {
  const std::string z = deflate(bytes);
  return "ZIPB" + field(static_cast<uint32_t>(decodedSize < 0 ? bytes.size() : decodedSize)) +
         field(static_cast<uint32_t>(z.size())) + base41(z);
}

// A stream over a string that counts reads; fail makes every read fail.
class CountingStream : public PStream {
 public:
  explicit CountingStream(const std::string& d) : data(d) {}
  uint32_t open() override { return 0; }
  uint32_t close() override { return 0; }
  uint32_t flush() override { return 0; }
  uint32_t write(const void*, uint32_t, uint32_t& done) override {
    done = 0;
    return kStreamFailed;
  }
  uint32_t writeString(const char*) override { return kStreamFailed; }
  uint32_t read(void* buffer, uint32_t count, uint32_t& done) override {
    // Every call is counted, failing or not; on failure nothing is copied and done stays 0,
    // otherwise at most the bytes left after pos are copied.
    ++reads;
    done = 0;
    if (fail) return kStreamFailed;
    const size_t left = pos < int64_t(data.size()) ? data.size() - size_t(pos) : 0;
    done = static_cast<uint32_t>(count < left ? count : left);
    std::memcpy(buffer, data.data() + pos, done);
    pos += done;
    return 0;
  }
  uint32_t seekSet(int64_t o) override {
    pos = o;
    return 0;
  }
  uint32_t seekCur(int64_t o) override {
    pos += o;
    return 0;
  }
  uint32_t seekEnd(int64_t o) override {
    pos = int64_t(data.size()) + o;
    return 0;
  }
  int64_t getSize() override { return int64_t(data.size()); }
  int64_t tell() override { return pos; }
  int eof() override { return pos >= int64_t(data.size()); }
  uint32_t getOpenCount() override { return 1; }

  std::string data;
  int64_t pos = 0;
  int reads = 0;
  bool fail = false;
};

}  // namespace etest
