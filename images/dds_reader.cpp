/*
 * Decodes the main image of DirectDraw Surface files into the receiver as float pixels. readDds
 * reads and checks the 128-byte header, reads past a DX10 extension and fills info. Given a
 * receiver, it wraps the stream in a DdsBufferedReader and lets decode pick a decoder by four-CC
 * or by flags. Each decoder first sizes and allocates the receiver through prepare, then reads
 * pixels strictly in file order and returns 0 or a DdsResult code at the first short read. readDds
 * turns a nonzero code into a reason string, which ddsResult maps to an ErrorChain for the
 * path-based entry points.
 */
#include "images/dds_reader.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "images/image_errors.h"
#include "images/open_with_retry.h"

namespace {

constexpr int kHeaderBytes = 128;
constexpr int kExtensionBytes = 20;
// Every reader.read asks for at most 16 bytes, well under this size, as read requires.
constexpr uint32_t kBufferBytes = 65536;

// These are bits of the pixel-format flags word, read from byte 80 of the header.
constexpr uint32_t kFlagAlphaPixels = 0x1;
constexpr uint32_t kFlagAlpha = 0x2;
constexpr uint32_t kFlagFourCC = 0x4;
constexpr uint32_t kFlagRGB = 0x40;
constexpr uint32_t kFlagLuminance = 0x20000;

// The four characters are packed little-endian, as le32 reads the same bytes from the file, so
// fourCC("DXT1") compares equal to the header field.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

inline uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A short read counts as a read failure only when the stream's error indicator is set; otherwise
// the file simply ended, which is reported as a bad file.
int ddsReadErrorCode(FILE* file) { return std::ferror(file) ? kDdsReadFailed : kDdsBadFile; }

struct DdsHeader {
  uint32_t height, width;
  uint32_t flags, fourCC, bitCount;
  uint32_t redMask, greenMask, blueMask, alphaMask;
};

// The stream behind a 64 KiB buffer.
struct DdsBufferedReader {
  FILE* file;
  // position is where the unread bytes start in buffer, and buffered is how many of them remain.
  uint32_t position = 0;
  uint32_t buffered = 0;
  unsigned char buffer[kBufferBytes];

  explicit DdsBufferedReader(FILE* f) : file(f) {}

  // n bytes (at most the buffer's size) into out; 0 or a read code.
  int read(unsigned char* out, uint32_t n) {
    // The request is served from the buffer when enough bytes remain.
    if (buffered >= n) {
      std::memcpy(out, buffer + position, n);
      position += n;
      buffered -= n;
      return 0;
    }
    // Otherwise the remaining bytes are copied first and the buffer is refilled from the file.
    // With 3 bytes left and n = 8, 3 bytes come from the old contents and 5 from the new. Because
    // n never exceeds the buffer size, one refill is enough.
    const uint32_t first = buffered;
    std::memcpy(out, buffer + position, first);
    buffered = static_cast<uint32_t>(std::fread(buffer, 1, kBufferBytes, file));
    position = 0;
    const uint32_t rest = n - first;
    // A refill shorter than the missing part means end of file or an error, and out then holds
    // only part of the bytes.
    if (buffered < rest) return ddsReadErrorCode(file);
    std::memcpy(out + first, buffer, rest);
    position = rest;
    buffered -= rest;
    return 0;
  }
};

// The rows the decoders walk. An image without columns has no pixel to
// read in any row, and a header may declare billions of such rows: walking
// them would take seconds and read nothing.
int64_t rowsToDecode(const DdsHeader& h) { return h.width == 0 ? 0 : int64_t(h.height); }

// Sizes the bitmap; 0 or a result code.
int prepare(const DdsHeader& h, BitmapReceiver* receiver) {
  // A size above INT_MAX cannot be passed as an int and is reported as unsupported. setSize comes
  // before allocate, as the receiver expects.
  if (h.width > uint32_t(INT_MAX) || h.height > uint32_t(INT_MAX)) return kDdsUnsupported;
  receiver->setSize(static_cast<int>(h.width), static_cast<int>(h.height));
  return receiver->allocate() ? 0 : kDdsNoStreamOrMemory;
}

struct Rgba {
  float c[4];
};

// Each field is masked in place and divided by its own full mask, so red 0xF800 and green 0x07E0
// both map to 1.0, and 0xFFFF gives opaque white.
inline Rgba colour565(uint16_t v) {
  return {{static_cast<float>(v & 0xF800) * (1.0f / 63488.0f), static_cast<float>(v & 0x07E0) * (1.0f / 2016.0f),
           static_cast<float>(v & 0x001F) * (1.0f / 31.0f), 1.0f}};
}

// The four colours of a block; the three-colour form (with transparent
// black) only where allowed and c0 <= c1.
void colourPalette(const unsigned char* block, bool threeColourAllowed, Rgba* p) {
  const uint16_t c0 = le16(block), c1 = le16(block + 2);
  p[0] = colour565(c0);
  p[1] = colour565(c1);
  if (c0 > c1 || !threeColourAllowed) {
    for (int k = 0; k < 3; ++k) {
      // In the four-colour form the two extra colours lie a third and two thirds of the way from
      // c0 to c1.
      p[2].c[k] = (2 * p[0].c[k] + p[1].c[k]) * 0.33333334f;
      p[3].c[k] = (p[0].c[k] + 2 * p[1].c[k]) * 0.33333334f;
    }
    p[2].c[3] = p[3].c[3] = 1.0f;
  } else {
    // In the three-colour form p[2] is the midpoint of c0 and c1, and p[3] is transparent black.
    for (int k = 0; k < 3; ++k) p[2].c[k] = (p[0].c[k] + p[1].c[k]) * 0.5f;
    p[2].c[3] = 1.0f;
    p[3] = {{0.0f, 0.0f, 0.0f, 0.0f}};
  }
}

int decodeDdsBC1(const DdsHeader& h, BitmapReceiver* receiver, DdsBufferedReader& reader) {
  if (const int code = prepare(h, receiver)) return code;
  const int64_t width = h.width, height = rowsToDecode(h);
  // Each block covers 4 x 4 pixels, so a width of 5 needs 2 blocks per row, and y advances four
  // lines per block row.
  const int64_t blocksPerRow = (width + 3) / 4;
  unsigned char block[8];
  Rgba palette[4];
  for (int64_t y = 0; y < height; y += 4) {
    for (int64_t b = 0; b < blocksPerRow; ++b) {
      if (const int code = reader.read(block, 8)) return code;
      colourPalette(block, true, palette);
      // Each pixel has a two-bit index, with pixel (i, j) of the block at bits 2 * (4j + i).
      // Pixels past the right or bottom edge are read with their block but are not delivered.
      const uint32_t indices = le32(block + 4);
      for (int j = 0; j < 4 && y + j < height; ++j)
        for (int i = 0; i < 4 && 4 * b + i < width; ++i)
          receiver->setPixelFloat(int(4 * b + i), int(y + j), palette[(indices >> (2 * (4 * j + i))) & 3].c);
    }
  }
  return 0;
}

// type: DXT2 1, DXT3 3, DXT4 5, DXT5 7. Bit 4 selects interpolated alpha,
// bit 2 colours that are not premultiplied.
int decodeDdsBC2BC3(const DdsHeader& h, BitmapReceiver* receiver, DdsBufferedReader& reader, int type) {
  if (const int code = prepare(h, receiver)) return code;
  // For DXT3, type 3, bit 4 is clear, giving explicit alpha, and bit 2 is set, giving straight
  // colours. DXT4, type 5, has interpolated alpha and premultiplied colours.
  const bool interpolated = (type & 4) != 0;
  const bool premultiplied = (type & 2) == 0;
  const int64_t width = h.width, height = rowsToDecode(h);
  const int64_t blocksPerRow = (width + 3) / 4;
  unsigned char block[16];
  Rgba palette[4];
  float alphas[8];
  for (int64_t y = 0; y < height; y += 4) {
    for (int64_t b = 0; b < blocksPerRow; ++b) {
      if (const int code = reader.read(block, 16)) return code;
      // A 16-byte block holds 8 bytes of alpha first and then an 8-byte colour block. The colour
      // block is decoded as in BC1 but always in the four-colour form.
      colourPalette(block + 8, false, palette);
      const uint32_t indices = le32(block + 12);
      uint64_t alphaBits = 0;
      if (interpolated) {
        // The two alpha endpoints are bytes scaled by 1/255.
        const float a0 = block[0] * 0.003921569f, a1 = block[1] * 0.003921569f;
        alphas[0] = a0;
        alphas[1] = a1;
        // When a0 > a1, six values are interpolated between the endpoints. Otherwise four are, and
        // indices 6 and 7 are fixed at 0 and 1.
        if (a0 > a1) {
          for (int k = 1; k <= 6; ++k) alphas[k + 1] = ((7 - k) * a0 + k * a1) * 0.14285715f;
        } else {
          for (int k = 1; k <= 4; ++k) alphas[k + 1] = ((5 - k) * a0 + k * a1) * 0.2f;
          alphas[6] = 0.0f;
          alphas[7] = 1.0f;
        }
        // The six bytes after a0 and a1 form 48 bits of 3-bit indices, with pixel p at bits 3p.
        for (int k = 0; k < 6; ++k) alphaBits |= uint64_t(block[2 + k]) << (8 * k);
      }
      for (int j = 0; j < 4 && y + j < height; ++j) {
        for (int i = 0; i < 4 && 4 * b + i < width; ++i) {
          const int p = 4 * j + i;
          Rgba pixel = palette[(indices >> (2 * p)) & 3];
          // Explicit alpha has 4 bits per pixel, row j taken from the 16-bit word at byte 2j and
          // scaled by 1/15, so nibble 15 gives 1.0.
          pixel.c[3] = interpolated ? alphas[(alphaBits >> (3 * p)) & 7]
                                    : static_cast<float>((le16(block + 2 * j) >> (4 * i)) & 0xF) * 0.06666667f;
          // Premultiplied colours are divided back by alpha. An alpha at or below 1e-6 leaves the
          // colour as stored, so there is no division by zero.
          if (premultiplied && pixel.c[3] > 1e-6f)
            for (int k = 0; k < 3; ++k) pixel.c[k] /= pixel.c[3];
          receiver->setPixelFloat(int(4 * b + i), int(y + j), pixel.c);
        }
      }
    }
  }
  return 0;
}

// 1 / mask, or 0 for an empty mask (no channel there).
inline float maskScale(uint32_t mask) { return mask ? 1.0f / static_cast<float>(mask) : 0.0f; }

int decodeDdsMasked(const DdsHeader& h, BitmapReceiver* receiver, DdsBufferedReader& reader, int bytesPerPixel) {
  if (const int code = prepare(h, receiver)) return code;
  const float redScale = maskScale(h.redMask), greenScale = maskScale(h.greenMask), blueScale = maskScale(h.blueMask),
              alphaScale = maskScale(h.alphaMask);
  const bool colour = (h.flags & (kFlagRGB | kFlagLuminance)) != 0;
  const bool luminance = (h.flags & kFlagLuminance) != 0;
  const bool alpha = (h.flags & (kFlagAlphaPixels | kFlagAlpha)) != 0;
  // Channels a pixel does not provide keep what they had, from (0, 0, 0, 1).
  float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  unsigned char bytes[4];
  const int64_t width = h.width, height = rowsToDecode(h);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      if (const int code = reader.read(bytes, uint32_t(bytesPerPixel))) return code;
      uint32_t v = 0;
      // The bytes assemble little-endian, so bytes 0x34 0x12 give v = 0x1234. A masked value times
      // 1/mask runs from 0 to 1: with mask 0xFF00 and v = 0x8000, red is 0x8000 / 0xFF00, about
      // 0.502.
      for (int k = bytesPerPixel - 1; k >= 0; --k) v = v << 8 | bytes[k];
      if (colour) {
        rgba[0] = static_cast<float>(v & h.redMask) * redScale;
        if (luminance) {
          // Luminance copies the value under the red mask into green and blue.
          rgba[1] = rgba[2] = rgba[0];
        } else {
          rgba[1] = static_cast<float>(v & h.greenMask) * greenScale;
          rgba[2] = static_cast<float>(v & h.blueMask) * blueScale;
        }
      }
      // Alpha is written only when an alpha flag is set; otherwise the pixel keeps the alpha it
      // already had.
      if (alpha) rgba[3] = static_cast<float>(v & h.alphaMask) * alphaScale;
      receiver->setPixelFloat(int(x), int(y), rgba);
    }
  }
  return 0;
}

// Four components per pixel, each of `size` bytes, converted by `convert`.
template <int kSize, class Convert>
int decodeFourComponents(const DdsHeader& h, BitmapReceiver* receiver, DdsBufferedReader& reader, Convert convert) {
  if (const int code = prepare(h, receiver)) return code;
  unsigned char bytes[4 * kSize];
  float rgba[4];
  const int64_t width = h.width, height = rowsToDecode(h);
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      if (const int code = reader.read(bytes, 4 * kSize)) return code;
      // Each component's kSize bytes are converted in the order red, green, blue, alpha.
      for (int k = 0; k < 4; ++k) rgba[k] = convert(bytes + kSize * k);
      receiver->setPixelFloat(int(x), int(y), rgba);
    }
  }
  return 0;
}

// A half to a float: subnormal halves become a signed zero; infinities and
// NaNs keep their mantissa.
float halfToFloat(uint16_t h) {
  // A normal half keeps its exponent and mantissa shifted into float position, and the exponent
  // bias rises from 15 to 127 by adding 112 << 23, which is 0x38000000. Half 1.0, 0x3C00, becomes
  // 0x07800000 + 0x38000000 = 0x3F800000, which is float 1.0.
  const uint32_t sign = uint32_t(h & 0x8000) << 16;
  const uint32_t exponent = (h >> 10) & 0x1F;
  uint32_t bits;
  if (exponent == 0)
    bits = sign;
  else if (exponent == 31)
    bits = sign | 0x7F800000u | uint32_t(h & 0x03FF) << 13;
  else
    bits = sign | ((uint32_t(h & 0x7FFF) << 13) + 0x38000000u);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

int decodeDdsHalfRGBA(const DdsHeader& h, BitmapReceiver* receiver, DdsBufferedReader& reader) {
  return decodeFourComponents<2>(h, receiver, reader, [](const unsigned char* p) { return halfToFloat(le16(p)); });
}

int decodeDdsFloatRGBA(const DdsHeader& h, BitmapReceiver* receiver, DdsBufferedReader& reader) {
  return decodeFourComponents<4>(h, receiver, reader, [](const unsigned char* p) {
    const uint32_t bits = le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  });
}

int decodeDdsU16RGBA(const DdsHeader& h, BitmapReceiver* receiver, DdsBufferedReader& reader) {
  // The factor is about 1 / 65535, so 65535 maps to 1.0.
  return decodeFourComponents<2>(h, receiver, reader,
                                 [](const unsigned char* p) { return static_cast<float>(le16(p)) * 1.5259022e-05f; });
}

int decode(DdsHeader& h, BitmapReceiver* receiver, DdsBufferedReader& reader) {
  // Block formats are chosen by four-CC alone, before the flags are looked at.
  switch (h.fourCC) {
    case fourCC("DXT1"): return decodeDdsBC1(h, receiver, reader);
    case fourCC("DXT2"): return decodeDdsBC2BC3(h, receiver, reader, 1);
    case fourCC("DXT3"): return decodeDdsBC2BC3(h, receiver, reader, 3);
    case fourCC("DXT4"): return decodeDdsBC2BC3(h, receiver, reader, 5);
    case fourCC("DXT5"): return decodeDdsBC2BC3(h, receiver, reader, 7);
    default: break;
  }
  // Any colour, luminance or alpha flag sends the file to the mask decoder, even when it also
  // carries a four-CC.
  if (h.flags & (kFlagAlphaPixels | kFlagAlpha | kFlagRGB | kFlagLuminance)) {
    int bytesPerPixel;
    switch (h.bitCount) {
      case 32: bytesPerPixel = 4; break;
      case 24: bytesPerPixel = 3; break;
      case 16: bytesPerPixel = 2; break;
      case 8: bytesPerPixel = 1; break;
      default: return kDdsUnsupported;
    }
    // 2:10:10:10 data is commonly labelled with the red and blue masks
    // exchanged: exactly this mask set is read the other way round.
    if (h.bitCount == 32 && h.alphaMask == 0xC0000000u && h.greenMask == 0x000FFC00u) {
      const uint32_t red = h.redMask;
      h.redMask = h.blueMask;
      h.blueMask = red;
    }
    return decodeDdsMasked(h, receiver, reader, bytesPerPixel);
  }
  // The four-CC values 36, 113 and 116 select the 16-bit integer, half and float decoders; any
  // other value, DX10 included, is unsupported.
  if (h.flags & kFlagFourCC) {
    switch (h.fourCC) {
      case 36: return decodeDdsU16RGBA(h, receiver, reader);
      case 113: return decodeDdsHalfRGBA(h, receiver, reader);
      case 116: return decodeDdsFloatRGBA(h, receiver, reader);
      default: return kDdsUnsupported;
    }
  }
  return kDdsUnsupported;
}

}  // namespace

namespace {

// The reader with what is wrong in *reason where it fails.
int readDds(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info, std::string* reason) {
  if (!file) return kDdsNoStreamOrMemory;
  unsigned char b[kHeaderBytes];
  // Reading one 128-byte item turns a short header into a single failed read.
  if (std::fread(b, kHeaderBytes, 1, file) != 1) {
    *reason = "the file is shorter than the 128-byte DDS header";
    return ddsReadErrorCode(file);
  }
  // The magic number is at byte 0, the header size at byte 4 and the pixel-format size at byte 76.
  const uint32_t magic = le32(b), headerSize = le32(b + 4), formatSize = le32(b + 76);
  if (magic != fourCC("DDS ")) {
    *reason = "the file does not begin with the DDS magic number \"DDS \"";
    return kDdsBadFile;
  }
  if ((headerSize != 124 && headerSize != fourCC("DDS ")) || formatSize != 32) {
    *reason = "the header's sizes are " + std::to_string(headerSize) + " and " + std::to_string(formatSize) +
              " bytes, not 124 and 32";
    return kDdsBadFile;
  }
  DdsHeader h;
  h.height = le32(b + 12);
  h.width = le32(b + 16);
  h.flags = le32(b + 80);
  h.fourCC = le32(b + 84);
  h.bitCount = le32(b + 88);
  h.redMask = le32(b + 92);
  h.greenMask = le32(b + 96);
  h.blueMask = le32(b + 100);
  h.alphaMask = le32(b + 104);
  // Only the extension's presence is handled: its 20 bytes are read past so that the stream stands
  // at the pixel data.
  if ((h.flags & kFlagFourCC) && h.fourCC == fourCC("DX10")) {
    unsigned char extension[kExtensionBytes];
    if (std::fread(extension, kExtensionBytes, 1, file) != 1) {
      *reason = "the file ends inside the DX10 header extension";
      return ddsReadErrorCode(file);
    }
  }
  uint32_t channels = 0;
  if (h.flags & (kFlagAlphaPixels | kFlagAlpha)) channels += 1;
  if (h.flags & kFlagRGB) channels += 3;
  if (h.flags & kFlagLuminance) channels += 1;
  // channels counts 1 for alpha, 3 for RGB and 1 for luminance, then clamps to 1 through 4. RGB
  // with alpha gives 4, and no flags gives 1.
  channels = channels < 1 ? 1 : channels > 4 ? 4 : channels;
  if (info) {
    info->width = h.width;
    info->height = h.height;
    info->bitsPerPixel = h.bitCount;
    info->channels = channels;
    // This field receives bitCount / channels, so 32 bits over 4 channels gives 8.
    info->bytesPerPixel = h.bitCount / channels;
  }
  // Without a receiver only the header and info are read; getDDSInfo relies on this.
  if (!receiver) return kDdsOk;
  // The reader carries a 64 KiB buffer and is made with nothrow new, so a failed allocation
  // becomes kDdsNoStreamOrMemory instead of an exception.
  std::unique_ptr<DdsBufferedReader> reader(new (std::nothrow) DdsBufferedReader(file));
  if (!reader) {
    *reason = "the read buffer could not be made";
    return kDdsNoStreamOrMemory;
  }
  const int code = decode(h, receiver, *reader);
  char fourCCText[5] = {};
  // Non-printable bytes of the four-CC become '?' so that the reason stays readable text.
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(h.fourCC >> (8 * i));
    fourCCText[i] = c >= 32 && c < 127 ? c : '?';
  }
  switch (code) {
    case kDdsReadFailed: *reason = "reading the pixel data failed"; break;
    case kDdsBadFile: *reason = "the file ends inside the pixel data"; break;
    case kDdsUnsupported:
      // The unsupported cases are told apart by repeating the checks made by prepare and decode:
      // the size first, then the masked path, then the four-CC.
      if (h.width > uint32_t(INT_MAX) || h.height > uint32_t(INT_MAX))
        *reason =
            "a size of " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels does not fit a bitmap";
      else if (h.flags & (kFlagAlphaPixels | kFlagAlpha | kFlagRGB | kFlagLuminance))
        *reason = "pixels of " + std::to_string(h.bitCount) + " bits through channel masks are not read";
      else
        *reason = "the pixel format with four-CC \"" + std::string(fourCCText) + "\" is not read";
      break;
    case kDdsNoStreamOrMemory:
      *reason =
          "the bitmap of " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels could not be made";
      break;
    default: break;
  }
  return code;
}

}  // namespace

int readDdsImage(FILE* file, BitmapReceiver* receiver, ImageFileInfo* info) {
  std::string reason;
  // The reason is dropped, so callers get only the code.
  return readDds(file, receiver, info, &reason);
}

namespace {

ErrorChain ddsResult(int code, const std::string& reason) {
  switch (code) {
    // kDdsNoStreamOrMemory falls to the default and becomes an internal error. readDds returns it
    // for a null stream, an unmade reader or a bitmap that could not be allocated.
    case kDdsOk: return ErrorChain();
    case kDdsReadFailed: return makeImgErrorReason(ZUtils::kImgReadError, "%s", reason.c_str());
    case kDdsBadFile: return makeImgErrorReason(ZUtils::kImgFormatError, "%s", reason.c_str());
    case kDdsUnsupported: return makeImgErrorReason(ZUtils::kImgNotSupported, "%s", reason.c_str());
    default: return makeImgErrorReason(ZUtils::kImgInternalError, "%s", reason.c_str());
  }
}

ErrorChain readFile(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) {
    std::string reason;
    const int code = readDds(file, receiver, info, &reason);
    return ddsResult(code, reason);
  });
}

}  // namespace

ErrorChain loadDDS(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  return readFile(path, receiver, info);
}

// A null receiver makes readDds stop after the header and info.
ErrorChain getDDSInfo(const char* path, ImageFileInfo* info) { return readFile(path, nullptr, info); }
