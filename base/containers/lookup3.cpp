#include "base/containers/lookup3.h"

// lookup3 by Bob Jenkins (public domain); the hash itself is inline in the
// header so that the hash maps can specialise it for their key sizes.

uint32_t hashString(const char* key, size_t length) {
  if (!key) return 0;
  return lookup3::hashlittle(key, length, 0);
}
