#pragma once
// Building small image files byte by byte for the reader tests.

#include <cstdint>
#include <string>

namespace imgtest {

class Bytes {
 public:
  Bytes& u8(unsigned v) {
    s_ += static_cast<char>(v & 0xFF);
    return *this;
  }
  Bytes& be16(unsigned v) { return u8(v >> 8).u8(v); }
  Bytes& be32(uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
  Bytes& le16(unsigned v) { return u8(v).u8(v >> 8); }
  Bytes& le32(uint32_t v) { return le16(v & 0xFFFF).le16(v >> 16); }
  Bytes& text(const std::string& t) {
    s_ += t;
    return *this;
  }
  Bytes& fill(size_t n, unsigned v = 0) {
    s_.append(n, static_cast<char>(v & 0xFF));
    return *this;
  }
  // Pads with zeros up to size bytes.
  Bytes& padTo(size_t size) {
    if (s_.size() < size) s_.append(size - s_.size(), '\0');
    return *this;
  }
  size_t size() const { return s_.size(); }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

}  // namespace imgtest
