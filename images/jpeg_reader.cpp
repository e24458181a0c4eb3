#include "images/jpeg_reader.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <sys/stat.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "images/image_errors.h"
#include "images/open_with_retry.h"

// libjpeg reports errors through the error manager's exit, which must not
// return. Ours destroys the decompressor and jumps back to the public
// function's return point. The work between that point and the library calls
// holds no C++ object, so a jump only unwinds C frames of the library.
// Warnings (a scan that ends early, for one) go through the standard manager
// and do not fail a load.

namespace {

// More scans than any writer makes of one image (libjpeg-turbo's own
// interface stops at the same number when asked to limit them): each scan
// passes over the whole coefficient buffer, so a file of a few hundred
// bytes a scan could otherwise hold a load for minutes.
constexpr int kMaxScans = 500;

// A file of several scans is read whole into a buffer of every block's
// coefficients (64 of 2 bytes a block, each component's blocks rounded up to
// whole MCUs) before its first row comes out. The buffer may take 2 GiB: a
// 16000 x 16000 colour image without subsampling needs 1.5 GiB of it, a
// 32768 x 32768 gray one all of it. A header declaring more is refused
// before the library allocates by it.
constexpr uint64_t kCoefficientBudget = uint64_t(2) << 30;

struct JpegErrorBlock {
  jpeg_error_mgr manager;  // first: the library hands us a pointer to it
  jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
  JpegErrorBlock* block = reinterpret_cast<JpegErrorBlock*>(cinfo->err);
  jpeg_destroy_decompress(reinterpret_cast<j_decompress_ptr>(cinfo));
  longjmp(block->jump, 1);
}

// The scans (start-of-scan markers) of the file from its current position,
// counted up to limit + 1, the markers walked as the library walks them:
// segments skipped by their length, entropy-coded data (where 0xFF is
// followed by 0, a restart marker or fill bytes) passed over up to the next
// marker, the end of the image or of the file. The file is left where it
// was (a file that cannot say where it is is not walked: 0).
int countScans(FILE* file, int limit) {
  const long start = std::ftell(file);
  // A stream that cannot go back is left to the library's own count.
  if (start < 0) return 0;
  unsigned char buffer[16384];
  size_t have = 0, at = 0;
  auto next = [&]() -> int {
    if (at == have) {
      have = std::fread(buffer, 1, sizeof buffer, file);
      at = 0;
      if (have == 0) return EOF;
    }
    return buffer[at++];
  };
  int scans = 0;
  for (;;) {
    // Up to the next 0xFF, a buffer at a time.
    int c;
    for (;;) {
      const void* ff = at < have ? std::memchr(buffer + at, 0xFF, have - at) : nullptr;
      if (ff) {
        at = static_cast<size_t>(static_cast<const unsigned char*>(ff) - buffer) + 1;
        c = 0xFF;
        break;
      }
      at = have;
      if ((c = next()) == EOF || c == 0xFF) break;
    }
    if (c == EOF) break;
    do c = next();
    while (c == 0xFF);
    if (c == EOF || c == 0xD9) break;  // end of file, end of image
    // Stuffed zero, TEM, restart markers and SOI carry no length.
    if (c == 0x00 || c == 0x01 || (c >= 0xD0 && c <= 0xD8)) continue;
    if (c == 0xDA && ++scans > limit) break;
    const int high = next(), low = next();
    if (low == EOF) break;
    const long length = long(high) << 8 | low;
    if (length < 2) break;  // the library stops there too
    long skip = length - 2;
    const long buffered = static_cast<long>(have - at);
    if (skip <= buffered) {
      at += static_cast<size_t>(skip);
      continue;
    }
    skip -= buffered;
    at = have;
    if (std::fseek(file, skip, SEEK_CUR) != 0) break;
  }
  std::fseek(file, start, SEEK_SET);
  return scans;
}

// The library's progress hook, called before each piece of input it takes
// in: it stops a file whose scans pass the limit, should the library ever
// count more scans than countScans did.
void stopAtScanLimit(j_common_ptr common) {
  if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMaxScans) (*common->err->error_exit)(common);
}

// The bytes of the buffer of every block's coefficients that the library
// makes for a file of several scans.
uint64_t coefficientBufferBytes(const jpeg_decompress_struct& cinfo) {
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const uint64_t h = comp.h_samp_factor > 0 ? comp.h_samp_factor : 1;
    const uint64_t v = comp.v_samp_factor > 0 ? comp.v_samp_factor : 1;
    blocks += (comp.width_in_blocks + h - 1) / h * h * ((comp.height_in_blocks + v - 1) / v * v);
  }
  return blocks * sizeof(JBLOCK);
}

// Whether the file is too short for the blocks its header declares: with
// Huffman coding every block's DC coefficient takes a code of at least one
// bit, so a whole file holds at least a bit a block. (Arithmetic coding
// packs a block into less: no such bound.)
bool tooShortForItsBlocks(const jpeg_decompress_struct& cinfo, FILE* file) {
  if (cinfo.arith_code) return false;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || st.st_size < 0) return false;
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c)
    blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
  return blocks > uint64_t(st.st_size) * 8;
}

// The read of one call, after the file is open. Returns an image error code;
// the decompressor is destroyed on every path and the file left to the caller.
// *early is set when the load stopped by itself (a component count it cannot
// pack, a refused allocation): that code goes back without a message.
int readJpeg(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info, bool* early) {
  // Cleared, so that an error inside the creation itself finds no memory
  // manager to free.
  jpeg_decompress_struct cinfo = {};
  JpegErrorBlock errors;
  // Counted before the library sees the file: by the time it has read the
  // scans itself, it has spent their time and the coefficient buffer.
  if (receiver && countScans(file, kMaxScans) > kMaxScans) return ZUtils::kImgFormatError;
  jpeg_progress_mgr progress = {};
  progress.progress_monitor = stopAtScanLimit;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegErrorExit;
  if (setjmp(errors.jump)) return ZUtils::kImgFormatError;
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  if (!receiver) {
    if (info) {
      info->width = cinfo.image_width;
      info->height = cinfo.image_height;
      info->channels = 4;
      info->bitsPerPixel = 128;
      info->bytesPerPixel = 16;
    }
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  if (jpeg_has_multiple_scans(&cinfo) && coefficientBufferBytes(cinfo) > kCoefficientBudget) {
    // Past the budget a file that could not hold its blocks is damaged
    // rather than too large.
    const int code = tooShortForItsBlocks(cinfo, file) ? ZUtils::kImgFormatError : ZUtils::kImgNoMemory;
    jpeg_destroy_decompress(&cinfo);
    return code;
  }
  cinfo.progress = &progress;
  jpeg_start_decompress(&cinfo);
  const int components = cinfo.output_components;
  if (components != 1 && components != 3 && components != 4) {
    jpeg_destroy_decompress(&cinfo);
    *early = true;
    return ZUtils::kImgFormatError;
  }
  const JDIMENSION width = cinfo.output_width;
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              width * static_cast<JDIMENSION>(components), 1);
  receiver->setSize(static_cast<int>(width), static_cast<int>(cinfo.output_height));
  if (!receiver->allocate()) {
    jpeg_destroy_decompress(&cinfo);
    *early = true;
    return ZUtils::kImgNoMemory;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, row, 1);
    const int y = static_cast<int>(cinfo.output_scanline) - 1;
    const JSAMPLE* p = row[0];
    for (JDIMENSION x = 0; x < width; ++x, p += components) {
      uint32_t argb;
      if (components == 4) {
        argb = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      } else if (components == 3) {
        argb = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      } else {
        argb = 0xFF000000u | p[0] * 0x010101u;
      }
      receiver->setPixel(static_cast<int>(x), y, argb);
    }
  }
  jpeg_finish_decompress(&cinfo);
  if (info) {
    info->width = cinfo.image_width;
    info->height = cinfo.image_height;
    info->channels = static_cast<uint32_t>(components);
    info->bitsPerPixel = 8u * components;
    info->bytesPerPixel = 4u * components;
  }
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

ErrorChain runJpeg(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  FILE* file = openFileWithRetry(path, "rb");
  if (!file) return makeOpenError();
  bool early = false;
  const int code = readJpeg(file, receiver, info, &early);
  std::fclose(file);
  if (!early) return makeImgError(code);
  ErrorChain result;
  result.prependCode(code);
  return result;
}

}  // namespace

ErrorChain getJPEGInfo(const char* path, ImageFileInfo* info) { return runJpeg(path, nullptr, info); }

ErrorChain loadJPEG(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  return runJpeg(path, receiver, info);
}
