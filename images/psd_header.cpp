#include "images/psd_header.h"

#include "images/image_errors.h"
#include "images/open_with_retry.h"

namespace {

constexpr int kHeaderBytes = 26;
constexpr int kBadHeader = 4;
constexpr uint32_t kMaxSide = 30000;
constexpr int kMaxChannels = 56;

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

int readPSDHeader(FILE* file, uint32_t* width, uint32_t* height) {
  // Cleared: a short file reports zeros, not what the stack held.
  unsigned char b[kHeaderBytes] = {};
  const size_t got = std::fread(b, 1, kHeaderBytes, file);
  const uint16_t version = be16(b + 4), channels = be16(b + 12), depth = be16(b + 22), mode = be16(b + 24);
  *height = be32(b + 14);
  *width = be32(b + 18);
  if (got != static_cast<size_t>(kHeaderBytes)) return kBadHeader;
  if (b[0] != '8' || b[1] != 'B' || b[2] != 'P' || b[3] != 'S') return kBadHeader;
  if (version != 1) return kBadHeader;
  if (channels < 1 || channels > kMaxChannels) return kBadHeader;
  if (*height < 1 || *height > kMaxSide) return kBadHeader;
  if (*width < 1 || *width > kMaxSide) return kBadHeader;
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return kBadHeader;
  if (mode > 9 || mode == 5 || mode == 6) return kBadHeader;
  return 0;
}

ErrorChain getPSDInfo(const char* path, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) {
    uint32_t width = 0, height = 0;
    switch (readPSDHeader(file, &width, &height)) {
      case 0:
        if (info) {
          info->width = width;
          info->height = height;
          info->bitsPerPixel = 32;
          info->channels = 4;
          info->bytesPerPixel = 4;
        }
        return ErrorChain();
      case 1: return makeImgError(ZUtils::kImgCannotOpen);
      case 2: return makeImgError(ZUtils::kImgReadError);
      case 3: return makeImgError(ZUtils::kImgWriteError);
      case 4: return makeImgError(ZUtils::kImgFormatError);
      case 5: return makeImgError(ZUtils::kImgNotSupported);
      case 6: return makeImgError(ZUtils::kImgInternalError);
      default: return ErrorChain();
    }
  });
}
