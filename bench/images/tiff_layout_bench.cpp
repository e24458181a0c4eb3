// Loading 2048 x 2048 TIFF files of the common layouts through loadTIFF,
// beside libtiff alone decoding the same file strip by strip into one
// reused buffer, and beside the receiver's calls alone. The loader must
// hand every pixel to the receiver with one setPixelFloat call (the
// receiver is the caller's, behind its virtual interface), so a load costs
// at least the library's decode plus those 4,194,304 calls: the "Calls" rows
// time exactly the calls, with the same receivers, and nothing else.
//
// Files (written once per run with libtiff, smooth content with some noise,
// 16 rows a strip): RGB and RGBA, 8 and 16 bits, uncompressed and LZW with
// the horizontal predictor; RGBA of 32-bit floats, uncompressed. Receivers: "Bitmap" keeps every pixel in storage
// made and touched before the timed loads, as a caller that loads again has
// it; "Nothing" keeps no pixel, as imagedump's receiver without probes.
// Report, per file, OurReader - Calls against LibraryAlone.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "images/bitmap_receiver.h"
#include "images/tiff_reader.h"
#include "keeping_bitmap.h"
#include "tests/common/temp_dir.h"

namespace {

constexpr uint32_t kSide = 2048;

struct Layout {
  const char* name;
  uint16_t samples, bits, compression;
  uint16_t format = SAMPLEFORMAT_UINT;
};

constexpr Layout kLayouts[] = {
    {"rgb8_none", 3, 8, COMPRESSION_NONE},
    {"rgb8_lzw", 3, 8, COMPRESSION_LZW},
    {"rgba8_none", 4, 8, COMPRESSION_NONE},
    {"rgba8_lzw", 4, 8, COMPRESSION_LZW},
    {"rgb16_none", 3, 16, COMPRESSION_NONE},
    {"rgb16_lzw", 3, 16, COMPRESSION_LZW},
    {"rgba16_none", 4, 16, COMPRESSION_NONE},
    {"rgba16_lzw", 4, 16, COMPRESSION_LZW},
    {"rgba_float32_none", 4, 32, COMPRESSION_NONE, SAMPLEFORMAT_IEEEFP},
};
constexpr int kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];

// Smooth waves with a little noise: LZW finds some repeats, not many.
uint32_t sampleValue(std::mt19937& rng, uint32_t x, uint32_t y, uint32_t c, uint32_t bits) {
  const double v = 0.5 + 0.4 * std::sin(0.01 * (x + 3 * c) + 0.013 * y) + 0.02 * double(rng() % 8) / 8.0;
  return static_cast<uint32_t>(std::lround(v * (std::ldexp(1.0, static_cast<int>(bits)) - 1.0)));
}

bool writeLayout(const std::string& path, const Layout& l) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.format);
  if (l.compression == COMPRESSION_LZW) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (l.samples == 4) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16u);
  std::mt19937 rng(1234);
  std::vector<uint8_t> row(size_t(kSide) * l.samples * l.bits / 8);
  bool ok = true;
  for (uint32_t y = 0; y < kSide && ok; ++y) {
    for (uint32_t x = 0; x < kSide; ++x)
      for (uint32_t c = 0; c < l.samples; ++c) {
        const size_t at = size_t(x) * l.samples + c;
        if (l.format == SAMPLEFORMAT_IEEEFP) {
          const float f = static_cast<float>(sampleValue(rng, x, y, c, 16) / 65535.0);
          std::memcpy(&row[4 * at], &f, sizeof f);
          continue;
        }
        const uint32_t v = sampleValue(rng, x, y, c, l.bits);
        if (l.bits == 8) {
          row[at] = static_cast<uint8_t>(v);
        } else {
          const uint16_t w = static_cast<uint16_t>(v);
          std::memcpy(&row[2 * at], &w, sizeof w);
        }
      }
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// The files of one run, written on first use.
class Files {
 public:
  static const std::string& path(int layout) {
    static Files files;
    return files.paths_[layout];
  }

 private:
  Files() : dir_("zarn_tiff_bench") {
    for (const Layout& l : kLayouts) {
      const std::string p = dir_.file(std::string(l.name) + ".tif");
      paths_.push_back(writeLayout(p, l) ? p : std::string());
    }
  }
  ztest::TempDir dir_;
  std::vector<std::string> paths_;
};

// imagedump's receiver without probes: it looks each pixel up in its
// (empty) list of probed pixels and keeps nothing.
class NothingKept : public BitmapReceiver {
 public:
  struct Probe {
    int x, y;
    float rgba[4];
  };
  void setSize(int, int) override {}
  int allocate() override { return 1; }
  void release() override {}
  void setPixel(int, int, uint32_t) override {}
  void setPixelFloat(int x, int y, const float* rgba) override {
    for (Probe& p : probes_)
      if (p.x == x && p.y == y) std::memcpy(p.rgba, rgba, sizeof p.rgba);
  }

 private:
  std::vector<Probe> probes_;
};

std::unique_ptr<BitmapReceiver> makeReceiver(bool keeping) {
  if (keeping) return std::make_unique<KeepingBitmap>();
  return std::make_unique<NothingKept>();
}

void loadRows(benchmark::State& state, bool keeping) {
  const Layout& l = kLayouts[state.range(0)];
  state.SetLabel(l.name);
  const std::string& path = Files::path(static_cast<int>(state.range(0)));
  std::unique_ptr<BitmapReceiver> receiver = makeReceiver(keeping);
  // The first load makes and touches the storage the timed loads reuse.
  if (path.empty() || loadTIFF(path.c_str(), receiver.get(), nullptr).getCode() != 0)
    return state.SkipWithError("file or load failed");
  for (auto _ : state)
    if (loadTIFF(path.c_str(), receiver.get(), nullptr).getCode() != 0) state.SkipWithError("load failed");
}

void BM_TiffOurReaderIntoBitmap(benchmark::State& state) { loadRows(state, true); }
void BM_TiffOurReaderNothingKept(benchmark::State& state) { loadRows(state, false); }

// The calls a load of any 2048 x 2048 file makes, row by row, through the
// receiver's interface, with one pixel's floats.
void callRows(benchmark::State& state, bool keeping) {
  std::unique_ptr<BitmapReceiver> owner = makeReceiver(keeping);
  owner->setSize(int(kSide), int(kSide));
  owner->allocate();
  BitmapReceiver* receiver = owner.get();
  // Hidden from the compiler: the calls stay virtual, as the loader's are.
  benchmark::DoNotOptimize(receiver);
  const float rgba[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (auto _ : state)
    for (int y = 0; y < int(kSide); ++y)
      for (int x = 0; x < int(kSide); ++x) receiver->setPixelFloat(x, y, rgba);
}

void BM_ReceiverCallsIntoBitmap(benchmark::State& state) { callRows(state, true); }
void BM_ReceiverCallsNothingKept(benchmark::State& state) { callRows(state, false); }

// libtiff decoding every strip into one buffer.
void BM_TiffLibraryAlone(benchmark::State& state) {
  state.SetLabel(kLayouts[state.range(0)].name);
  const std::string& path = Files::path(static_cast<int>(state.range(0)));
  if (path.empty()) return state.SkipWithError("file missing");
  TIFFSetWarningHandler(nullptr);
  std::vector<uint8_t> strip;
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    strip.resize(static_cast<size_t>(TIFFStripSize(tif)));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
      if (TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
        state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(strip[0]);
    TIFFClose(tif);
  }
}

}  // namespace

BENCHMARK(BM_ReceiverCallsIntoBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiverCallsNothingKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLibraryAlone)->DenseRange(0, kLayoutCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffOurReaderIntoBitmap)->DenseRange(0, kLayoutCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffOurReaderNothingKept)->DenseRange(0, kLayoutCount - 1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
