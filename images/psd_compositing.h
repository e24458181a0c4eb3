#pragma once
// The compositing toolkit beside the PSD header reader: the layer blend
// modes keyed by their four-character codes, the converters from a pixel of
// each colour mode to 8-bit RGB, and the colour-space functions they use.
// Nothing in the library reads PSD pixel data: a caller picks a blend row by
// a layer record's key and a converter by the header's colour mode.

#include <cstdint>

// (backdrop, layer, result), RGBA floats in 0 to 1; the layer lies on top.
// The result's alpha is the union of the two alphas.
using PsdBlendFunction = void (*)(const float* backdrop, const float* layer, float* result);

struct PsdBlendMode {
  PsdBlendFunction blend;
  char key[4];  // as stored in a layer record; short codes end in a blank
};

constexpr int kPsdBlendModeCount = 24;
extern const PsdBlendMode psdBlendModeTable[kPsdBlendModeCount];

// One pixel to R, G, B: channels[k] points at the pixel's 8-bit value in
// channel k. palette (768 bytes: 256 reds, greens, blues) is read by indexed
// and duotone data; indexed data without one is read as grayscale.
using PsdPixelConverter = void (*)(const uint8_t* const* channels, uint8_t* rgb, const uint8_t* palette);

constexpr int kPsdColorModeCount = 10;
// By colour mode 0 to 9; null for bitmap (0), multichannel (7) and the
// undefined modes 5 and 6.
extern const PsdPixelConverter psdColorModeConverters[kPsdColorModeCount];
// The channels each colour mode's converter reads.
extern const int32_t psdColorModeChannels[kPsdColorModeCount];

// Stored CMYK (1 means no ink) to RGB in 0 to 1.
void cmykToRgb(float c, float m, float y, float k, float* rgb);
// CIE L*a*b* (D65) to sRGB-encoded RGB in 0 to 1.
void labToRgb(float l, float a, float b, float* rgb);
void rgbToHsl(float r, float g, float b, float* hsl);
void hslToRgb(float h, float s, float l, float* rgb);
