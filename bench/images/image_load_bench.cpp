// Loading the 2048 x 2048 PNG, TIFF and OpenEXR fixtures through our
// readers into a bitmap, beside the same decode with the library alone into
// one reused buffer (the limit: our readers add the delivery of every pixel
// to the bitmap). Each reader has two rows: "Decode" loads into a bitmap
// whose storage was made and touched before the timed loads, as a caller
// that loads again into its bitmap has it; "FreshBitmap" makes a new bitmap
// for every load, so its 80 MB of storage is allocated and first touched
// inside the timing, as in a process that loads once. The difference of the
// two is the receiver's allocation, not the reader's work: a bitmap made on
// the first iteration only would make the figure swing with the iteration
// count. Report the ratio of each reader's Decode row to its library row.
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "images/bitmap_receiver.h"
#include "images/exr_reader.h"
#include "images/png_reader.h"
#include "images/tiff_reader.h"
#include "keeping_bitmap.h"

namespace {

std::string fixture(const char* name) { return std::string(ZARN_FIXTURES_DIR) + "/images/" + name; }

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

template <class Load>
void runReader(benchmark::State& state, const char* name, Load load, bool freshBitmap) {
  const std::string path = fixture(name);
  if (!exists(path)) {
    state.SkipWithError("fixture missing");
    return;
  }
  KeepingBitmap bitmap;
  // The storage the timed loads write into, made and touched here.
  if (!freshBitmap && load(path.c_str(), &bitmap, nullptr).getCode() != 0) state.SkipWithError("load failed");
  for (auto _ : state) {
    if (freshBitmap) {
      KeepingBitmap fresh;
      if (load(path.c_str(), &fresh, nullptr).getCode() != 0) state.SkipWithError("load failed");
      // Its storage is given back inside the timing too, as a process's is.
    } else if (load(path.c_str(), &bitmap, nullptr).getCode() != 0) {
      state.SkipWithError("load failed");
    }
  }
}

constexpr const char* kPng = "png_bench_2048_rgb8.png";
constexpr const char* kTiff = "tiff_bench_2048_rgb8_lzw.tif";
constexpr const char* kExr = "exr_bench_2048_rgba_half_zip.exr";

void BM_PngOurReaderDecode(benchmark::State& state) { runReader(state, kPng, loadPNG, false); }
void BM_PngOurReaderFreshBitmap(benchmark::State& state) { runReader(state, kPng, loadPNG, true); }
void BM_TiffOurReaderDecode(benchmark::State& state) { runReader(state, kTiff, loadTIFF, false); }
void BM_TiffOurReaderFreshBitmap(benchmark::State& state) { runReader(state, kTiff, loadTIFF, true); }
void BM_ExrOurReaderDecode(benchmark::State& state) { runReader(state, kExr, loadEXR, false); }
void BM_ExrOurReaderFreshBitmap(benchmark::State& state) { runReader(state, kExr, loadEXR, true); }

// libpng with the same transforms, rows left in the library's structures.
void BM_PngLibraryAlone(benchmark::State& state) {
  const std::string path = fixture(kPng);
  if (!exists(path)) return state.SkipWithError("fixture missing");
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("decode failed");
    } else {
      png_init_io(png, f);
      png_read_png(png, info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND, nullptr);
      benchmark::DoNotOptimize(png_get_rows(png, info)[0][0]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
  }
}

// libtiff decoding every strip into one buffer.
void BM_TiffLibraryAlone(benchmark::State& state) {
  const std::string path = fixture(kTiff);
  if (!exists(path)) return state.SkipWithError("fixture missing");
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<uint8_t> strip(static_cast<size_t>(TIFFStripSize(tif)));
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
      if (TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
        state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(strip[0]);
    TIFFClose(tif);
  }
}

// OpenEXR reading the image as four float channels in one call, into one
// buffer that every iteration reuses.
void BM_ExrLibraryAlone(benchmark::State& state) {
  const std::string path = fixture(kExr);
  if (!exists(path)) return state.SkipWithError("fixture missing");
  initOpenExrOnce();
  std::vector<float> pixels;
  for (auto _ : state) {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    const int64_t w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    pixels.resize(size_t(w * h * 4));
    Imf::FrameBuffer frame;
    const char* names[] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c)
      frame.insert(names[c],
                   Imf::Slice::Make(Imf::FLOAT, pixels.data() + c, dw, 16, size_t(16 * w), 1, 1, c == 3 ? 1.0 : 0.0));
    file.setFrameBuffer(frame);
    file.readPixels(dw.min.y, dw.max.y);
    benchmark::DoNotOptimize(pixels[0]);
  }
}

}  // namespace

BENCHMARK(BM_PngLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngOurReaderDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngOurReaderFreshBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffOurReaderDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffOurReaderFreshBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrLibraryAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrOurReaderDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrOurReaderFreshBitmap)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
