/*
 * Decodes Radiance RGBE pictures. readHeader skips the text header and parses the resolution line.
 * loadPixels sizes and allocates the receiver's bitmap and a row of 3 * width floats. It then
 * decodes each scanline with readScanline, flat or run-length, and hands every pixel to
 * setPixelFloat with alpha 1. The low-level readers print their problem to standard error, keep it
 * in a Why and return -1, and the callers turn that text into an ErrorChain. Both public loaders
 * open the file through readImageFile.
 */
#include "images/hdr_reader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/containers/ref_array.h"
#include "base/system_error.h"
#include "images/image_errors.h"
#include "images/open_with_retry.h"

namespace {

// fgets reads at most 127 characters of a header line at a time; longer lines arrive in pieces.
constexpr int kLineSize = 128;
// Scanlines narrower or wider than this are always stored flat.
constexpr int kMinRunLengthWidth = 8;
// The run-length marker keeps the width in 15 bits (the high bit of start[2] must be clear), so
// wider rows cannot be run-length encoded.
constexpr int kMaxRunLengthWidth = 32767;
// Flat pixels are read 1024 at a time into a 4 KiB stack buffer.
constexpr int kFlatChunkPixels = 1024;

// What went wrong, as written on standard error, for the error record.
struct Why {
  // snprintf cuts longer messages to 159 characters.
  char text[160] = {};
};

// A short read at the end of the file sets no errno: perror would print
// "Success" for a truncated picture, so the end of the file is named as such.
int readError(FILE* file, Why* why) {
  if (std::feof(file) && !std::ferror(file)) {
    std::fprintf(stderr, "RGBE read error: %s\n", "unexpected end of file");
    std::snprintf(why->text, sizeof why->text, "RGBE read error: %s", "unexpected end of file");
  } else {
    // errno is saved before perror, which may itself change errno.
    const int err = errno;
    std::perror("RGBE read error");
    std::snprintf(why->text, sizeof why->text, "RGBE read error: %s", ZUtils::systemErrorText(err).c_str());
  }
  return -1;
}

int formatError(const char* what, Why* why) {
  std::fprintf(stderr, "RGBE bad file format: %s\n", what);
  std::snprintf(why->text, sizeof why->text, "RGBE bad file format: %s", what);
  return -1;
}

// 2^(e - 136) for every exponent byte: the mantissa's 8 bits and the
// exponent's bias of 128 in one factor.
const double* exponentFactors() {
  // A function-local static, so the table is built on the first call and shared from then on.
  static const struct Table {
    double f[256];
    Table() {
      for (int e = 0; e < 256; ++e) f[e] = std::ldexp(1.0, e - 136);
    }
  } table;
  return table.f;
}

inline void convertPixel(const unsigned char* rgbe, float* out, const double* factors) {
  // An exponent byte of 0 means black whatever the mantissas hold. Otherwise, mantissa 128 with
  // exponent 129 gives 128 * 2^(129 - 136) = 1.0.
  if (rgbe[3] == 0) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  const double f = factors[rgbe[3]];
  out[0] = static_cast<float>(rgbe[0] * f);
  out[1] = static_cast<float>(rgbe[1] * f);
  out[2] = static_cast<float>(rgbe[2] * f);
}

// count pixels of 4 bytes each, straight from the file.
int readFlatPixels(FILE* file, float* rgb, int count, Why* why) {
  const double* factors = exponentFactors();
  unsigned char chunk[kFlatChunkPixels * 4];
  while (count > 0) {
    const int n = count < kFlatChunkPixels ? count : kFlatChunkPixels;
    if (std::fread(chunk, 4, static_cast<size_t>(n), file) != static_cast<size_t>(n)) return readError(file, why);
    for (int i = 0; i < n; ++i) convertPixel(chunk + 4 * i, rgb + 3 * i, factors);
    rgb += 3 * n;
    count -= n;
  }
  return 0;
}

// Fills one component section of a run-length scanline.
int readSection(FILE* file, unsigned char* section, int width, Why* why) {
  // A count above 128 repeats value count - 128 times, so 130 then 7 gives two 7s. A count of 1 to
  // 128 starts a literal run whose first byte is value; the rest follow, so a count of 3 reads 2
  // more bytes. Runs that would pass width are rejected.
  int at = 0;
  while (at < width) {
    const int count = std::getc(file);
    const int value = count == EOF ? EOF : std::getc(file);
    if (value == EOF) return readError(file, why);
    if (count > 128) {
      const int run = count - 128;
      if (run > width - at) return formatError("bad scanline data", why);
      for (int i = 0; i < run; ++i) section[at++] = static_cast<unsigned char>(value);
    } else {
      // A literal count of 0 would never advance, so it is a format error.
      if (count == 0 || count > width - at) return formatError("bad scanline data", why);
      section[at++] = static_cast<unsigned char>(value);
      const size_t rest = static_cast<size_t>(count - 1);
      if (rest && std::fread(section + at, 1, rest, file) != rest) return readError(file, why);
      at += count - 1;
    }
  }
  return 0;
}

int readHeader(FILE* file, int* width, int* height, Why* why) {
  char line[kLineSize];
  for (;;) {
    if (!std::fgets(line, kLineSize, file)) return readError(file, why);
    // A blank line ends the header. An empty line means the line began with a NUL byte, which no
    // FORMAT header does.
    if (line[0] == '\n') break;
    if (line[0] == 0) return formatError("no FORMAT specifier found", why);
  }
  if (!std::fgets(line, kLineSize, file)) return readError(file, why);
  char sign1, sign2;
  int first, second;
  // Accepts both axis orders. "-Y 512 +X 768" gives height 512 and width 768.
  if (std::sscanf(line, "%cY %d %cX %d", &sign1, &first, &sign2, &second) != 4 &&
      std::sscanf(line, "%cX %d %cY %d", &sign1, &first, &sign2, &second) != 4)
    return formatError("missing image size specifier", why);
  // A size the row buffer cannot hold is no size at all.
  if (first < 1 || second < 1 || second > INT_MAX / 3) return formatError("missing image size specifier", why);
  *height = first;
  *width = second;
  return 0;
}

int readScanline(FILE* file, float* rgb, int width, Why* why) {
  if (width < kMinRunLengthWidth || width > kMaxRunLengthWidth) return readFlatPixels(file, rgb, width, why);
  unsigned char start[4];
  if (std::fread(start, 4, 1, file) != 1) return readError(file, why);
  // Without the marker 2, 2 and a clear high bit, the four bytes just read are the first flat
  // pixel, and the rest of the row follows flat.
  if (start[0] != 2 || start[1] != 2 || (start[2] & 0x80) != 0) {
    convertPixel(start, rgb, exponentFactors());
    return readFlatPixels(file, rgb + 3, width - 1, why);
  }
  if ((start[2] << 8 | start[3]) != width) return formatError("wrong scanline width", why);
  // The four components are stored one after another, all width bytes of red first, then green,
  // blue and exponent; the loop below interleaves them again per pixel.
  unsigned char* components = static_cast<unsigned char*>(std::malloc(4 * static_cast<size_t>(width)));
  if (!components) {
    std::fprintf(stderr, "RGBE error: %s\n", "unable to allocate buffer space");
    std::snprintf(why->text, sizeof why->text, "RGBE error: %s", "unable to allocate buffer space");
    return -1;
  }
  for (int c = 0; c < 4; ++c) {
    if (readSection(file, components + static_cast<size_t>(c) * width, width, why) != 0) {
      std::free(components);
      return -1;
    }
  }
  const double* factors = exponentFactors();
  for (int i = 0; i < width; ++i) {
    const unsigned char rgbe[4] = {components[i], components[width + i], components[2 * width + i],
                                   components[3 * width + i]};
    convertPixel(rgbe, rgb + 3 * i, factors);
  }
  std::free(components);
  return 0;
}

// Reports four float channels, 16 bytes per pixel. The file holds three; alpha is supplied as 1.
void fillInfo(int width, int height, ImageFileInfo* info) {
  info->width = static_cast<uint32_t>(width);
  info->height = static_cast<uint32_t>(height);
  info->bitsPerPixel = 32;
  info->channels = 4;
  info->bytesPerPixel = 16;
}

ErrorChain loadPixels(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info) {
  int width = 0, height = 0;
  Why why;
  if (readHeader(file, &width, &height, &why) != 0) return makeImgErrorReason(ZUtils::kImgFormatError, "%s", why.text);
  if (info) fillInfo(width, height, info);
  receiver->setSize(width, height);
  if (!receiver->allocate())
    return makeImgErrorReason(ZUtils::kImgNoMemory, "the bitmap of %d x %d pixels could not be made", width, height);
  RefArray<float> row;
  // A throwing allocation is caught, so the isNull check below covers both kinds of allocation
  // failure.
  try {
    row.allocate(3 * width);
  } catch (const std::bad_alloc&) {
  }
  if (row.isNull())
    return makeImgErrorReason(ZUtils::kImgNoMemory, "a row buffer of %d pixels could not be made", width);
  // Stops at the first scanline that fails. The error names its row, for example "scanline 3 of
  // 512".
  for (int y = 0; y < height; ++y) {
    if (readScanline(file, row.data, width, &why) != 0)
      return makeImgErrorReason(ZUtils::kImgReadError, "scanline %d of %d: %s", y, height, why.text);
    const float* p = row.data;
    for (int x = 0; x < width; ++x, p += 3) {
      const float rgba[4] = {p[0], p[1], p[2], 1.0f};
      receiver->setPixelFloat(x, y, rgba);
    }
  }
  return ErrorChain();
}

}  // namespace

// These wrappers drop the Why text; the message is still written to standard error.
int readRGBEHeader(FILE* file, int* width, int* height) {
  Why why;
  return readHeader(file, width, height, &why);
}

int readRGBEScanline(FILE* file, float* rgb, int width) {
  Why why;
  return readScanline(file, rgb, width, &why);
}

ErrorChain getHDRInfo(const char* path, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) {
    int width = 0, height = 0;
    Why why;
    // Here a header failure of either kind is reported as kImgReadError.
    if (readHeader(file, &width, &height, &why) != 0) return makeImgErrorReason(ZUtils::kImgReadError, "%s", why.text);
    if (info) fillInfo(width, height, info);
    return ErrorChain();
  });
}

ErrorChain loadHDR(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) { return loadPixels(file, receiver, info); });
}
