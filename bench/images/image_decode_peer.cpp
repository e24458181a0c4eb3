// image_decode_peer FILE
//
// The floor that imagedump is measured against as a whole process: the same
// library decodes the same file into one buffer that every row, strip or
// block of rows reuses, with nothing delivered anywhere. PNG goes through
// libpng with our loader's transforms (packing, expand) row by row, TIFF
// through libtiff strip by strip (or tile by tile), OpenEXR through
// Imf::InputFile into four float components, one line buffer's worth of rows
// per readPixels, on the library's global thread count as our reader has it.
// Prints a checksum of what was decoded, so that no decode can be left out.
//
// Exit status: 0 when the file was decoded, 1 when the library failed, 2 for
// a usage error or an extension it does not take.

#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfThreading.h>
#include <png.h>
#include <tiffio.h>

#include <cinttypes>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

uint64_t mix(uint64_t sum, const void* data, size_t bytes) {
  // One word in every 64 bytes: enough to use what was decoded, cheap
  // beside the decode.
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i + 8 <= bytes; i += 64) {
    uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    sum = sum * 31 + w;
  }
  return sum;
}

bool hasExtension(const std::string& path, const char* ext) {
  const size_t n = std::strlen(ext);
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if ((path[path.size() - n + i] | 0x20) != (ext[i] | 0x20)) return false;
  return true;
}

int decodePng(const char* path, uint64_t* sum) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return 1;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte>* row = new std::vector<png_byte>;
  int status = 0;
  if (setjmp(png_jmpbuf(png))) {
    status = 1;
  } else {
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_packing(png);
    png_set_expand(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    row->resize(png_get_rowbytes(png, info));
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row->data(), nullptr);
        *sum = mix(*sum, row->data(), row->size());
      }
  }
  delete row;
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return status;
}

int decodeTiff(const char* path, uint64_t* sum) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path, "r");
  if (!tif) return 1;
  const bool tiled = TIFFIsTiled(tif) != 0;
  const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::vector<uint8_t> buffer(static_cast<size_t>(size > 0 ? size : 1));
  int status = 0;
  for (uint32_t i = 0; i < count && status == 0; ++i) {
    const tmsize_t n =
        tiled ? TIFFReadEncodedTile(tif, i, buffer.data(), size) : TIFFReadEncodedStrip(tif, i, buffer.data(), size);
    if (n < 0)
      status = 1;
    else
      *sum = mix(*sum, buffer.data(), static_cast<size_t>(n));
  }
  TIFFClose(tif);
  return status;
}

// Rows of one stored block of a scan-line file, by compression.
int64_t linesPerBlock(Imf::Compression c) {
  switch (c) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION: return 32;
    case Imf::DWAB_COMPRESSION: return 256;
    default: return 1;
  }
}

int decodeExr(const char* path, uint64_t* sum) {
  try {
    Imf::InputFile file(path, Imf::globalThreadCount());
    const Imath::Box2i dw = file.header().dataWindow();
    const int64_t width = int64_t(dw.max.x) - dw.min.x + 1;
    const int64_t rows = linesPerBlock(file.header().compression());
    std::vector<float> pixels(static_cast<size_t>(width * rows * 4));
    const size_t xStride = 4 * sizeof(float), yStride = xStride * size_t(width);
    const char* names[] = {"R", "G", "B", "A"};
    for (int64_t y0 = dw.min.y; y0 <= dw.max.y; y0 += rows) {
      const int64_t y1 = std::min<int64_t>(y0 + rows - 1, dw.max.y);
      // The block's first row lands at the buffer's start.
      char* base = reinterpret_cast<char*>(pixels.data()) - (y0 * int64_t(yStride) + dw.min.x * int64_t(xStride));
      Imf::FrameBuffer frame;
      for (int c = 0; c < 4; ++c)
        frame.insert(names[c],
                     Imf::Slice(Imf::FLOAT, base + c * sizeof(float), xStride, yStride, 1, 1, c == 3 ? 1.0 : 0.0));
      file.setFrameBuffer(frame);
      file.readPixels(static_cast<int>(y0), static_cast<int>(y1));
      *sum = mix(*sum, pixels.data(), static_cast<size_t>(y1 - y0 + 1) * yStride);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_decode_peer FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  uint64_t sum = 0;
  int status;
  if (hasExtension(path, ".png"))
    status = decodePng(argv[1], &sum);
  else if (hasExtension(path, ".tif") || hasExtension(path, ".tiff"))
    status = decodeTiff(argv[1], &sum);
  else if (hasExtension(path, ".exr"))
    status = decodeExr(argv[1], &sum);
  else
    return 2;
  std::printf("%016" PRIx64 "\n", sum);
  return status;
}
