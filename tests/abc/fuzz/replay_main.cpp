// Replays the fuzz target over a corpus without libFuzzer: every file below
// the given folders (up to 1 MB), then seeded mutations of each (byte flips,
// overwritten 64-bit words, truncations).
//   abc_fuzz_replay [--mutations N] PATH...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr size_t kMaxSeedBytes = 1 << 20;

void collect(const std::string& path, std::vector<std::string>& files)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        if (static_cast<size_t>(st.st_size) <= kMaxSeedBytes)
            files.push_back(path);
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    DIR* d = ::opendir(path.c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        collect(path + "/" + name, files);
    }
    ::closedir(d);
}

uint64_t next(uint64_t& s)
{
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    int mutations = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc)
            mutations = std::atoi(argv[++i]);
        else
            collect(argv[i], files);
    }
    size_t runs = 0;
    for (const std::string& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        ++runs;
        if (seed.empty())
            continue;
        uint64_t state = 0x9e3779b97f4a7c15ULL ^ seed.size();
        for (int m = 0; m < mutations; ++m) {
            std::vector<uint8_t> v = seed;
            const uint64_t r = next(state);
            switch (r % 3) {
            case 0:
                for (int k = 0; k < 4; ++k)
                    v[next(state) % v.size()] ^= static_cast<uint8_t>(1u << (next(state) % 8));
                break;
            case 1: {
                const size_t at = next(state) % v.size();
                const uint64_t word = next(state) >> (next(state) % 64);
                for (size_t k = 0; k < 8 && at + k < v.size(); ++k)
                    v[at + k] = static_cast<uint8_t>(word >> (8 * k));
                break;
            }
            default:
                v.resize(next(state) % v.size());
                break;
            }
            LLVMFuzzerTestOneInput(v.data(), v.size());
            ++runs;
        }
    }
    std::printf("replayed %zu inputs from %zu files\n", runs, files.size());
    return files.empty() ? 1 : 0;
}
