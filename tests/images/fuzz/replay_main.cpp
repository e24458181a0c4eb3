// Replays an image fuzz target over fixture files without libFuzzer (see
// tests/common/fuzz_replay.h):
//   image_fuzz_replay_<family> [--mutations N] PATH...
// Beside the shared edits, 16- and 32-bit fields (sizes, counts, offsets in
// either byte order) are overwritten with boundary values.
#include <cstdint>
#include <string>

#include "tests/common/fuzz_replay.h"

namespace {

void overwriteField(std::string& bytes, size_t at, zfuzz::Rng& rng) {
  static const uint32_t kValues[] = {0,      1,      2,       0x7F,       0x80,        0xFF,       0xFFFF,
                                     0x7FFF, 0x8000, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  const uint32_t v = rng() % 2 ? kValues[rng() % (sizeof kValues / sizeof kValues[0])] : rng() >> (rng() % 32);
  const int width = rng() % 2 ? 2 : 4;
  const bool bigEndian = rng() % 2;
  for (int k = 0; k < width && at + k < bytes.size(); ++k) {
    const int shift = 8 * (bigEndian ? width - 1 - k : k);
    bytes[at + k] = static_cast<char>(v >> shift);
  }
}

}  // namespace

int main(int argc, char** argv) { return zfuzz::replayMain(argc, argv, overwriteField); }
