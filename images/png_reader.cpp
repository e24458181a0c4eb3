#include "images/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <algorithm>

#include "images/image_errors.h"
#include "images/open_with_retry.h"

// libpng reports a fatal error by jumping to the read structure's jump point
// (its own handler writes the message to stderr first); without one it
// aborts the process. Every call below therefore keeps the library's work
// inside one function that sets the jump point and holds no C++ object
// across it: a jump back must only unwind C frames of the library.

namespace {

constexpr int kSignatureBytes = 8;
// The limits the library's default configuration sets, set here so that a
// library built with other defaults reads the same files.
constexpr png_alloc_size_t kMaxChunkBytes = 8000000;
constexpr png_uint_32 kMaxSide = 1000000;
// Deflate's best packing: a 258-byte match coded in two bits, 1,032 bytes
// out for each byte in; a margin covers a stream's first literals.
constexpr uint64_t kMostInflation = 1032;
constexpr uint64_t kInflationMargin = 1032;

// Opens the file, tests the signature and creates the three structures.
// Returns 0 with everything set up, or a code with nothing left open.
struct PngSession {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  // What is wrong, for the error record: the library's fatal message or
  // our own; empty where the code says it all.
  char reason[256] = {};
};

void setReason(PngSession* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setReason(PngSession* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(s->reason, sizeof s->reason, format, args);
  va_end(args);
}

// The library's fatal errors keep their message for the record, then jump
// back as its own handler would (without writing to standard error).
void keepFatalError(png_structp png, png_const_charp message) {
  PngSession* s = static_cast<PngSession*>(png_get_error_ptr(png));
  // The library's reader says only "Read Error" where the file ends.
  if (s->file && std::feof(s->file))
    std::snprintf(s->reason, sizeof s->reason, "the file ends before the image does (libpng: %s)",
                  message ? message : "fatal error");
  else
    std::snprintf(s->reason, sizeof s->reason, "libpng: %s", message ? message : "fatal error");
  png_longjmp(png, 1);
}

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
    setReason(s, "the file does not begin with the PNG signature");
    return ZUtils::kImgFormatError;
  }
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, keepFatalError, nullptr);
  if (!s->png) {
    std::fclose(s->file);
    setReason(s, "libpng could not make its read structure");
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
  png_set_user_limits(s->png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(s->png, kMaxChunkBytes);
  s->info = png_create_info_struct(s->png);
  s->endInfo = s->info ? png_create_info_struct(s->png) : nullptr;
  if (!s->info || !s->endInfo) {
    png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
    std::fclose(s->file);
    setReason(s, "libpng could not make its information structures");
    return ZUtils::kImgInternalError;
  }
  return 0;
}

void endPng(PngSession* s) {
  png_destroy_read_struct(&s->png, &s->info, &s->endInfo);
  std::fclose(s->file);
}

const char* colorTypeName(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE: return "palette";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return "gray with alpha";
    default: return "unknown";
  }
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
  if (channels == 0) {
    setReason(s, "PNG colour type %d (%s) is not read", png_get_color_type(s->png, s->info),
              colorTypeName(png_get_color_type(s->png, s->info)));
    return ZUtils::kImgNotSupported;
  }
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

uint32_t bigEndian32(const unsigned char* b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The bytes the zlib stream of an image must inflate to: each row of each
// pass (one pass, or Adam7's seven) a filter byte and its packed pixels.
// 0 when the header is not one the library accepts: it then refuses the
// file itself, before it allocates any row.
uint64_t inflatedImageBytes(const unsigned char* ihdr) {
  const uint64_t width = bigEndian32(ihdr), height = bigEndian32(ihdr + 4);
  const int depth = ihdr[8], colorType = ihdr[9], interlace = ihdr[12];
  int channels;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: return 0;
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return 0;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return 0;
  const uint64_t pixelBits = uint64_t(depth) * uint64_t(channels);
  const auto passBytes = [&](uint64_t x0, uint64_t dx, uint64_t y0, uint64_t dy) -> uint64_t {
    if (width <= x0 || height <= y0) return 0;
    const uint64_t w = (width - x0 + dx - 1) / dx, h = (height - y0 + dy - 1) / dy;
    return h * (1 + (w * pixelBits + 7) / 8);
  };
  if (interlace == PNG_INTERLACE_NONE) return passBytes(0, 1, 0, 1);
  static const uint64_t kAdam7[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                        {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& p : kAdam7) total += passBytes(p[0], p[1], p[2], p[3]);
  return total;
}

// The library allocates every row of the image at its declared size before
// it inflates any pixel, so a header of a few bytes could ask for
// gigabytes. The chunks are walked first: an image that its IDAT bytes, at
// deflate's best packing, could not fill is refused before the library
// allocates by it (the library itself would fail it for want of image
// data, only later). Leaves the file where it was; says why in the
// session's reason when it refuses.
bool imageFitsItsData(PngSession* s) {
  FILE* file = s->file;
  const long start = std::ftell(file);
  if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return true;
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, start, SEEK_SET) != 0) return true;
  unsigned char head[8], ihdr[13];
  uint64_t needed = 0, dataBytes = 0;
  for (uint64_t at = uint64_t(start); at + sizeof head <= uint64_t(end);) {
    if (std::fread(head, 1, sizeof head, file) != sizeof head) break;
    const uint64_t length = bigEndian32(head);
    const uint64_t held = std::min<uint64_t>(length, uint64_t(end) - at - sizeof head);
    if (at == uint64_t(start)) {
      // The header comes first, or the library refuses the file.
      if (std::memcmp(head + 4, "IHDR", 4) != 0 || length != sizeof ihdr ||
          std::fread(ihdr, 1, sizeof ihdr, file) != sizeof ihdr)
        break;
      needed = inflatedImageBytes(ihdr);
      if (needed == 0) break;
    } else if (std::memcmp(head + 4, "IDAT", 4) == 0) {
      dataBytes += held;
    } else if (std::memcmp(head + 4, "IEND", 4) == 0) {
      break;
    }
    // Past the chunk: its data and its CRC.
    at += sizeof head + length + 4;
    if (at > uint64_t(end) || std::fseek(file, long(at), SEEK_SET) != 0) break;
  }
  std::fseek(file, start, SEEK_SET);
  if (needed <= dataBytes * kMostInflation + kInflationMargin) return true;
  setReason(s,
            "PNG image data of %llu bytes cannot hold the %u x %u image its header declares (%llu bytes, at "
            "deflate's best packing of 1032 to one)",
            static_cast<unsigned long long>(dataBytes), bigEndian32(ihdr), bigEndian32(ihdr + 4),
            static_cast<unsigned long long>(needed));
  return false;
}

int readImage(PngSession* s, BitmapReceiver* receiver, ImageFileInfo* info) {
  if (!imageFitsItsData(s)) return ZUtils::kImgFormatError;
  if (setjmp(png_jmpbuf(s->png))) return ZUtils::kImgFormatError;
  png_init_io(s->png, s->file);
  png_set_sig_bytes(s->png, kSignatureBytes);
  png_read_png(s->png, s->info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND, nullptr);
  // After here no library call can fail: the rest runs without a jump.
  const int channels = channelsOfColorType(png_get_color_type(s->png, s->info));
  if (channels == 0 || png_get_channels(s->png, s->info) != channels) {
    setReason(s, "PNG colour type %d (%s) is not read", png_get_color_type(s->png, s->info),
              colorTypeName(png_get_color_type(s->png, s->info)));
    return ZUtils::kImgNotSupported;
  }
  const int width = static_cast<int>(png_get_image_width(s->png, s->info));
  const int height = static_cast<int>(png_get_image_height(s->png, s->info));
  const int depth = png_get_bit_depth(s->png, s->info);
  receiver->setSize(width, height);
  if (!receiver->allocate()) {
    setReason(s, "the bitmap of %d x %d pixels could not be made", width, height);
    return ZUtils::kImgNoMemory;
  }
  deliverRows(s->png, s->info, receiver, width, height, channels, depth);
  if (info) fillInfo(s->png, s->info, channels, info);
  return 0;
}

ErrorChain result(int code, const PngSession& s) {
  return code && s.reason[0] ? makeImgErrorReason(code, "%s", s.reason) : makeImgError(code);
}

}  // namespace

ErrorChain getPNGInfo(const char* path, ImageFileInfo* info) {
  PngSession s;
  bool openFailed;
  int code = beginPng(path, &s, &openFailed);
  if (openFailed) return makeOpenError(path);
  if (code) return withFileNamed(path, result(code, s));
  code = readInfo(&s, info);
  endPng(&s);
  return withFileNamed(path, result(code, s));
}

ErrorChain loadPNG(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  PngSession s;
  bool openFailed;
  int code = beginPng(path, &s, &openFailed);
  if (openFailed) return makeOpenError(path);
  if (code) return withFileNamed(path, result(code, s));
  code = readImage(&s, receiver, info);
  endPng(&s);
  return withFileNamed(path, result(code, s));
}
