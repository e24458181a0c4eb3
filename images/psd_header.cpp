/*
 * Checks the 26-byte header of a PSD file. checkPSDHeader decodes the header's big-endian fields
 * and stores height and width. It then runs the checks in a fixed order, writes the first failure
 * into a reason buffer and returns 4. readPSDHeader runs it on an open stream and keeps only the
 * code. getPSDInfo runs it through readImageFile, turning 0 into image information and 4 into a
 * format error that carries the reason.
 */
#include "images/psd_header.h"

#include <cstdio>

#include "images/image_errors.h"
#include "images/open_with_retry.h"

namespace {

// The one failure code checkPSDHeader returns; getPSDInfo's case 4 is what turns it into a format
// error with the reason text.
constexpr int kHeaderBytes = 26;
constexpr int kBadHeader = 4;
// Inclusive limits for each side in pixels and for the channel count, the same ranges the reason
// texts name.
constexpr uint32_t kMaxSide = 30000;
constexpr int kMaxChannels = 56;

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Big-endian: bytes 00 00 01 2C give 300.
uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The header's checks, with what is wrong in reason (at least 128 bytes).
int checkPSDHeader(FILE* file, uint32_t* width, uint32_t* height, char* reason, size_t reasonSize) {
  // Cleared: a short file reports zeros, not what the stack held.
  unsigned char b[kHeaderBytes] = {};
  const size_t got = std::fread(b, 1, kHeaderBytes, file);
  // Field offsets in the header are: signature 0, version 4, channels 12, height 14, width 18,
  // depth 22 and colour mode 24; bytes 6 to 11 are not read.
  const uint16_t version = be16(b + 4), channels = be16(b + 12), depth = be16(b + 22), mode = be16(b + 24);
  *height = be32(b + 14);
  *width = be32(b + 18);
  // Writes one number into the reason through the format and yields the failure code, so each
  // check below is a single return.
  const auto bad = [&](const char* format, unsigned value) {
    std::snprintf(reason, reasonSize, format, value);
    return kBadHeader;
  };
  // The length test comes first, so a short file is reported as short rather than by whichever
  // zeroed field fails next.
  if (got != static_cast<size_t>(kHeaderBytes))
    return bad("the file is shorter than the %u-byte PSD header", kHeaderBytes);
  if (b[0] != '8' || b[1] != 'B' || b[2] != 'P' || b[3] != 'S') {
    std::snprintf(reason, reasonSize, "the file does not begin with the PSD signature \"8BPS\"");
    return kBadHeader;
  }
  if (version != 1) return bad("PSD version %u is not 1 (large documents, version 2, are not read)", version);
  if (channels < 1 || channels > kMaxChannels) return bad("%u channels is outside 1 to 56", channels);
  if (*height < 1 || *height > kMaxSide) return bad("a height of %u pixels is outside 1 to 30000", *height);
  if (*width < 1 || *width > kMaxSide) return bad("a width of %u pixels is outside 1 to 30000", *width);
  if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
    return bad("a depth of %u bits is none of 1, 8, 16 and 32", depth);
  // Modes above 9 and the two undefined values are refused: mode 7 passes, mode 6 fails.
  if (mode > 9 || mode == 5 || mode == 6) return bad("colour mode %u is not one of the format's modes", mode);
  return 0;
}

}  // namespace

int readPSDHeader(FILE* file, uint32_t* width, uint32_t* height) {
  // The reason is written but not passed on; only the return code reaches the caller.
  char reason[128];
  return checkPSDHeader(file, width, height, reason, sizeof reason);
}

ErrorChain getPSDInfo(const char* path, ImageFileInfo* info) {
  return readImageFile(path, [&](FILE* file) {
    uint32_t width = 0, height = 0;
    char reason[128] = {};
    // On 0 the information is filled only when info is given, with fixed 32 bits, 4 channels and 4
    // bytes per pixel whatever the header's depth and channel count; 4 becomes a format error
    // carrying the reason.
    switch (checkPSDHeader(file, &width, &height, reason, sizeof reason)) {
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
      case 4: return makeImgErrorReason(ZUtils::kImgFormatError, "%s", reason);
      case 5: return makeImgError(ZUtils::kImgNotSupported);
      case 6: return makeImgError(ZUtils::kImgInternalError);
      default: return ErrorChain();
    }
  });
}
