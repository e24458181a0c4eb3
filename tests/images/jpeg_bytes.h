#pragma once
// JPEG files for the image reader tests: written by libjpeg, then given
// other sides or cut short, as damaged and hostile files are.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "tests/images/image_test_support.h"

namespace imgtest {

// Writes a gray (components 1) or RGB image with libjpeg, of flat colour or
// (noisy) of values that change every pixel: with the scans given, or with
// the library's own progression when there are none; Huffman-coded or
// (arithmetic) arithmetic-coded.
inline void writeJpeg(const char* path, int width, int height, int components, const std::vector<jpeg_scan_info>& scans,
                      bool noisy = false, bool arithmetic = false) {
  FILE* out = std::fopen(path, "wb");
  ASSERT_NE(out, nullptr);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.arith_code = arithmetic ? TRUE : FALSE;
  if (scans.empty()) {
    jpeg_simple_progression(&cinfo);
  } else {
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(size_t(width) * components);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>(i % components == 0 ? 200 : 90);
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.next_scanline < cinfo.image_height) {
    if (noisy)
      for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<JSAMPLE>((i * 7919 + cinfo.next_scanline * 104729) >> 3);
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(out);
}

// The bytes of a file with its frame header's sides replaced (Huffman or
// arithmetic coding).
inline std::string withSides(std::string bytes, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    const unsigned char m = static_cast<unsigned char>(bytes[i + 1]);
    if (static_cast<unsigned char>(bytes[i]) == 0xFF &&
        (m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA)) {
      bytes[i + 5] = static_cast<char>(height >> 8);
      bytes[i + 6] = static_cast<char>(height & 0xFF);
      bytes[i + 7] = static_cast<char>(width >> 8);
      bytes[i + 8] = static_cast<char>(width & 0xFF);
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

// The bytes of a file cut `keep` bytes after the header of its first scan.
inline std::string cutInFirstScan(const std::string& bytes, size_t keep) {
  const size_t sos = bytes.find("\xFF\xDA");
  if (sos == std::string::npos || sos + 4 > bytes.size()) {
    ADD_FAILURE() << "no scan";
    return bytes;
  }
  const size_t length =
      size_t(static_cast<unsigned char>(bytes[sos + 2])) << 8 | static_cast<unsigned char>(bytes[sos + 3]);
  return bytes.substr(0, std::min(bytes.size(), sos + 2 + length + keep));
}

// The bytes of a file with its scan `index` (counted from 0: its start-of-
// scan segment, its data and the tables before the next scan) given `times`
// times in a row, as libjpeg reads a scan repeated, after a warning.
inline std::string withScanRepeated(const std::string& bytes, int index, int times) {
  std::vector<size_t> starts;
  for (size_t i = 2; i + 1 < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) == 0xFF && static_cast<unsigned char>(bytes[i + 1]) == 0xDA)
      starts.push_back(i);
  const size_t end = bytes.rfind("\xFF\xD9");
  if (index < 0 || size_t(index) >= starts.size() || end == std::string::npos) {
    ADD_FAILURE() << "no scan " << index;
    return bytes;
  }
  const size_t from = starts[size_t(index)];
  const size_t to = size_t(index) + 1 < starts.size() ? starts[size_t(index) + 1] : end;
  std::string out = bytes.substr(0, from);
  for (int t = 0; t < times; ++t) out += bytes.substr(from, to - from);
  return out + bytes.substr(to);
}

// The bytes of a file libjpeg writes.
inline std::string jpegBytes(int width, int height, int components, const std::vector<jpeg_scan_info>& scans,
                             bool noisy = false, bool arithmetic = false) {
  imgtest::TempFile f("written.jpg", "");
  writeJpeg(f.path(), width, height, components, scans, noisy, arithmetic);
  return imgtest::readFileBytes(f.path());
}

}  // namespace imgtest
