#pragma once
// Test-side writer of encoded scene buffers: the inverse of the decoders,
// written independently of them (zlib compress, then base64 or base-41).

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace enctest {

inline std::string field(uint32_t v) {
  char s[9];
  std::snprintf(s, sizeof s, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return s;
}

inline std::vector<unsigned char> zcompress(const std::vector<unsigned char>& data, int level = Z_DEFAULT_COMPRESSION) {
  uLongf n = compressBound(uLong(data.size()));
  std::vector<unsigned char> out(n);
  if (compress2(out.data(), &n, data.data(), uLong(data.size()), level) != Z_OK) return {};
  out.resize(n);
  return out;
}

inline std::string base64(const std::vector<unsigned char>& b) {
  static const char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (size_t i = 0; i < b.size(); i += 3) {
    const uint32_t v = (uint32_t(b[i]) << 16) | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) |
                       (i + 2 < b.size() ? uint32_t(b[i + 2]) : 0);
    s += kAlpha[(v >> 18) & 63];
    s += kAlpha[(v >> 12) & 63];
    s += i + 1 < b.size() ? kAlpha[(v >> 6) & 63] : '=';
    s += i + 2 < b.size() ? kAlpha[v & 63] : '=';
  }
  return s;
}

inline std::string base41(const std::vector<unsigned char>& b) {
  static const char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcde";
  std::string s;
  for (size_t i = 0; i < b.size(); i += 2) {
    uint32_t w = b[i] | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0);
    for (int d = 0; d < 3; ++d) {
      s += kAlpha[w % 41];
      w /= 41;
    }
  }
  return s;
}

// A whole "ZIPB"/"ZIPC" text for data; decodedSize overrides the U field.
inline std::string encode(const std::vector<unsigned char>& data, bool zipc, int64_t decodedSize = -1,
                          int level = Z_DEFAULT_COMPRESSION) {
  const std::vector<unsigned char> z = zcompress(data, level);
  const uint32_t u = decodedSize < 0 ? uint32_t(data.size()) : uint32_t(decodedSize);
  return std::string(zipc ? "ZIPC" : "ZIPB") + field(u) + field(uint32_t(z.size())) + (zipc ? base64(z) : base41(z));
}

}  // namespace enctest
