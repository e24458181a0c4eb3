#pragma once
// Replays a fuzz target (its LLVMFuzzerTestOneInput) without libFuzzer: every
// file below the given paths, then seeded mutations of each. The edits every
// target gets (bit flips, truncations, duplicated slices) are made here; each
// target adds one edit of its own kind (boundary values in binary fields,
// tokens of its language) through a hook.
//   <driver> [--mutations N] [--keep FILE] FILE_OR_DIR...
// (--keep writes each input to FILE before it runs: after a crash, FILE
// holds its reproducer.)
// Directories are walked in name order and each seed's mutations are drawn
// from a generator seeded by its bytes, so a run is the same on every machine
// and a seed's mutations do not depend on what else is replayed beside it.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zfuzz {

using Rng = std::mt19937;

// The target's own edit of bytes at offset at (at < bytes.size()).
using TargetEdit = void (*)(std::string& bytes, size_t at, Rng& rng);

// Seeds larger than this are left out (and counted as such).
constexpr size_t kMaxSeedBytes = size_t(1) << 20;

// The regular files at or below path, each folder in name order; names
// starting with '.' are passed over. Files over maxBytes go to tooLarge.
void collectFiles(const std::string& path, std::vector<std::string>& files, size_t maxBytes = kMaxSeedBytes,
                  size_t* tooLarge = nullptr);

// Runs count mutations of seed through the target, each of one to three edits.
void mutateAndRun(const std::string& seed, int count, TargetEdit edit);

// The whole driver: arguments, collection, replay, summary line. Returns the
// process exit code (2 for a usage error, 1 when a seed cannot be read).
int replayMain(int argc, char** argv, TargetEdit edit);

}  // namespace zfuzz
