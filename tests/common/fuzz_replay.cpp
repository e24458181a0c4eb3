#include "tests/common/fuzz_replay.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/common/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace zfuzz {

namespace {

// --keep FILE: every input is written there before it runs, so that the one
// a crash stopped at is left behind as its reproducer.
std::string gKeepPath;

void run(const std::string& bytes) {
  if (!gKeepPath.empty()) ztest::writeFile(gKeepPath, bytes);
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// FNV-1a: the seed's own bytes choose its mutations.
uint32_t saltOf(const std::string& bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

void collectFiles(const std::string& path, std::vector<std::string>& files, size_t maxBytes, size_t* tooLarge) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) <= maxBytes)
      files.push_back(path);
    else if (tooLarge)
      ++*tooLarge;
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  DIR* d = ::opendir(path.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) collectFiles(path + "/" + name, files, maxBytes, tooLarge);
}

void mutateAndRun(const std::string& seed, int count, TargetEdit edit) {
  if (seed.empty()) return;
  Rng rng(saltOf(seed));
  for (int n = 0; n < count; ++n) {
    std::string b = seed;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !b.empty(); ++e) {
      const size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<char>(b[at] ^ (1u << (rng() % 8))); break;
        case 1: edit(b, at, rng); break;
        case 2: b.resize(at); break;
        default: b.insert(at, b.substr(rng() % b.size(), rng() % 64)); break;
      }
    }
    run(b);
  }
}

int replayMain(int argc, char** argv, TargetEdit edit) {
  int mutations = 0;
  std::vector<std::string> files;
  size_t tooLarge = 0;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc)
      mutations = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
      gKeepPath = argv[++i];
    else if (argv[i][0] == '-')
      usage = true;
    else
      collectFiles(argv[i], files, kMaxSeedBytes, &tooLarge);
  }
  if (usage || files.empty()) {
    std::fprintf(stderr, "usage: %s [--mutations N] [--keep FILE] FILE_OR_DIR...\n", argc > 0 ? argv[0] : "fuzz");
    return 2;
  }
  for (const std::string& path : files) {
    std::string bytes;
    if (!ztest::readFile(path, bytes)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    run(bytes);
    mutateAndRun(bytes, mutations, edit);
  }
  std::printf("replayed %zu files with %d mutations each", files.size(), mutations);
  if (tooLarge) std::printf(" (%zu files over %zu bytes left out)", tooLarge, kMaxSeedBytes);
  std::printf("\n");
  return 0;
}

}  // namespace zfuzz
