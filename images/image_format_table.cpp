#include "images/image_format_table.h"

#include <cctype>
#include <cstring>
#include <string>

#include "images/exr_reader.h"
#include "images/jpeg_reader.h"
#include "images/png_reader.h"
#include "images/tiff_reader.h"

// The rows of Targa, BMP, Radiance, SGI, PIC, PSD and DDS keep their place
// and id; their readers join them with the second part of the image library.
const ImageFormatRow imageFormatTable[kImageFormatCount] = {
    {".PNG", loadPNG, getPNGInfo, nullptr, 5},
    {".TGA", nullptr, nullptr, nullptr, 7},
    {".JPG|.JPEG|.JPE", loadJPEG, getJPEGInfo, nullptr, 3},
    {".BMP", nullptr, nullptr, nullptr, 0},
    {".EXR", loadEXR, getEXRInfo, readExrSha1Tag, 1},
    {".HDR", nullptr, nullptr, nullptr, 2},
    {".SGI|.RGB|.RGBA", nullptr, nullptr, nullptr, 6},
    {".PIC", nullptr, nullptr, nullptr, 4},
    {".TIF|.TIFF", loadTIFF, getTIFFInfo, readTiffSha1Tag, 8},
    {".PSD", nullptr, nullptr, nullptr, 9},
    {".DDS", nullptr, nullptr, nullptr, 10},
};

const ImageFormatDescription imageFormatDescriptions[kImageFormatCount] = {
    {"png", "Portable Network Graphics (*.png)"},
    {"bmp", "Windows bitmap (*.bmp)"},
    {"tga", "Targa image file (*.tga)"},
    {"hdr", "Radiance High-Dynamic Range image (*.hdr)"},
    {"sgi;rgb;rgba", "Silicon Graphics (*.sgi *.rgb *.rgba)"},
    {"jpg;jpeg", "JPEG image file (*.jpg *.jpeg)"},
    {"exr", "OpenEXR image file (*.exr)"},
    {"pic", "Softimage PICT file (*.pic)"},
    {"tif;tiff", "Tagged image file format (*.tif *.tiff)"},
    {"psd", "Photoshop (*.psd)"},
    {"znimg", "Zarn image file (*.znimg)"},
};

const ImageFormatRow* findImageFormatRow(const char* path) {
  if (!path) return nullptr;
  const char* dot = std::strrchr(path, '.');
  if (!dot || std::strpbrk(dot, "/\\")) return nullptr;
  std::string ext;
  for (const char* p = dot; *p; ++p) ext += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  for (const ImageFormatRow& row : imageFormatTable) {
    const char* s = row.extensions;
    while (*s) {
      const char* bar = std::strchr(s, '|');
      const size_t n = bar ? static_cast<size_t>(bar - s) : std::strlen(s);
      if (n == ext.size() && ext.compare(0, n, s, n) == 0) return &row;
      if (!bar) break;
      s = bar + 1;
    }
  }
  return nullptr;
}
