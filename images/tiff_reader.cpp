#include "images/tiff_reader.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

// Two or four 16-bit samples converted at once where the target has SSE2
// (every x86-64 target); elsewhere one at a time.
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <emmintrin.h>
#define ZARN_TIFF_SSE2 1
#else
#define ZARN_TIFF_SSE2 0
#endif

#include "images/image_errors.h"
#include "images/open_with_retry.h"
#include "images/sha1_tag.h"
#include "images/tiff_bit_reader.h"
#include "platform/file.h"

namespace {

constexpr uint16_t kPhotometricLogL = 32844;
constexpr uint16_t kPhotometricLogLuv = 32845;
constexpr uint16_t kCompressionSgiLog = 34676;
constexpr uint16_t kCompressionSgiLog24 = 34677;

// The most one decoded strip or tile (or the RGBA reader's raster of one)
// may take where its compression has no densest packing to bound it by
// (JPEG, which may be arithmetic-coded, JBIG, LZMA, Zstandard, WebP, LERC
// and the rarer codecs): a file that claims more is refused as a load that
// would not fit rather than allocated by its tags.
constexpr uint64_t kBlockBudget = uint64_t(1) << 30;

// A failure inside a load, carried to the loader's boundary: the code and
// what is wrong, worded to follow "TIFF file \"NAME\" ".
struct TiffLoadError {
  int code;
  char reason[400];
};

[[noreturn]] void fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void fail(int code, const char* format, ...) {
  TiffLoadError error;
  error.code = code;
  va_list args;
  va_start(args, format);
  std::vsnprintf(error.reason, sizeof error.reason, format, args);
  va_end(args);
  throw error;
}

unsigned long long asULL(uint64_t v) { return static_cast<unsigned long long>(v); }

// Why a strip or tile (block) did not decode: the library's first error
// for the file, or what the reader can see itself, a block whose bytes run
// past the end of the file.
std::string blockFailureReason(TIFF* tif, uint32_t block, uint64_t fileBytes, const TiffMessages& messages) {
  if (messages.first[0]) return messages.first;
  const uint64_t offset = TIFFGetStrileOffset(tif, block), count = TIFFGetStrileByteCount(tif, block);
  if (offset > fileBytes || count > fileBytes - offset)
    return "its " + std::to_string(count) + " bytes at byte " + std::to_string(offset) +
           " run past the end of the file's " + std::to_string(fileBytes) + " bytes";
  return "libtiff gave no reason";
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Palette colour maps are read one at a time.
std::mutex& colorMapLock() {
  static std::mutex lock;
  return lock;
}

// Where the next converted pixels go.
struct TiffPixelCursor {
  BitmapReceiver* receiver;
  uint32_t row;
  uint32_t width, height;
  uint32_t orientation;
  bool tiled;
  uint32_t tileWidth, tileHeight;
  uint32_t tileX, tileY;
};

struct Rgb {
  float r, g, b;
};

// What the conversion needs to know of the image.
struct TiffLayout {
  uint16_t sampleFormat;
  uint16_t planar;
  uint16_t photometric;
  uint32_t channels;  // samples a pixel: gray takes any number, RGB 3 or 4
  uint32_t bits;
  // Gray: the sample that holds the alpha (the first extra sample marked as
  // alpha, associated or not), 0 for none; the other extras are not read.
  uint32_t alphaSample;
};

// The samples read, in the order of the readers that read them: each its
// own plane with separate planes (gray and its alpha; red, green, blue and
// alpha), else all of them through the first reader.
uint32_t samplesRead(const TiffLayout& layout, uint16_t sample[4]) {
  const bool gray = layout.photometric == PHOTOMETRIC_MINISWHITE || layout.photometric == PHOTOMETRIC_MINISBLACK;
  if (layout.planar != PLANARCONFIG_SEPARATE) {
    sample[0] = 0;
    return 1;
  }
  if (gray) {
    sample[0] = 0;
    sample[1] = static_cast<uint16_t>(layout.alphaSample);
    return layout.alphaSample ? 2 : 1;
  }
  const uint32_t n = std::min<uint32_t>(layout.channels, 4);
  for (uint32_t k = 0; k < n; ++k) sample[k] = static_cast<uint16_t>(k);
  return n;
}

void storeTiffPixel(const TiffPixelCursor& c, uint64_t i, const float rgba[4]) {
  uint64_t x, y;
  if (c.tiled) {
    x = i % c.tileWidth + c.tileX;
    y = i / c.tileWidth + c.tileY;
    if (x >= c.width || y >= c.height) return;
  } else {
    x = i;
    y = c.row;
  }
  switch (c.orientation) {
    case 2:
    case 6: x = c.width - 1 - x; break;
    case 3:
    case 7:
      x = c.width - 1 - x;
      y = c.height - 1 - y;
      break;
    case 4:
    case 8: y = c.height - 1 - y; break;
    default: break;
  }
  c.receiver->setPixelFloat(static_cast<int>(x), static_cast<int>(y), rgba);
}

// Samples of whole bytes as the bit reader and the conversion make them
// into floats (first byte lowest): integers of 8 bits through a table and
// of 16 bits as the product with the scale; floating-point samples of 4
// bytes as they are, of 8 bytes narrowed to float.
template <int Bytes>
struct WholeByteSamples {
  explicit WholeByteSamples(double scale) : scale(scale) {
    if (Bytes == 1)
      for (uint32_t v = 0; v < 256; ++v) table[v] = static_cast<float>(v * scale);
  }
  float operator()(const uint8_t* p, size_t s) const {
    if (Bytes == 1) return table[p[s]];
    if (Bytes == 2) return static_cast<float>(uint32_t(p[2 * s] | p[2 * s + 1] << 8) * scale);
    const uint8_t* b = p + Bytes * s;
    const uint32_t low = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (Bytes == 4) {
      float f;
      std::memcpy(&f, &low, sizeof f);
      return f;
    }
    const uint32_t high = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
    const uint64_t bits = uint64_t(high) << 32 | low;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return static_cast<float>(d);
  }
  double scale;
  float table[Bytes == 1 ? 256 : 1];
};

// Delivers the pixels of the current row or tile in the order of
// storeTiffPixel's index, placed as it places them: row by row, without a
// division per pixel. fill(first index, count, out) makes count pixels.
// With InBlocks a row's pixels are made a block at a time, in a loop
// without a call in it, and the block is then handed to the receiver: the
// conversion of 16-bit samples (two conversions and a multiplication in
// double each) then keeps its state in registers instead of reloading it
// after every call to the receiver. Bytes take a table look-up each, which
// is cheaper made pixel by pixel between the calls.
template <bool InBlocks, class Fill>
void deliverInOrder(const TiffPixelCursor& c, Fill fill) {
  const bool flipX = c.orientation == 2 || c.orientation == 6 || c.orientation == 3 || c.orientation == 7;
  const bool flipY = c.orientation == 3 || c.orientation == 7 || c.orientation == 4 || c.orientation == 8;
  const uint64_t rowLength = c.tiled ? c.tileWidth : c.width;
  const uint64_t rows = c.tiled ? c.tileHeight : 1;
  const uint64_t x0 = c.tiled ? c.tileX : 0, y0 = c.tiled ? c.tileY : c.row;
  // Edge tiles reach past the image: their outside pixels are made (their
  // samples are consumed) but not delivered.
  const uint64_t inside = x0 < c.width ? std::min<uint64_t>(rowLength, c.width - x0) : 0;
  BitmapReceiver* const receiver = c.receiver;
  constexpr uint64_t kBlock = InBlocks ? 64 : 1;
  alignas(16) float block[kBlock * 4];
  uint64_t i = 0;
  for (uint64_t r = 0; r < rows; ++r, i += rowLength) {
    const uint64_t y = y0 + r;
    if (y >= c.height) break;
    const int outY = static_cast<int>(flipY ? c.height - 1 - y : y);
    for (uint64_t k0 = 0; k0 < inside; k0 += kBlock) {
      const uint64_t n = std::min(kBlock, inside - k0);
      fill(i + k0, n, block);
      for (uint64_t k = 0; k < n; ++k) {
        const uint64_t x = x0 + k0 + k;
        receiver->setPixelFloat(static_cast<int>(flipX ? c.width - 1 - x : x), outY, block + 4 * k);
      }
    }
  }
}

// One pixel's four floats with one 16-byte store (out 16-byte aligned): a
// receiver that copies the pixel reads it back as one 16-byte load, which
// four separate stores would make wait until they all reached the cache.
inline void storeRgba(float* out, float r, float g, float b, float a) {
#if ZARN_TIFF_SSE2
  _mm_store_ps(out, _mm_setr_ps(r, g, b, a));
#else
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
#endif
}

#if ZARN_TIFF_SSE2
// n pixels of kSamples (3 or 4) 16-bit samples, first byte lowest, as
// WholeByteSamples<2> makes them (each sample converted to double, times the
// scale, rounded to float: the same operations, two or four at a time) into
// out, 16-byte aligned, four floats a pixel; alpha 1 for three samples.
template <uint32_t kSamples>
void sixteenBitPixels(const uint8_t* s, uint64_t n, double scale, float* out) {
  const __m128d factor = _mm_set1_pd(scale);
  const __m128i zero = _mm_setzero_si128();
  for (uint64_t k = 0; k < n; ++k, s += kSamples * 2, out += 4) {
    __m128i words;
    if (kSamples == 4) {
      words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
    } else {
      // Only the pixel's own six bytes: the last pixel may end the buffer.
      uint32_t redGreen;
      uint16_t blue;
      std::memcpy(&redGreen, s, sizeof redGreen);
      std::memcpy(&blue, s + 4, sizeof blue);
      words = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(redGreen)), blue, 2);
    }
    const __m128i values = _mm_unpacklo_epi16(words, zero);
    const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(values), factor));
    const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(values, 0xEE)), factor));
    _mm_store_ps(out, _mm_movelh_ps(low, high));
    if (kSamples == 3) out[3] = 1.0f;
  }
}
#endif

template <int Bytes>
bool convertWholeByteSamplesOf(TiffBitReader* readers, const TiffLayout& layout, const TiffPixelCursor& cursor,
                               uint64_t count, double scale) {
  const bool gray = layout.photometric == PHOTOMETRIC_MINISWHITE || layout.photometric == PHOTOMETRIC_MINISBLACK;
  const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
  // A pixel's samples side by side, or the planes read (gray and its
  // alpha; red, green, blue and alpha).
  const uint32_t samples = layout.channels;
  uint16_t planeSamples[4];
  const uint32_t planes = samplesRead(layout, planeSamples);
  // Every sample the row or tile takes must be in its buffer, or the generic
  // reader's clamping at the buffer's end decides the values.
  if (separate) {
    for (uint32_t k = 0; k < planes; ++k)
      if (!hasWholeBytes(readers[k], count * Bytes)) return false;
  } else if (!hasWholeBytes(readers[0], count * samples * Bytes)) {
    return false;
  }
  const WholeByteSamples<Bytes> sample(scale);
  if (gray) {
    // Gray and alpha samples, step samples apart: among the pixel's
    // samples, or each in its plane.
    const uint8_t* grays = takeWholeBytes(readers[0], count * (separate ? 1 : samples) * Bytes);
    const uint8_t* alphas = !layout.alphaSample ? nullptr
                            : separate          ? takeWholeBytes(readers[1], count * Bytes)
                                                : grays + size_t(layout.alphaSample) * Bytes;
    const size_t step = separate ? 1 : samples;
    const bool whiteIsZero = layout.photometric == PHOTOMETRIC_MINISWHITE;
    deliverInOrder<Bytes == 2>(cursor, [&](uint64_t first, uint64_t n, float* out) {
      for (uint64_t k = 0; k < n; ++k, out += 4) {
        const size_t at = (first + k) * step;
        const float v = sample(grays, at);
        const float gray = whiteIsZero ? 1.0f - v : v;
        storeRgba(out, gray, gray, gray, alphas ? sample(alphas, at) : 1.0f);
      }
    });
  } else if (separate) {
    const uint8_t* plane[4] = {};
    for (uint32_t k = 0; k < planes; ++k) plane[k] = takeWholeBytes(readers[k], count * Bytes);
    deliverInOrder<Bytes == 2>(cursor, [&](uint64_t first, uint64_t n, float* out) {
      for (uint64_t k = 0; k < n; ++k, out += 4) {
        storeRgba(out, sample(plane[0], first + k), sample(plane[1], first + k), sample(plane[2], first + k),
                  samples == 4 ? sample(plane[3], first + k) : 1.0f);
      }
    });
  } else {
    const uint8_t* p = takeWholeBytes(readers[0], count * samples * Bytes);
    // The sample count fixed at compile time: the loop then walks the
    // samples without a multiplication or a test a pixel.
    auto contiguous = [&](auto perPixel) {
      constexpr uint32_t kSamples = decltype(perPixel)::value;
      deliverInOrder<Bytes == 2>(cursor, [&](uint64_t first, uint64_t n, float* out) {
        const uint8_t* s = p + first * kSamples * Bytes;
#if ZARN_TIFF_SSE2
        if constexpr (Bytes == 2) return sixteenBitPixels<kSamples>(s, n, scale, out);
#endif
        for (uint64_t k = 0; k < n; ++k, out += 4, s += kSamples * Bytes) {
          storeRgba(out, sample(s, 0), sample(s, 1), sample(s, 2), kSamples == 4 ? sample(s, 3) : 1.0f);
        }
      });
    };
    if (samples == 4)
      contiguous(std::integral_constant<uint32_t, 4>());
    else
      contiguous(std::integral_constant<uint32_t, 3>());
  }
  return true;
}

// The common layouts read in place: gray with any extra samples and RGB of
// three or four, integers of 8 or 16 bits, unsigned or signed (read as unsigned
// patterns), or floating point of 32 or 64 bits. False leaves the readers
// untouched for the generic conversion.
bool convertWholeByteSamples(TiffBitReader* readers, const TiffLayout& layout, const TiffPixelCursor& cursor,
                             uint64_t count, double scale) {
  const bool gray = layout.photometric == PHOTOMETRIC_MINISWHITE || layout.photometric == PHOTOMETRIC_MINISBLACK;
  if (!gray && (layout.photometric != PHOTOMETRIC_RGB || layout.channels < 3)) return false;
  if (layout.sampleFormat == SAMPLEFORMAT_IEEEFP) {
    if (layout.bits == 32) return convertWholeByteSamplesOf<4>(readers, layout, cursor, count, scale);
    if (layout.bits == 64) return convertWholeByteSamplesOf<8>(readers, layout, cursor, count, scale);
    return false;
  }
  if (layout.bits == 8) return convertWholeByteSamplesOf<1>(readers, layout, cursor, count, scale);
  if (layout.bits == 16) return convertWholeByteSamplesOf<2>(readers, layout, cursor, count, scale);
  return false;
}

float readFloatSample(TiffBitReader& r, uint32_t bits) {
  if (bits == 32) {
    const uint32_t v = readBits(r, 32);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
  if (bits == 64) {
    const uint64_t lo = readBits(r, 32);
    const uint64_t hi = readBits(r, 32);
    const uint64_t v = hi << 32 | lo;
    double d;
    std::memcpy(&d, &v, sizeof d);
    return static_cast<float>(d);
  }
  fail(ZUtils::kImgNotSupported, "has floating-point samples of %u bits; only 32 and 64 bits are read", bits);
}

void convertTiffSamples(TiffBitReader* readers, const TiffLayout& layout, const std::vector<Rgb>& colors,
                        const TiffPixelCursor& cursor) {
  const uint64_t count = cursor.tiled ? uint64_t(cursor.tileWidth) * cursor.tileHeight : cursor.width;
  const uint32_t bits = layout.bits;
  const int ibits = static_cast<int>(bits);
  const bool isFloat = layout.sampleFormat == SAMPLEFORMAT_IEEEFP;
  // Integer samples are at most 32 bits here; the scale is taken in double
  // so that 32-bit samples do not overflow it.
  const double scale = isFloat ? 0.0 : 1.0 / (std::ldexp(1.0, ibits) - 1.0);
  if (convertWholeByteSamples(readers, layout, cursor, count, scale)) return;
  const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
  float rgba[4];
  for (uint64_t i = 0; i < count; ++i) {
    switch (layout.photometric) {
      case PHOTOMETRIC_MINISWHITE:
      case PHOTOMETRIC_MINISBLACK: {
        const auto read = [&](TiffBitReader& r) {
          return isFloat ? readFloatSample(r, bits) : static_cast<float>(readBits(r, ibits) * scale);
        };
        const float v = read(readers[0]);
        const float gray = layout.photometric == PHOTOMETRIC_MINISWHITE ? 1.0f - v : v;
        rgba[0] = rgba[1] = rgba[2] = gray;
        rgba[3] = 1.0f;
        if (separate) {
          if (layout.alphaSample) rgba[3] = read(readers[1]);
        } else if (layout.alphaSample) {
          // The other extra samples are passed over in one step each: a
          // pixel costs the same however many the file declares.
          skipBits(readers[0], uint64_t(layout.alphaSample - 1) * bits);
          rgba[3] = read(readers[0]);
          skipBits(readers[0], uint64_t(layout.channels - 1 - layout.alphaSample) * bits);
        } else {
          skipBits(readers[0], uint64_t(layout.channels - 1) * bits);
        }
        break;
      }
      case PHOTOMETRIC_RGB: {
        const uint32_t n = layout.channels == 4 ? 4 : 3;
        rgba[3] = 1.0f;
        for (uint32_t k = 0; k < n; ++k) {
          TiffBitReader& r = readers[separate ? k : 0];
          rgba[k] = isFloat ? readFloatSample(r, bits) : static_cast<float>(readBits(r, ibits) * scale);
        }
        break;
      }
      case PHOTOMETRIC_PALETTE: {
        const Rgb& c = colors[readBits(readers[0], ibits)];
        rgba[0] = c.r;
        rgba[1] = c.g;
        rgba[2] = c.b;
        rgba[3] = 1.0f;
        break;
      }
      default: {  // LogL and LogLuv, decoded by the library to float XYZ
        float x, y, z;
        if (layout.photometric == kPhotometricLogL) {
          x = y = z = readFloatSample(readers[0], 32);
        } else {
          x = readFloatSample(readers[0], 32);
          y = readFloatSample(readers[0], 32);
          z = readFloatSample(readers[0], 32);
        }
        rgba[0] = 2.56561947f * x - 1.16698909f * y - 0.398510873f * z;
        rgba[1] = -1.02209473f * x + 1.97826064f * y + 0.0438209809f * z;
        rgba[2] = 0.0746979937f * x - 0.251850605f * y + 1.17679954f * z;
        rgba[3] = 1.0f;
        break;
      }
    }
    storeTiffPixel(cursor, i, rgba);
  }
}

// Reads the palette into colors: 1 << bits entries, each / 65535.
void readColorTable(TIFF* tif, uint32_t bits, std::vector<Rgb>& colors) {
  // No table exists for wider indices: the load stops before using the file further.
  if (bits > 16) fail(ZUtils::kImgNotSupported, "has palette indices of %u bits; at most 16 are read", bits);
  const size_t n = size_t(1) << bits;
  colors.resize(n);
  std::lock_guard<std::mutex> hold(colorMapLock());
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
    fail(ZUtils::kImgFormatError, "is a palette image without a readable colour map");
  for (size_t i = 0; i < n; ++i)
    colors[i] = {red[i] * 1.5259022e-5f, green[i] * 1.5259022e-5f, blue[i] * 1.5259022e-5f};
}

constexpr uint64_t kNoPackingBound = std::numeric_limits<uint64_t>::max();

// The most bytes that raw bytes of one strip or tile can decode to under
// compression, at the codec's densest packing (rowBytes: the bytes of one
// decoded row of `across` pixels); kNoPackingBound for a codec without such
// a bound.
uint64_t largestDecodedBytes(uint16_t compression, uint64_t raw, uint64_t rowBytes, uint64_t across) {
  switch (compression) {
    case COMPRESSION_NONE: return raw;
    // A run of 128 copies of one byte from 2 bytes.
    case COMPRESSION_PACKBITS: return (raw / 2 + 1) * 128;
    // Codes of at least 9 bits, each a string no longer than the decoder's
    // table (5119 entries).
    case COMPRESSION_LZW: return (raw * 8 / 9 + 1) * 5120;
    // 258 bytes from a length and a distance code of 1 bit each.
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return (raw + 1) * 1032;
    // Deflated 16-bit values, delivered at most as 32-bit floats.
    case COMPRESSION_PIXARLOG: return (raw + 1) * 2064;
    // At least one bit a row.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: {
      const uint64_t rows = raw * 8 + 8;
      return rowBytes && rows > (kNoPackingBound - 1) / rowBytes ? kNoPackingBound - 1 : rows * rowBytes;
    }
    // Huffman coding (which TIFF's JPEG writers use) spends at least a bit
    // on every 8 x 8 block: a row of blocks across takes a bit a block.
    case COMPRESSION_JPEG: {
      const uint64_t blocksAcross = std::max<uint64_t>(1, (across + 7) / 8);
      const uint64_t rows = (raw * 8 / blocksAcross + 1) * 8;
      return rowBytes && rows > (kNoPackingBound - 1) / rowBytes ? kNoPackingBound - 1 : rows * rowBytes;
    }
    // A byte repeats the last 4-bit pixel up to 63 times.
    case COMPRESSION_THUNDERSCAN: return (raw + 1) * 32;
    // Runs of up to 129 bytes a byte plane from 2 bytes, every 2 or 4
    // bytes of a pixel decoded to up to 12 bytes of float XYZ.
    case kCompressionSgiLog:
    case kCompressionSgiLog24: return (raw + 2) * 256;
    default: return kNoPackingBound;
  }
}

const char* blockKind(TIFF* tif) { return TIFFIsTiled(tif) ? "tile" : "strip"; }

// The codec's name as the library knows it ("AdobeDeflate", "CCITT Group
// 3", "ZSTD"), with its number.
std::string codecName(uint16_t compression) {
  const TIFFCodec* codec = TIFFFindCODEC(compression);
  const std::string name = codec && codec->name ? codec->name : "unknown";
  return name + " compression (" + std::to_string(compression) + ")";
}

bool isFaxCodec(uint16_t compression) {
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
         compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// Whether one strip or tile (block) can decode to the need bytes its rows
// of `across` pixels take: the bytes its byte count gives it (no more than
// the file holds) must reach them at the codec's densest packing. A codec
// without one is held to the budget: code 4 beyond it; so are the fax
// codecs, which bound the rows but not their width (a row like the one
// before it takes a bit, however wide), and whose decoder makes run arrays
// of 16 bytes a pixel of a row. A tile is held to this as a strip is,
// whatever part of it the image covers. With required, a block that cannot
// is the load's failure (code 2, as a strip short of its rows is); else
// *why, where given, says why it cannot.
bool blockCanHold(TIFF* tif, uint32_t block, uint64_t need, uint64_t rowBytes, uint64_t across, uint64_t fileBytes,
                  bool required, std::string* why = nullptr) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const uint64_t raw = std::min(TIFFGetStrileByteCount(tif, block), fileBytes);
  const uint64_t largest = largestDecodedBytes(compression, raw, rowBytes, across);
  if (largest == kNoPackingBound) {
    if (need > kBlockBudget)
      fail(ZUtils::kImgNoMemory,
           "has a %s of %llu MiB decoded under %s, which has no densest packing to bound it by, beyond the budget "
           "of %llu MiB a %s",
           blockKind(tif), asULL(mebibytesRoundedUp(need)), codecName(compression).c_str(),
           asULL(mebibytesRoundedUp(kBlockBudget)), blockKind(tif));
    return true;
  }
  if (isFaxCodec(compression) && (need > kBlockBudget || across > kBlockBudget / 16))
    fail(ZUtils::kImgNoMemory,
         "has a %s of %llu MiB decoded in rows of %llu pixels under %s, which codes a row of any width in a bit, "
         "beyond the budget of %llu MiB a %s (the decoder's run arrays take 16 bytes a pixel of a row)",
         blockKind(tif), asULL(mebibytesRoundedUp(need)), asULL(across), codecName(compression).c_str(),
         asULL(mebibytesRoundedUp(kBlockBudget)), blockKind(tif));
  if (need <= largest) return true;
  char reason[300];
  std::snprintf(reason, sizeof reason,
                "%s %u's %llu bytes cannot decode to the %llu bytes its rows take: %s packs them into at most %llu",
                blockKind(tif), block, asULL(raw), asULL(need), codecName(compression).c_str(), asULL(largest));
  if (required) fail(ZUtils::kImgReadError, "is damaged: %s", reason);
  if (why) *why = reason;
  return false;
}

uint64_t fileBytesOf(TIFF* tif) {
  const int64_t bytes = zplat::descriptorFileSize(TIFFFileno(tif));
  return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

// A buffer for the decoder to write into, made once at the first size
// asked for (the largest: every later block is as large or smaller) and
// never cleared: the decoder writes it, and only what it leaves short is
// cleared by the reader.
class BlockBuffer {
 public:
  uint8_t* get(uint64_t bytes) {
    if (bytes > size_) {
      // The bit readers count in 32 bits.
      if (bytes > std::numeric_limits<uint32_t>::max())
        fail(ZUtils::kImgNoMemory, "has a block of %llu MiB decoded, beyond the budget of 4096 MiB a block",
             asULL(mebibytesRoundedUp(bytes)));
      data_.reset(new uint8_t[static_cast<size_t>(bytes)]);
      size_ = bytes;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint64_t size_ = 0;
};

// Bytes that rows rows of the conversion consume in one plane.
uint64_t bytesForRows(uint64_t rows, const TiffLayout& layout, uint32_t width) {
  const uint64_t samplesPerPixel = layout.planar == PLANARCONFIG_SEPARATE ? 1 : layout.channels;
  return rows * ((uint64_t(layout.bits) * samplesPerPixel * width + 7) / 8);
}

// The declared tile's size; a tiled file without one fails with code 2.
// The whole tile (not only its part inside the image: the library sizes
// its buffers, and the fax codecs their run arrays, by it) is weighed
// against its bytes and the budget as a strip is (blockCanHold), before
// the library sizes anything by it: a tile larger than the image is no
// damage.
void declaredTileSize(TIFF* tif, uint32_t* tileWidth, uint32_t* tileHeight) {
  if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, tileWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, tileHeight) ||
      *tileWidth == 0 || *tileHeight == 0)
    fail(ZUtils::kImgReadError, "is tiled but has no tile width or length");
}

void readTiles(TIFF* tif, const TiffLayout& layout, const std::vector<Rgb>& colors, TiffPixelCursor& cursor,
               TiffBitReader* readers, const TiffMessages& messages) {
  uint32_t tileWidth = 0, tileHeight = 0;
  declaredTileSize(tif, &tileWidth, &tileHeight);
  // One plane's tile in planes, all samples' tile when contiguous.
  const uint64_t tileSize = TIFFTileSize64(tif);
  if (tileSize == 0) fail(ZUtils::kImgReadError, "has tiles of no bytes");
  uint16_t planeSamples[4];
  const uint32_t planes = samplesRead(layout, planeSamples);
  const uint64_t rowBytes = TIFFTileRowSize64(tif);
  const uint64_t fileBytes = fileBytesOf(tif);
  BlockBuffer buffer;
  cursor.tiled = true;
  cursor.tileWidth = tileWidth;
  cursor.tileHeight = tileHeight;
  for (uint64_t ty = 0; ty < cursor.height; ty += tileHeight) {
    for (uint64_t tx = 0; tx < cursor.width; tx += tileWidth) {
      cursor.tileX = static_cast<uint32_t>(tx);
      cursor.tileY = static_cast<uint32_t>(ty);
      for (uint32_t c = 0; c < planes; ++c) {
        const uint32_t tile = TIFFComputeTile(tif, cursor.tileX, cursor.tileY, 0, planeSamples[c]);
        blockCanHold(tif, tile, tileSize, rowBytes, tileWidth, fileBytes, true);
      }
      uint8_t* data = buffer.get(planes * tileSize);
      for (uint32_t c = 0; c < planes; ++c) {
        uint8_t* plane = data + size_t(c) * size_t(tileSize);
        const tmsize_t n = TIFFReadTile(tif, plane, cursor.tileX, cursor.tileY, 0, planeSamples[c]);
        if (n < 0)
          fail(ZUtils::kImgReadError, "has a tile at %u, %u that cannot be decoded: %s", cursor.tileX, cursor.tileY,
               blockFailureReason(tif, TIFFComputeTile(tif, cursor.tileX, cursor.tileY, 0, planeSamples[c]), fileBytes,
                                  messages)
                   .c_str());
        if (uint64_t(n) < tileSize) std::memset(plane + n, 0, static_cast<size_t>(tileSize - uint64_t(n)));
        resetBitReader(readers[c], plane, static_cast<uint32_t>(tileSize));
      }
      convertTiffSamples(readers, layout, colors, cursor);
    }
  }
}

void readStrips(TIFF* tif, const TiffLayout& layout, const std::vector<Rgb>& colors, TiffPixelCursor& cursor,
                TiffBitReader* readers, uint32_t rowsPerStrip, const TiffMessages& messages) {
  if (rowsPerStrip == 0) fail(ZUtils::kImgReadError, "has strips of no rows");
  uint16_t planeSamples[4];
  const uint32_t planes = samplesRead(layout, planeSamples);
  const uint64_t rowBytes = TIFFScanlineSize64(tif);
  const uint64_t fileBytes = fileBytesOf(tif);
  BlockBuffer buffer;
  for (uint32_t y = 0; y < cursor.height; ++y) {
    if (y % rowsPerStrip == 0) {
      // The bytes of the strip's own rows: the last strip may hold fewer.
      const uint64_t rows = std::min<uint64_t>(rowsPerStrip, cursor.height - y);
      const uint64_t stripSize = TIFFVStripSize64(tif, static_cast<uint32_t>(rows));
      if (stripSize == 0) fail(ZUtils::kImgReadError, "has strips of no bytes");
      for (uint32_t c = 0; c < planes; ++c)
        blockCanHold(tif, TIFFComputeStrip(tif, y, planeSamples[c]), stripSize, rowBytes, cursor.width, fileBytes,
                     true);
      uint8_t* data = buffer.get(planes * stripSize);
      tmsize_t first = 0;
      for (uint32_t c = 0; c < planes; ++c) {
        uint8_t* plane = data + size_t(c) * size_t(stripSize);
        const tmsize_t n = TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, planeSamples[c]), plane,
                                                static_cast<tmsize_t>(stripSize));
        if (n < 0)
          fail(ZUtils::kImgReadError, "has a strip at row %u that cannot be decoded: %s", y,
               blockFailureReason(tif, TIFFComputeStrip(tif, y, planeSamples[c]), fileBytes, messages).c_str());
        if (c == 0) first = n;
        if (n != first)
          fail(ZUtils::kImgReadError, "has planes of the strip at row %u that decode to %lld and %lld bytes", y,
               static_cast<long long>(first), static_cast<long long>(n));
        const uint64_t takes = bytesForRows(rows, layout, cursor.width);
        if (rowsPerStrip < 65536 && takes > uint64_t(n))
          fail(ZUtils::kImgReadError,
               "has a strip at row %u that decodes to %lld bytes, short of the %llu its rows take", y,
               static_cast<long long>(n), asULL(takes));
        if (uint64_t(n) < stripSize) std::memset(plane + n, 0, static_cast<size_t>(stripSize - uint64_t(n)));
        resetBitReader(readers[c], plane, static_cast<uint32_t>(stripSize));
      }
    } else {
      for (uint32_t c = 0; c < planes; ++c) alignToByte(readers[c]);
    }
    cursor.row = y;
    convertTiffSamples(readers, layout, colors, cursor);
  }
}

// The sample of a gray pixel that holds its alpha: the first extra sample
// marked as alpha (associated or not), the extra samples being the pixel's
// last ones; 0 for none. Gray with extra samples is read here at every
// depth and in every layout: the library's RGBA reader drops a 16-bit
// alpha, and at 8 bits misplaces partial edge tiles and misreads separate
// planes.
uint32_t grayAlphaSample(TIFF* tif, uint32_t channels) {
  uint16_t extras = 0;
  uint16_t* kinds = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) || !kinds || extras >= channels) return 0;
  for (uint32_t i = 0; i < extras; ++i)
    if (kinds[i] == EXTRASAMPLE_ASSOCALPHA || kinds[i] == EXTRASAMPLE_UNASSALPHA) return channels - extras + i;
  return 0;
}

bool isNativeLayout(TIFF* tif, uint32_t channels, uint32_t bits, uint16_t sampleFormat, uint16_t planar,
                    uint16_t compression, uint16_t* photometric) {
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, photometric)) return false;
  const uint16_t p = *photometric;
  const bool gray = p == PHOTOMETRIC_MINISWHITE || p == PHOTOMETRIC_MINISBLACK;
  // Gray takes any number of extra samples.
  if (gray ? channels < 1 : channels != 1 && channels != 3 && channels != 4) return false;
  if (!gray && p != PHOTOMETRIC_RGB && p != PHOTOMETRIC_PALETTE && p != kPhotometricLogL && p != kPhotometricLogLuv)
    return false;
  if (planar == PLANARCONFIG_SEPARATE && p != PHOTOMETRIC_RGB && !gray && channels != 1) return false;
  const bool integer = sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_INT;
  // Integer samples wider than 32 bits (or of no bits) have no native reading.
  if (integer && (bits < 1 || bits > 32)) return false;
  if (!integer && !(sampleFormat == SAMPLEFORMAT_IEEEFP && (bits == 32 || bits == 64))) return false;
  if ((p == kPhotometricLogL || p == kPhotometricLogLuv) && compression != kCompressionSgiLog &&
      compression != kCompressionSgiLog24)
    return false;
  return true;
}

// The native path from the layout tags on; returns with the receiver filled
// or throws TiffLoadError. *allocated is set once the receiver holds storage.
void loadTiffNative(TIFF* tif, BitmapReceiver* receiver, const ImageFileInfo& record, const TiffLayout& tags,
                    uint16_t orientation, const TiffMessages& messages, bool* allocated) {
  TiffLayout layout = tags;
  TiffPixelCursor cursor = {receiver, 0, record.width, record.height, orientation, false, 0, 0, 0, 0};
  if (layout.photometric == kPhotometricLogL || layout.photometric == kPhotometricLogLuv) {
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    // The library now delivers 32-bit floats.
    uint16_t bits = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    layout.bits = bits;
  }
  const bool tiled = TIFFIsTiled(tif) != 0;
  uint32_t rowsPerStrip = 1;
  if (!tiled) TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  std::vector<Rgb> colors;
  if (layout.photometric == PHOTOMETRIC_PALETTE) readColorTable(tif, layout.bits, colors);
  receiver->setSize(static_cast<int>(record.width), static_cast<int>(record.height));
  if (!receiver->allocate())
    fail(ZUtils::kImgNoMemory, "of %u x %u pixels did not get a bitmap of that size", record.width, record.height);
  *allocated = true;
  TiffBitReader readers[4];
  for (TiffBitReader& r : readers) resetBitReader(r, nullptr, 0);
  if (tiled)
    readTiles(tif, layout, colors, cursor, readers, messages);
  else
    readStrips(tif, layout, colors, cursor, readers, rowsPerStrip, messages);
}

// Ends the library's RGBA reading of one image on every path.
struct RgbaImageEnd {
  void operator()(TIFFRGBAImage* img) const { TIFFRGBAImageEnd(img); }
};

// Blocks of a codec without a densest packing that decode to more than
// this are first decoded here, a start of the block that doubles from this
// size, before the RGBA reader sizes its buffers and raster by them.
constexpr uint64_t kFirstTrialBytes = uint64_t(4) << 20;

// How the library's RGBA reader may read the strip or tile (every plane's)
// that holds the block of rows at row, columns at column, of pixels
// visible pixels.
struct RgbaBlockWeight {
  bool readable;   // each plane can decode to its rows (blockCanHold)
  bool unbounded;  // its codec has no densest packing: bytes says what the library sizes
  uint64_t bytes;  // one plane's decoded bytes, as the library sizes them
};

RgbaBlockWeight weighRgbaBlock(TIFF* tif, uint32_t row, uint32_t column, uint64_t pixels, uint64_t fileBytes,
                               std::string* why) {
  uint16_t planar = PLANARCONFIG_CONTIG, samples = 1, compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  RgbaBlockWeight weight = {true, largestDecodedBytes(compression, 0, 0, 0) == kNoPackingBound, 0};
  if (weight.unbounded && pixels * 4 > kBlockBudget)
    fail(ZUtils::kImgNoMemory,
         "has a %s whose raster of %llu MiB, under %s, which has no densest packing to bound it by, passes the "
         "budget of %llu MiB a %s",
         blockKind(tif), asULL(mebibytesRoundedUp(pixels * 4)), codecName(compression).c_str(),
         asULL(mebibytesRoundedUp(kBlockBudget)), blockKind(tif));
  const bool tiled = TIFFIsTiled(tif) != 0;
  const uint32_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  uint32_t rowsPerStrip = 0, width = 0, height = 0, across = 0;
  if (!tiled) TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  if (tiled)
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &across);
  else
    across = width;
  weight.bytes = tiled ? TIFFTileSize64(tif) : TIFFVStripSize64(tif, std::min(rowsPerStrip, height - row));
  const uint64_t rowBytes = tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif);
  for (uint32_t p = 0; p < planes && weight.readable; ++p) {
    const uint16_t sample = static_cast<uint16_t>(p);
    const uint32_t block = tiled ? TIFFComputeTile(tif, column, row, 0, sample) : TIFFComputeStrip(tif, row, sample);
    weight.readable = weight.bytes && blockCanHold(tif, block, weight.bytes, rowBytes, across, fileBytes, false, why);
  }
  return weight;
}

// Whether the planes of the block at row, column that the RGBA reader
// reads (at most four) decode without an error to at least half their
// bytes, tried here on a start of each that doubles from kFirstTrialBytes:
// what is made for a codec without a densest packing then grows with what
// it has decoded, instead of following the sizes its tags claim. The
// trials' buffer is gone before the reader makes its own.
bool rgbaBlockDecodes(TIFF* tif, uint32_t row, uint32_t column, uint64_t bytes, const TiffMessages& messages) {
  if (bytes <= kFirstTrialBytes) return true;
  BlockBuffer buffer;
  uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const bool tiled = TIFFIsTiled(tif) != 0;
  const uint32_t planes = planar == PLANARCONFIG_SEPARATE ? std::min<uint32_t>(samples, 4) : 1;
  for (uint32_t p = 0; p < planes; ++p) {
    const uint16_t sample = static_cast<uint16_t>(p);
    const uint32_t block = tiled ? TIFFComputeTile(tif, column, row, 0, sample) : TIFFComputeStrip(tif, row, sample);
    for (uint64_t size = kFirstTrialBytes;; size *= 2) {
      uint8_t* data = buffer.get(size);
      const int errorsBefore = messages.errors;
      const tmsize_t n = tiled ? TIFFReadEncodedTile(tif, block, data, static_cast<tmsize_t>(size))
                               : TIFFReadEncodedStrip(tif, block, data, static_cast<tmsize_t>(size));
      if (n < 0 || uint64_t(n) < size || messages.errors != errorsBefore) return false;
      // Half the block has decoded: the reader's own buffer is then at most
      // twice what the codec has delivered.
      if (size * 2 >= bytes) break;
    }
  }
  return true;
}

// Where the RGBA reader's blocks land in the bitmap: the reader turns the
// file's orientation into rows from the bottom up and columns from the
// left, within each block it reads; the blocks are placed where a read of
// the whole image would put them.
struct RgbaPlacement {
  bool topFirst, rightFirst;
  uint64_t width, height;  // the image's

  RgbaPlacement(uint16_t o, uint32_t imageWidth, uint32_t imageHeight)
      : topFirst(o == ORIENTATION_TOPLEFT || o == ORIENTATION_LEFTTOP || o == ORIENTATION_TOPRIGHT ||
                 o == ORIENTATION_RIGHTTOP),
        rightFirst(o == ORIENTATION_TOPRIGHT || o == ORIENTATION_RIGHTTOP || o == ORIENTATION_BOTRIGHT ||
                   o == ORIENTATION_RIGHTBOT),
        width(imageWidth),
        height(imageHeight) {}
  // The bitmap's first row and column of the w x h block at bx, by.
  uint64_t firstRow(uint64_t by, uint64_t h) const { return topFirst ? by : height - by - h; }
  uint64_t firstColumn(uint64_t bx, uint64_t w) const { return rightFirst ? width - bx - w : bx; }
};

// Writes the raster of the w x h block at bx, by into the bitmap, with the
// raster's own alpha (opaque for images without an alpha sample).
void deliverRgbaBlock(BitmapReceiver* receiver, const RgbaPlacement& place, const uint32_t* raster, uint64_t bx,
                      uint64_t by, uint32_t w, uint32_t h) {
  const uint64_t y0 = place.firstRow(by, h), x0 = place.firstColumn(bx, w);
  for (uint32_t k = 0; k < h; ++k) {
    const uint32_t* line = raster + size_t(k) * w;
    // The raster's rows go up the block, whichever way the file's go.
    const uint64_t y = y0 + h - 1 - k;
    for (uint32_t j = 0; j < w; ++j) {
      const uint32_t v = line[j];
      const float rgba[4] = {TIFFGetR(v) / 255.0f, TIFFGetG(v) / 255.0f, TIFFGetB(v) / 255.0f, TIFFGetA(v) / 255.0f};
      receiver->setPixelFloat(static_cast<int>(x0 + j), static_cast<int>(y), rgba);
    }
  }
}

// Writes transparent black over the blocks (in the reading's order) that
// delivered nothing.
void clearUndelivered(BitmapReceiver* receiver, const RgbaPlacement& place, const std::vector<bool>& undelivered,
                      uint32_t blockWidth, uint32_t blockHeight) {
  const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  uint64_t block = 0;
  for (uint64_t by = 0; by < place.height; by += blockHeight) {
    for (uint64_t bx = 0; bx < place.width; bx += blockWidth) {
      if (!undelivered[block++]) continue;
      const uint64_t w = std::min<uint64_t>(blockWidth, place.width - bx);
      const uint64_t h = std::min<uint64_t>(blockHeight, place.height - by);
      const uint64_t y0 = place.firstRow(by, h), x0 = place.firstColumn(bx, w);
      for (uint64_t y = y0; y < y0 + h; ++y)
        for (uint64_t x = x0; x < x0 + w; ++x) receiver->setPixelFloat(static_cast<int>(x), static_cast<int>(y), clear);
    }
  }
}

// The library's RGBA reader over one image a block at a time: the raster
// of the largest block read so far, the blocks that decoded without an
// error, why the first that did not, and whether the reading has stopped
// (where the codec has no densest packing, at the first block that fails).
class RgbaBlockReads {
 public:
  RgbaBlockReads(TIFF* tif, TIFFRGBAImage* img, const TiffMessages& messages)
      : tif_(tif), img_(img), messages_(messages), fileBytes_(fileBytesOf(tif)) {}

  // The raster of the w x h block at bx, by, its rows bottom up; null where
  // the block was not read or the reader delivered nothing.
  const uint32_t* read(uint32_t bx, uint32_t by, uint32_t w, uint32_t h) {
    if (stop_) return nullptr;
    const uint64_t pixels = uint64_t(w) * h;
    std::string why;
    const RgbaBlockWeight weight = weighRgbaBlock(tif_, by, bx, pixels, fileBytes_, &why);
    if (firstFailure.empty() && !why.empty()) firstFailure = "it is not read: " + why;
    if (!weight.readable) return nullptr;
    if (weight.unbounded && !rgbaBlockDecodes(tif_, by, bx, weight.bytes, messages_)) {
      stop_ = true;
      return nullptr;
    }
    if (pixels > rasterPixels_) {
      raster_.reset(new uint32_t[static_cast<size_t>(pixels)]);
      rasterPixels_ = pixels;
    }
    img_->row_offset = static_cast<int>(by);
    img_->col_offset = static_cast<int>(bx);
    const int errorsBefore = messages_.errors;
    const bool got = TIFFRGBAImageGet(img_, raster_.get(), w, h) != 0;
    const bool clean = got && messages_.errors == errorsBefore;
    if (clean) ++decoded;
    if (!clean && firstFailure.empty()) {
      const uint32_t at = TIFFIsTiled(tif_) ? TIFFComputeTile(tif_, bx, by, 0, 0) : TIFFComputeStrip(tif_, by, 0);
      firstFailure = blockFailureReason(tif_, at, fileBytes_, messages_);
    }
    if (weight.unbounded && !clean) stop_ = true;
    return got ? raster_.get() : nullptr;
  }

  uint64_t decoded = 0;
  // Why the first block that did not decode did not, where the library
  // said nothing of it.
  std::string firstFailure;

 private:
  TIFF* tif_;
  TIFFRGBAImage* img_;
  const TiffMessages& messages_;
  uint64_t fileBytes_;
  std::unique_ptr<uint32_t[]> raster_;
  uint64_t rasterPixels_ = 0;
  bool stop_ = false;
};

// The library's RGBA reader, one strip or tile at a time (so that the
// raster is one block's, bounded by what that block's bytes can decode to),
// going on past blocks that fail as reading the whole image with "stop on
// error" 0 does; a block whose bytes cannot hold it is not read. Where the
// codec has no densest packing, the first block that fails to decode ends
// the reading (each could cost the budget), and a large block is decoded
// here first (rgbaBlockDecodes). The declared tile is held to the image's
// size before the library sizes anything by it. The receiver is sized
// before any raster is made: a damaged header's absurd size is refused by
// the caller's bitmap. A load in which no block decoded without an error
// fails with code 3: it has no picture to show. Failures throw
// TiffLoadError; *allocated is set once the receiver holds storage.
void loadTiffThroughRGBA(TIFF* tif, BitmapReceiver* receiver, uint32_t width, uint32_t height,
                         const TiffMessages& messages, bool* allocated) {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message))
    fail(ZUtils::kImgNotSupported, "cannot be read by libtiff's RGBA reader: %s", message);
  uint32_t blockWidth = width, blockHeight = 0;
  if (TIFFIsTiled(tif))
    declaredTileSize(tif, &blockWidth, &blockHeight);
  else
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockHeight);
  if (!blockWidth || !blockHeight) fail(ZUtils::kImgFormatError, "has strips of no rows");
  receiver->setSize(static_cast<int>(width), static_cast<int>(height));
  if (!receiver->allocate())
    fail(ZUtils::kImgNoMemory, "of %u x %u pixels did not get a bitmap of that size", width, height);
  *allocated = true;
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif, 0, message))
    fail(ZUtils::kImgNotSupported, "cannot be read by libtiff's RGBA reader: %s", message);
  std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&img);
  const RgbaPlacement place(img.orientation, width, height);
  RgbaBlockReads reads(tif, &img, messages);
  // Blocks that delivered nothing: their pixels are written transparent
  // black once the load is known to succeed, as the whole-image read left
  // them, so that no pixel keeps what the bitmap's storage happened to hold.
  std::vector<bool> undelivered;
  for (uint64_t by = 0; by < height; by += blockHeight) {
    for (uint64_t bx = 0; bx < width; bx += blockWidth) {
      const uint32_t w = static_cast<uint32_t>(std::min<uint64_t>(blockWidth, width - bx));
      const uint32_t h = static_cast<uint32_t>(std::min<uint64_t>(blockHeight, height - by));
      const uint32_t* raster = reads.read(static_cast<uint32_t>(bx), static_cast<uint32_t>(by), w, h);
      undelivered.push_back(!raster);
      if (raster) deliverRgbaBlock(receiver, place, raster, bx, by, w, h);
    }
  }
  if (!undelivered.empty() && !reads.decoded)
    fail(ZUtils::kImgFormatError, "has no %s that decodes without an error (of %llu): %s", blockKind(tif),
         asULL(undelivered.size()),
         messages.first[0]             ? messages.first
         : !reads.firstFailure.empty() ? reads.firstFailure.c_str()
                                       : "libtiff gave no reason");
  clearUndelivered(receiver, place, undelivered, blockWidth, blockHeight);
}

// Keeps what the library reports for one file (see TiffMessages); the
// library's own handlers, cleared by initTiffOnce, are not called.
int keepTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  TiffMessages* messages = static_cast<TiffMessages*>(user);
  if (messages->errors++ == 0) {
    char* out = messages->first;
    const size_t size = sizeof messages->first;
    const int used = module ? std::snprintf(out, size, "%s: ", module) : 0;
    const size_t at = used > 0 ? std::min(size - 1, static_cast<size_t>(used)) : 0;
    std::vsnprintf(out + at, size - at, format, args);
  }
  return 1;
}

bool hasTiffSignature(int fd) {
  unsigned char head[4];
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
  const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return little || big;
}

// The result of an open that failed: a file that is a TIFF by its signature
// but whose first directory the library refused is a damaged file (code 3,
// with the library's reason); anything else could not be opened as a TIFF.
// Called straight after the failed open, as makeOpenError must be.
ErrorChain tiffOpenFailure(const char* path, const TiffMessages& messages) {
  if (!messages.tiffSignature && messages.opened)
    return makeOpenError(path, "it does not begin with a TIFF or BigTIFF signature");
  if (!messages.tiffSignature) return makeOpenError(path);
  return makeImgErrorFormat(nullptr, ZUtils::kImgFormatError, "TIFF file \"%s\" has no readable first directory: %s",
                            path, messages.first[0] ? messages.first : "libtiff gave no reason");
}

// readTiffInfo's failure, a file without its sides, naming the file.
ErrorChain missingSizeFailure(const char* path, const ErrorChain& result) {
  return makeImgErrorFormat(nullptr, result.getCode(), "TIFF file \"%s\" has no ImageWidth or no ImageLength tag",
                            path);
}

}  // namespace

void initTiffOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandlerExt(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
  });
}

TIFF* openTiffWithRetry(const char* path, TiffMessages* messages) {
  // The file is opened here and handed to the library as a descriptor, so
  // that only a failure to open the file can lead to a retry: the library
  // ends a failed read of a file that is not a TIFF with errno 22 (its
  // clean-up unmaps nothing), which must not pass for the retryable error.
  const int fd = openDescriptorWithRetry(path);
  if (fd < 0) return nullptr;
  if (messages) {
    messages->opened = true;
    messages->tiffSignature = hasTiffSignature(fd);
  }
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options && messages) TIFFOpenOptionsSetErrorHandlerExtR(options, keepTiffError, messages);
  TIFF* tif = TIFFFdOpenExt(fd, zplat::nativePath(path).c_str(), "r", options);
  if (options) TIFFOpenOptionsFree(options);
  if (!tif) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return tif;
}

ErrorChain readTiffInfo(TIFF* tif, ImageFileInfo* info) {
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    return makeImgError(ZUtils::kImgFormatError);
  uint16_t bits = 8, samples = 4;
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits)) bits = 8;
  if (!TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples)) samples = 4;
  if (info) {
    info->width = width;
    info->height = height;
    info->bitsPerPixel = uint32_t(bits) * samples;
    info->channels = samples;
    info->bytesPerPixel = info->bitsPerPixel / 8;
  }
  return ErrorChain();
}

ErrorChain getTIFFInfo(const char* path, ImageFileInfo* info) {
  initTiffOnce();
  TiffMessages messages;
  TiffHandle tif(openTiffWithRetry(path, &messages));
  if (!tif) return tiffOpenFailure(path, messages);
  const ErrorChain result = readTiffInfo(tif.get(), info);
  if (!result.isEmpty()) return missingSizeFailure(path, result);
  return result;
}

ErrorChain loadTIFF(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  initTiffOnce();
  // Outlives the handle, whose errors it keeps.
  TiffMessages messages;
  TiffHandle tif(openTiffWithRetry(path, &messages));
  if (!tif) return tiffOpenFailure(path, messages);
  ImageFileInfo record;
  const ErrorChain infoResult = readTiffInfo(tif.get(), &record);
  if (!infoResult.isEmpty()) return missingSizeFailure(path, infoResult);
  if (info) *info = record;

  // The reported record keeps the file's own tags (8 bits, 4 samples when
  // missing); decoding follows the values the library itself decodes with.
  TiffLayout layout;
  uint16_t bits = 1, samples = 1;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  layout.bits = bits;
  layout.channels = samples;
  uint16_t orientation = 1, sampleFormat = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG,
           compression = COMPRESSION_NONE;
  if (!TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation)) orientation = 1;
  if (!TIFFGetField(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat) || sampleFormat == SAMPLEFORMAT_VOID)
    sampleFormat = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &compression)) compression = COMPRESSION_NONE;
  layout.sampleFormat = sampleFormat;
  layout.planar = planar;
  layout.photometric = 0;
  layout.alphaSample = 0;

  bool allocated = false;
  TiffLoadError failure = {};
  try {
    if (isNativeLayout(tif.get(), layout.channels, layout.bits, sampleFormat, planar, compression,
                       &layout.photometric)) {
      if (layout.photometric == PHOTOMETRIC_MINISWHITE || layout.photometric == PHOTOMETRIC_MINISBLACK)
        layout.alphaSample = grayAlphaSample(tif.get(), layout.channels);
      loadTiffNative(tif.get(), receiver, record, layout, orientation, messages, &allocated);
    } else {
      loadTiffThroughRGBA(tif.get(), receiver, record.width, record.height, messages, &allocated);
    }
  } catch (const TiffLoadError& e) {
    failure = e;
  } catch (const std::bad_alloc&) {
    failure.code = ZUtils::kImgNoMemory;
    std::snprintf(failure.reason, sizeof failure.reason, "of %u x %u pixels ran out of memory while decoding",
                  record.width, record.height);
  } catch (...) {
    failure.code = ZUtils::kImgInternalError;
    std::snprintf(failure.reason, sizeof failure.reason, "met an unexpected failure while decoding");
  }
  if (!failure.code) return ErrorChain();
  if (allocated) receiver->release();
  return makeImgErrorFormat(nullptr, failure.code, "TIFF file \"%s\" %s", path, failure.reason);
}

int readTiffSha1Tag(const char* path, char* digest, int digestSize) {
  if (!path || !digest || digestSize < 41) return 0;
  initTiffOnce();
  TiffHandle tif(openTiffWithRetry(path));
  if (!tif) return 0;
  const char* description = nullptr;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEDESCRIPTION, &description) || !description) return 0;
  return extractSha1Tag(description, digest);
}
