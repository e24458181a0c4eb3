// Replays the archive fuzz target over a corpus without libFuzzer (see
// tests/common/fuzz_replay.h):
//   abc_fuzz_replay [--mutations N] PATH...
// Beside the shared edits, whole 64-bit words are overwritten: the archive's
// offsets, sizes and counts are 64-bit, so boundary values and values of any
// magnitude there reach the reader's bounds checks.
#include "tests/common/fuzz_replay.h"

#include <cstdint>
#include <string>

namespace {

void overwriteWord(std::string& bytes, size_t at, zfuzz::Rng& rng)
{
    static const uint64_t kValues[] = {0, 1, 0x7FFFFFFFull, 0x80000000ull, 0xFFFFFFFFull, 0x100000000ull,
        0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull};
    uint64_t word;
    if (rng() % 2) {
        word = kValues[rng() % (sizeof kValues / sizeof kValues[0])];
    } else {
        word = (uint64_t(rng()) << 32) | rng();
        word >>= rng() % 64;
    }
    for (size_t k = 0; k < 8 && at + k < bytes.size(); ++k)
        bytes[at + k] = static_cast<char>(word >> (8 * k));
}

} // namespace

int main(int argc, char** argv)
{
    return zfuzz::replayMain(argc, argv, overwriteWord);
}
