/*
 * Finds the last exact "SHA-1=" in a string and copies at most 40 following characters,
 * zero-terminated.
 */
#include "images/sha1_tag.h"

#include <cstring>

namespace {
constexpr char kTag[] = "SHA-1=";
constexpr size_t kTagLength = sizeof kTag - 1;
constexpr int kDigestCharacters = 40;
}  // namespace

int extractSha1Tag(const char* text, char* digest) {
  if (!text) return 0;
  const size_t length = std::strlen(text);
  if (length < kTagLength) return 0;
  // Scans start positions from the last one that fits down to 0; for "x SHA-1=ab" it tries 4, 3,
  // then matches at 2. A tag at the very end gives an empty digest and still 1.
  for (size_t at = length - kTagLength + 1; at-- > 0;) {
    if (std::memcmp(text + at, kTag, kTagLength) != 0) continue;
    const char* from = text + at + kTagLength;
    int n = 0;
    while (n < kDigestCharacters && from[n]) {
      digest[n] = from[n];
      ++n;
    }
    digest[n] = 0;
    return 1;
  }
  return 0;
}
