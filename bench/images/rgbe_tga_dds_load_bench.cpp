// Loading large Radiance, Targa and DDS pictures through our readers into a
// bitmap, beside a plain read of the same file's bytes (the limit: these
// readers use no library, so reading the file is all the work a reader
// cannot avoid). The pictures are written once per run, 2048 x 2048, with
// smooth content and some noise: a run-length Radiance picture, Targa 32-bit
// uncompressed and run-length, DDS DXT1 and uncompressed A8R8G8B8. Report
// the ratio of each reader to the plain read of its file in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "images/bitmap_receiver.h"
#include "images/dds_reader.h"
#include "images/hdr_reader.h"
#include "images/tga_reader.h"
#include "keeping_bitmap.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

constexpr int kSide = 2048;

// The picture: smooth waves, stretches of one colour, a little noise.
struct Picture {
  std::mt19937 rng{1234};
  uint8_t channel(int x, int y, int c) {
    if ((y / 64) % 4 == 3) return static_cast<uint8_t>(40 * c + 20);  // flat bands compress into runs
    const double v = 127.5 + 100 * std::sin(0.01 * (x + 3 * c) + 0.013 * y) + static_cast<double>(rng() % 8);
    return static_cast<uint8_t>(std::lround(v));
  }
};

void le16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string& s, uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}

// Run-length component sections as the Radiance writers make them: runs of
// 4 or more, literals of up to 128 between them.
void encodeSection(std::string& out, const uint8_t* v, int n) {
  int at = 0;
  while (at < n) {
    int run = 1;
    while (at + run < n && run < 127 && v[at + run] == v[at]) ++run;
    if (run >= 4) {
      out += static_cast<char>(128 + run);
      out += static_cast<char>(v[at]);
      at += run;
      continue;
    }
    int lit = 0;
    while (at + lit < n && lit < 128) {
      int r = 1;
      while (at + lit + r < n && r < 4 && v[at + lit + r] == v[at + lit]) ++r;
      if (r >= 4) break;
      ++lit;
    }
    out += static_cast<char>(lit);
    out.append(reinterpret_cast<const char*>(v + at), size_t(lit));
    at += lit;
  }
}

std::string radiancePicture() {
  Picture p;
  std::string s =
      "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(kSide) + " +X " + std::to_string(kSide) + "\n";
  std::vector<uint8_t> sections(4 * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      for (int c = 0; c < 3; ++c) sections[c * kSide + x] = p.channel(x, y, c);
      sections[3 * kSide + x] = static_cast<uint8_t>(128 + (y / 256));
    }
    s += "\x02\x02";
    s += static_cast<char>(kSide >> 8);
    s += static_cast<char>(kSide & 0xFF);
    for (int c = 0; c < 4; ++c) encodeSection(s, &sections[c * kSide], kSide);
  }
  return s;
}

std::string targaPicture(bool runLength) {
  Picture p;
  std::string s;
  s += '\0';
  s += '\0';
  s += static_cast<char>(runLength ? 10 : 2);
  s.append(5, '\0');
  le16(s, 0);
  le16(s, 0);
  le16(s, kSide);
  le16(s, kSide);
  s += static_cast<char>(32);
  s += static_cast<char>(0x28);  // top row first, 8 alpha bits
  std::vector<uint32_t> row(kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x)
      row[x] = uint32_t(p.channel(x, y, 0)) | uint32_t(p.channel(x, y, 1)) << 8 | uint32_t(p.channel(x, y, 2)) << 16 |
               0xFF000000u;
    for (int x = 0; x < kSide;) {
      if (!runLength) {
        le32(s, row[x++]);
        continue;
      }
      int run = 1;
      while (x + run < kSide && run < 128 && row[x + run] == row[x]) ++run;
      if (run >= 2) {
        s += static_cast<char>(127 + run);
        le32(s, row[x]);
        x += run;
      } else {
        int lit = 1;
        while (x + lit < kSide && lit < 128 && row[x + lit] != row[x + lit - 1]) ++lit;
        s += static_cast<char>(lit - 1);
        for (int k = 0; k < lit; ++k) le32(s, row[x + k]);
        x += lit;
      }
    }
  }
  return s;
}

std::string ddsHeader(uint32_t flags, const char* fourCC, uint32_t bits, const uint32_t (&masks)[4]) {
  std::string s = "DDS ";
  le32(s, 124);
  le32(s, 0x1007);
  le32(s, kSide);
  le32(s, kSide);
  s.resize(76, '\0');
  le32(s, 32);
  le32(s, flags);
  if (fourCC)
    s += fourCC;
  else
    le32(s, 0);
  le32(s, bits);
  for (uint32_t m : masks) le32(s, m);
  s.resize(128, '\0');
  return s;
}

std::string ddsPicture(bool blocks) {
  Picture p;
  if (blocks) {
    std::string s = ddsHeader(0x4, "DXT1", 0, {0, 0, 0, 0});
    for (int by = 0; by < kSide / 4; ++by)
      for (int bx = 0; bx < kSide / 4; ++bx) {
        const unsigned c0 = p.channel(4 * bx, 4 * by, 0) << 8 | p.channel(4 * bx, 4 * by, 1);
        le16(s, c0 | 0x8000);
        le16(s, c0 & 0x7FFF);
        le32(s, static_cast<uint32_t>(p.rng()));
      }
    return s;
  }
  std::string s = ddsHeader(0x41, nullptr, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000u});
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      le32(s, uint32_t(p.channel(x, y, 2)) | uint32_t(p.channel(x, y, 1)) << 8 | uint32_t(p.channel(x, y, 0)) << 16 |
                  0xFF000000u);
  return s;
}

// The pictures of one run, written when first asked for.
struct Files {
  ztest::TempDir dir{"zarn_image_bench"};
  std::string radiance = dir.file("bench.hdr"), targa = dir.file("bench.tga"), targaRle = dir.file("bench_rle.tga"),
              dxt1 = dir.file("bench_dxt1.dds"), argb = dir.file("bench_argb.dds");
  Files() {
    ztest::writeFile(radiance, radiancePicture());
    ztest::writeFile(targa, targaPicture(false));
    ztest::writeFile(targaRle, targaPicture(true));
    ztest::writeFile(dxt1, ddsPicture(true));
    ztest::writeFile(argb, ddsPicture(false));
  }
};

const Files& files() {
  static const Files f;
  return f;
}

// The limit: the file's bytes into memory with one read, as a reader of its
// own format cannot do with less.
void plainRead(benchmark::State& state, const std::string& path) {
  std::vector<char> bytes;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("short read");
    std::fclose(f);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

template <class Load>
void ourReader(benchmark::State& state, const std::string& path, Load load) {
  // One bitmap for the run: its storage is made once, as a caller that loads
  // picture after picture of one size would keep it.
  static KeepingBitmap bitmap;
  for (auto _ : state)
    if (load(path.c_str(), &bitmap, nullptr).getCode() != 0) state.SkipWithError("load failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_RadiancePlainRead(benchmark::State& s) { plainRead(s, files().radiance); }
void BM_RadianceOurReader(benchmark::State& s) { ourReader(s, files().radiance, loadHDR); }
void BM_TargaPlainRead(benchmark::State& s) { plainRead(s, files().targa); }
void BM_TargaOurReader(benchmark::State& s) { ourReader(s, files().targa, loadTGA); }
void BM_TargaRlePlainRead(benchmark::State& s) { plainRead(s, files().targaRle); }
void BM_TargaRleOurReader(benchmark::State& s) { ourReader(s, files().targaRle, loadTGA); }
void BM_DdsDxt1PlainRead(benchmark::State& s) { plainRead(s, files().dxt1); }
void BM_DdsDxt1OurReader(benchmark::State& s) { ourReader(s, files().dxt1, loadDDS); }
void BM_DdsArgbPlainRead(benchmark::State& s) { plainRead(s, files().argb); }
void BM_DdsArgbOurReader(benchmark::State& s) { ourReader(s, files().argb, loadDDS); }

}  // namespace

BENCHMARK(BM_RadiancePlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadianceOurReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaOurReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaRlePlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TargaRleOurReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdsDxt1PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdsDxt1OurReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdsArgbPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdsArgbOurReader)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
