/*
 * Maps file extensions to image readers. Each row holds its extensions separated by '|', its load
 * and information functions, an optional SHA-1 tag reader, and a format id. findImageFormatRow
 * takes a path's last extension and returns the first row that lists it, so row order decides
 * which row wins.
 */
#include "images/image_format_table.h"

#include <cctype>
#include <cstring>
#include <string>

#include "images/bmp_reader.h"
#include "images/dds_reader.h"
#include "images/exr_reader.h"
#include "images/hdr_reader.h"
#include "images/jpeg_reader.h"
#include "images/pic_reader.h"
#include "images/png_reader.h"
#include "images/psd_header.h"
#include "images/sgi_reader.h"
#include "images/tga_reader.h"
#include "images/tiff_reader.h"

// The format ids are not the row numbers: 0 to 10 are BMP, OpenEXR,
// Radiance, JPEG, PIC, PNG, SGI, Targa, TIFF, PSD, DDS.
const ImageFormatRow imageFormatTable[kImageFormatCount] = {
    {".PNG", loadPNG, getPNGInfo, nullptr, 5},
    {".TGA", loadTGA, getTGAInfo, nullptr, 7},
    {".JPG|.JPEG|.JPE", loadJPEG, getJPEGInfo, nullptr, 3},
    {".BMP", loadBMP, getBMPInfo, nullptr, 0},
    {".EXR", loadEXR, getEXRInfo, readExrSha1Tag, 1},
    {".HDR", loadHDR, getHDRInfo, nullptr, 2},
    {".SGI|.RGB|.RGBA", loadSGI, getSGIInfo, nullptr, 6},
    {".PIC", loadPIC, getPICInfo, nullptr, 4},
    {".TIF|.TIFF", loadTIFF, getTIFFInfo, readTiffSha1Tag, 8},
    {".PSD", nullptr, getPSDInfo, nullptr, 9},
    {".DDS", loadDDS, getDDSInfo, nullptr, 10},
};

// The descriptions form a list of their own. Their order follows neither the table's rows nor the
// format ids.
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
  // A dot followed by a path separator belongs to a folder name: "dir.v2/file" has no extension
  // and gives null.
  if (!dot || std::strpbrk(dot, "/\\")) return nullptr;
  std::string ext;
  // The dot is kept and the rest uppercased, so ".jpe" becomes ".JPE". "file." gives "." and
  // matches no row.
  for (const char* p = dot; *p; ++p) ext += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  for (const ImageFormatRow& row : imageFormatTable) {
    const char* s = row.extensions;
    // Walks the row's alternatives between bars. Comparing lengths first stops ".JP" from matching
    // the start of ".JPG"; ".JPE" matches the third alternative of the JPEG row.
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
