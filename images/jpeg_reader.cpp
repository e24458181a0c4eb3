#include "images/jpeg_reader.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>

#include "images/image_errors.h"
#include "images/open_with_retry.h"

// libjpeg reports errors through the error manager's exit, which must not
// return. Ours destroys the decompressor and jumps back to the public
// function's return point. The work between that point and the library calls
// holds no C++ object, so a jump only unwinds C frames of the library.
// Warnings (a scan that ends early, for one) go through the standard manager
// and do not fail a load.

namespace {

struct JpegErrorBlock {
  jpeg_error_mgr manager;  // first: the library hands us a pointer to it
  jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
  JpegErrorBlock* block = reinterpret_cast<JpegErrorBlock*>(cinfo->err);
  jpeg_destroy_decompress(reinterpret_cast<j_decompress_ptr>(cinfo));
  longjmp(block->jump, 1);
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
