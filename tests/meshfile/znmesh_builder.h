/*
 * Appends a znmesh file's bytes in little-endian order, apart from the library's writer: first the
 * header with a zero table offset, then voxel blocks, then tables. beginTables writes the current
 * size into that offset field, so it must come after the last block and before the first table.
 * Each block stores every channel header, then every payload (raw, or zlib-compressed with a
 * length prefix), then one checksum per channel, all in the same channel order.
 */
#pragma once
// Builds znmesh files byte by byte for the tests, independently of the
// library's writer: header, voxel blocks (raw or compressed channels,
// checksums) and voxel tables.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zntest {

class Bytes {
 public:
  Bytes& u8(uint8_t v) {
    b_.push_back(static_cast<char>(v));
    return *this;
  }
  // Low byte first: u16(0x1234) appends 0x34 then 0x12.
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
  Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Bytes& f32(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return u32(w);
  }
  Bytes& f64(double v) {
    uint64_t w;
    std::memcpy(&w, &v, 8);
    return u64(w);
  }
  Bytes& raw(const std::string& s) {
    b_ += s;
    return *this;
  }
  Bytes& raw(const void* p, size_t n) {
    b_.append(static_cast<const char*>(p), n);
    return *this;
  }
  // Overwrites bytes already appended; `at` through at+3 must already exist.
  void patchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void patchU64(size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  size_t size() const { return b_.size(); }
  const std::string& str() const { return b_; }

 private:
  std::string b_;
};

// Little-endian payloads.
inline std::string floats(std::initializer_list<float> v) {
  Bytes b;
  for (float f : v) b.f32(f);
  return b.str();
}
inline std::string ints(std::initializer_list<int32_t> v) {
  Bytes b;
  for (int32_t i : v) b.i32(i);
  return b.str();
}

inline std::string zcompress(const std::string& data) {
  // compressBound gives the worst-case size; compress then sets n to the real length. On failure
  // the result is an empty string.
  uLongf n = compressBound(data.size());
  std::string out(n, '\0');
  if (compress(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK)
    return std::string();
  out.resize(n);
  return out;
}

struct Channel {
  uint32_t elementSize;
  uint32_t count;
  uint16_t id;
  uint16_t dependentId;
  uint32_t flags;  // 0x10 selects the compressed form
  std::string data;
};

inline uint32_t checksumOf(const Channel& c) {
  // The sum wraps modulo 2^32. It covers the header fields, then the uncompressed data as
  // little-endian 32-bit words, then any trailing 1 to 3 bytes one at a time. For 6 data bytes,
  // bytes 0 to 3 form one word and bytes 4 and 5 are added singly.
  uint32_t s = c.elementSize + c.count + c.id + c.dependentId + c.flags;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(c.data.data());
  size_t n = c.data.size();
  for (size_t i = 0; i + 4 <= n; i += 4)
    s += p[i] | (uint32_t(p[i + 1]) << 8) | (uint32_t(p[i + 2]) << 16) | (uint32_t(p[i + 3]) << 24);
  for (size_t i = n - n % 4; i < n; ++i) s += p[i];
  return s;
}

struct Entry {
  uint64_t offset;
  float box[6];
  uint32_t flags;
};

// A whole file: header, blocks appended one by one, then tables.
class ZnmeshBuilder {
 public:
  // version < 0: the old "zarn" header.
  explicit ZnmeshBuilder(int64_t version = 4096) {
    // The old header is just 4 bytes; the new one is "znmesh" plus a NUL (7 bytes) followed by the
    // version. So the table-offset field starts at byte 4 or byte 11.
    if (version < 0) {
      b_.raw("zarn", 4);
    } else {
      b_.raw("znmesh\0", 7).u32(static_cast<uint32_t>(version));
    }
    tableField_ = b_.size();
    b_.u64(0);
  }

  // Appends a voxel block; returns its offset.
  uint64_t block(const std::vector<Channel>& channels) {
    const uint64_t at = b_.size();
    b_.u32(static_cast<uint32_t>(channels.size()));
    for (const Channel& c : channels) b_.u32(c.elementSize).u32(c.count).u16(c.id).u16(c.dependentId).u32(c.flags);
    for (const Channel& c : channels) {
      if (c.flags & 0x10) {
        std::string z = zcompress(c.data);
        // The compressed size comes first so that a reader knows how many bytes the channel takes.
        b_.u32(static_cast<uint32_t>(z.size())).raw(z);
      } else {
        b_.raw(c.data);
      }
    }
    for (const Channel& c : channels) b_.u32(checksumOf(c));
    return at;
  }

  // Starts the table list here (patches the header's table offset).
  void beginTables() { b_.patchU64(tableField_, b_.size()); }
  void table(const std::vector<Entry>& entries) {
    // Each entry takes 36 bytes (an 8-byte offset, six floats and 4 bytes of flags) after the
    // table's 4-byte count.
    b_.u32(static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
      b_.u64(e.offset);
      for (float f : e.box) b_.f32(f);
      b_.u32(e.flags);
    }
  }
  // A table count of 0 ends the list; without it the list ends with the file.
  void endMark() { b_.u32(0); }

  Bytes& bytes() { return b_; }
  const std::string& str() const { return b_.str(); }
  size_t tableField() const { return tableField_; }

 private:
  Bytes b_;
  size_t tableField_;
};

}  // namespace zntest
