#include "images/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "images/image_errors.h"
#include "images/open_with_retry.h"

// libpng reports a fatal error by jumping to the read structure's jump point
// (its own handler writes the message to stderr first); without one it
// aborts the process. Every call below therefore keeps the library's work
// inside one function that sets the jump point and holds no C++ object
// across it: a jump back must only unwind C frames of the library.

namespace {

constexpr int kSignatureBytes = 8;
constexpr png_alloc_size_t kMaxChunkBytes = 8000000;
constexpr png_uint_32 kMaxSide = 1000000;

// Opens the file, tests the signature and creates the three structures.
// Returns 0 with everything set up, or a code with nothing left open.
struct PngSession {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
};

int beginPng(const char* path, PngSession* s, bool* openFailed) {
  *openFailed = false;
  s->file = openFileWithRetry(path, "rb");
  if (!s->file) {
    *openFailed = true;
    return ZUtils::kImgCannotOpen;
  }
  // A file shorter than the signature must not leave bytes of the stack in
  // the comparison.
  png_byte signature[kSignatureBytes] = {};
  const size_t got = std::fread(signature, 1, kSignatureBytes, s->file);
  if (got != kSignatureBytes || png_sig_cmp(signature, 0, kSignatureBytes) != 0) {
    std::fclose(s->file);
    return ZUtils::kImgFormatError;
  }
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!s->png) {
    std::fclose(s->file);
    return ZUtils::kImgInternalError;
  }
  // A chunk's declared length is only a claim of the file. The library's
  // own limits bound the image's sides (the receiver's are ints) and the
  // chunks it keeps or inflates, as its default configuration does; the
  // metadata chunks it reads whole, whatever length they declare, escape
  // them, and carry nothing the pixels need: they are skipped unread, so a
  // few hundred bytes cannot make it allocate and fill gigabytes.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";
  png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, kSkipped, sizeof kSkipped / 5);
  s->info = png_create_info_struct(s->png);
  s->endInfo = s->info ? png_create_info_struct(s->png) : nullptr;
  if (!s->info || !s->endInfo) {
    png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
    std::fclose(s->file);
    return ZUtils::kImgInternalError;
  }
  return 0;
}

void endPng(PngSession* s) {
  png_destroy_read_struct(&s->png, &s->info, &s->endInfo);
  std::fclose(s->file);
}

int channelsOfColorType(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
  }
}

void fillInfo(png_structp png, png_infop pngInfo, int channels, ImageFileInfo* info) {
  const int depth = png_get_bit_depth(png, pngInfo);
  info->width = png_get_image_width(png, pngInfo);
  info->height = png_get_image_height(png, pngInfo);
  // The pixel depth as the library keeps it: bit depth times its channels.
  info->bitsPerPixel = static_cast<uint32_t>(depth * png_get_channels(png, pngInfo));
  info->channels = static_cast<uint32_t>(channels);
  info->bytesPerPixel = static_cast<uint32_t>(depth * channels / 8);
}

int readInfo(PngSession* s, ImageFileInfo* info) {
  if (setjmp(png_jmpbuf(s->png))) return ZUtils::kImgFormatError;
  png_init_io(s->png, s->file);
  png_set_sig_bytes(s->png, kSignatureBytes);
  png_read_info(s->png, s->info);
  const int channels = channelsOfColorType(png_get_color_type(s->png, s->info));
  if (channels == 0) return ZUtils::kImgNotSupported;
  if (info) fillInfo(s->png, s->info, channels, info);
  return 0;
}

// The rows as float pixels: 16-bit samples, big-endian, each / 65535.
void deliverFloatRows(png_bytepp rows, BitmapReceiver* receiver, int width, int height, int channels) {
  const size_t pixelBytes = size_t(2) * channels;
  for (int y = 0; y < height; ++y) {
    const png_byte* p = rows[y];
    for (int x = 0; x < width; ++x, p += pixelBytes) {
      float c[4];
      for (int k = 0; k < channels; ++k) c[k] = static_cast<float>(((p[2 * k] << 8) | p[2 * k + 1]) / 65535.0);
      float rgba[4];
      if (channels == 1) {
        rgba[0] = rgba[1] = rgba[2] = c[0];
        rgba[3] = 1.0f;
      } else {
        rgba[0] = c[0];
        rgba[1] = c[1];
        rgba[2] = c[2];
        rgba[3] = channels == 4 ? c[3] : 1.0f;
      }
      receiver->setPixelFloat(x, y, rgba);
    }
  }
}

// The rows as packed pixels, one loop per channel count: the layout is
// decided once, not per pixel.
void deliverPackedRows(png_bytepp rows, BitmapReceiver* receiver, int width, int height, int channels) {
  for (int y = 0; y < height; ++y) {
    const png_byte* p = rows[y];
    switch (channels) {
      case 1:
        for (int x = 0; x < width; ++x) receiver->setPixel(x, y, 0xFF000000u | p[x] * 0x010101u);
        break;
      case 3:
        for (int x = 0; x < width; ++x, p += 3)
          receiver->setPixel(x, y, 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        break;
      default:
        for (int x = 0; x < width; ++x, p += 4)
          receiver->setPixel(x, y, uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        break;
    }
  }
}

void deliverRows(png_structp png, png_infop pngInfo, BitmapReceiver* receiver, int width, int height, int channels,
                 int depth) {
  png_bytepp rows = png_get_rows(png, pngInfo);
  if (depth == 16)
    deliverFloatRows(rows, receiver, width, height, channels);
  else
    deliverPackedRows(rows, receiver, width, height, channels);
}

int readImage(PngSession* s, BitmapReceiver* receiver, ImageFileInfo* info) {
  if (setjmp(png_jmpbuf(s->png))) return ZUtils::kImgFormatError;
  png_init_io(s->png, s->file);
  png_set_sig_bytes(s->png, kSignatureBytes);
  png_read_png(s->png, s->info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND, nullptr);
  // After here no library call can fail: the rest runs without a jump.
  const int channels = channelsOfColorType(png_get_color_type(s->png, s->info));
  if (channels == 0 || png_get_channels(s->png, s->info) != channels) return ZUtils::kImgNotSupported;
  const int width = static_cast<int>(png_get_image_width(s->png, s->info));
  const int height = static_cast<int>(png_get_image_height(s->png, s->info));
  const int depth = png_get_bit_depth(s->png, s->info);
  receiver->setSize(width, height);
  if (!receiver->allocate()) return ZUtils::kImgNoMemory;
  deliverRows(s->png, s->info, receiver, width, height, channels, depth);
  if (info) fillInfo(s->png, s->info, channels, info);
  return 0;
}

}  // namespace

ErrorChain getPNGInfo(const char* path, ImageFileInfo* info) {
  PngSession s;
  bool openFailed;
  int code = beginPng(path, &s, &openFailed);
  if (openFailed) return makeOpenError();
  if (code) return makeImgError(code);
  code = readInfo(&s, info);
  endPng(&s);
  return makeImgError(code);
}

ErrorChain loadPNG(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  PngSession s;
  bool openFailed;
  int code = beginPng(path, &s, &openFailed);
  if (openFailed) return makeOpenError();
  if (code) return makeImgError(code);
  code = readImage(&s, receiver, info);
  endPng(&s);
  return makeImgError(code);
}
