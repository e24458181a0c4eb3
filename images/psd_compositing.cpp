/*
 * Supplies the blend modes and colour-mode converters for PSD compositing. Each psdBlendModeTable
 * entry pairs a function of a backdrop a and a layer b (RGBA floats) with a four-character key.
 * Separable modes blend per channel through blendSeparable, while the colour and HSL modes build
 * one whole blended colour; every mode ends in composite, which mixes by the two alphas.
 * psdColorModeConverters and psdColorModeChannels share one colour mode index and turn one pixel's
 * 8-bit channels, passed as pointers, into 8-bit RGB.
 */
#include "images/psd_compositing.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// The constants below are kept as written (0.3333333, 0.666666, 0.166667),
// not exact thirds and sixths: results are compared to the bit.

float luminance(const float* c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// The shared compositing of a blended colour over the backdrop. Separable
// modes mix backdrop, layer and blend by their coverage; the others enter
// the layer only through the blended colour.
void composite(const float* a, const float* b, const float* blended, bool separable, float* r) {
  const float alphaA = a[3], alphaB = b[3];
  // The union of the coverages: 0.5 over 0.5 gives 0.75.
  const float alpha = alphaA + alphaB - alphaA * alphaB;
  // k is 0 only when both alphas are 0, which keeps 0/0 out; the result colour is then 0.
  const float k = alphaA == 0.0f && alphaB == 0.0f ? 0.0f : 1.0f / alpha;
  for (int c = 0; c < 3; ++c) {
    // Expanded, the separable line is (alphaA(1-alphaB)a + alphaA alphaB blended +
    // alphaB(1-alphaA)b) / alpha, and the other is (alphaA(1-alphaB)a + alphaB blended) / alpha.
    if (separable)
      r[c] = ((a[c] - (a[c] + b[c] - blended[c]) * alphaB) * alphaA + alphaB * b[c]) * k;
    else
      r[c] = ((a[c] - alphaB * a[c]) * alphaA + alphaB * blended[c]) * k;
  }
  r[3] = alpha;
}

template <float (*kBlend)(float, float)>
void blendSeparable(const float* a, const float* b, float* r) {
  // Only the colour channels pass through kBlend; alpha goes to composite untouched.
  const float blended[3] = {kBlend(a[0], b[0]), kBlend(a[1], b[1]), kBlend(a[2], b[2])};
  composite(a, b, blended, true, r);
}

float normal(float, float b) { return b; }
float darken(float a, float b) { return std::min(a, b); }
float multiply(float a, float b) { return a * b; }
float colourBurn(float a, float b) {
  // A layer of 0 burns to 0 unless the backdrop is already 1; a 0.5 backdrop under a 0.5 layer
  // gives 1 - 0.5/0.5 = 0.
  if (b == 0.0f) return a == 1.0f ? 1.0f : 0.0f;
  return std::max(0.0f, 1.0f - (1.0f - a) / b);
}
float linearBurn(float a, float b) { return std::max(0.0f, a + b - 1.0f); }
float lighten(float a, float b) { return std::max(a, b); }
float screen(float a, float b) { return 1.0f - (1.0f - a) * (1.0f - b); }
float colourDodge(float a, float b) {
  // Tested before b == 1, so a 0 backdrop stays 0 even under a layer of 1.
  if (a == 0.0f) return 0.0f;
  if (b == 1.0f) return 1.0f;
  return std::min(1.0f, a / (1.0f - b));
}
float linearDodge(float a, float b) { return std::min(1.0f, a + b); }
float overlay(float a, float b) { return a < 0.5f ? 2.0f * a * b : 1.0f - 2.0f * (1.0f - a) * (1.0f - b); }
float softLight(float a, float b) {
  if (b < 0.5f) return (2.0f * b + (1.0f - 2.0f * b) * a) * a;
  return std::sqrt(a) * (2.0f * b - 1.0f) + 2.0f * a * (1.0f - b);
}
// The overlay formula, branching on the layer b instead of the backdrop.
float hardLight(float a, float b) { return b < 0.5f ? 2.0f * a * b : 1.0f - 2.0f * (1.0f - b) * (1.0f - a); }
// The burn half (s = 2b) and the dodge half (s = 2(b - 0.5)) shared by
// vivid light and hard mix.
float burnHalf(float a, float s) { return s == 0.0f ? 0.0f : std::max(0.0f, 1.0f - (1.0f - a) / s); }
// s of 0 and 1 are caught before the divisions by s and 1 - s.
float dodgeHalf(float a, float s) { return s == 1.0f ? 1.0f : std::min(1.0f, a / (1.0f - s)); }
float vividLight(float a, float b) {
  if (b < 0.5f) return burnHalf(a, 2.0f * b);
  if (a == 0.0f) return 0.0f;
  return dodgeHalf(a, 2.0f * (b - 0.5f));
}
float linearLight(float a, float b) {
  // A layer of 0.25 over 0.8 gives 0.8 - 1 + 0.5 = 0.3.
  return b < 0.5f ? std::max(0.0f, a - 1.0f + 2.0f * b) : std::min(1.0f, 2.0f * (b - 0.5f) + a);
}
float pinLight(float a, float b) { return b < 0.5f ? std::min(2.0f * b, a) : std::max(a, 2.0f * (b - 0.5f)); }
// Branches on the backdrop, where vivid light branches on the layer.
float hardMix(float a, float b) {
  float v;
  if (a < 0.5f)
    v = a == 0.0f ? 0.0f : burnHalf(a, 2.0f * b);
  else
    v = dodgeHalf(a, 2.0f * (b - 0.5f));
  // The burn or dodge result is thresholded, so each channel comes out 0 or 1.
  return v < 0.5f ? 0.0f : 1.0f;
}
float difference(float a, float b) { return std::fabs(a - b); }
float exclusion(float a, float b) {
  // Computed in double, floored at 0, then narrowed to float.
  return static_cast<float>(std::max(0.0, double(a) + double(b) - 2.0 * double(a) * double(b)));
}

void darkerColour(const float* a, const float* b, float* r) {
  // The whole colour of lower luminance becomes the blended one; equal luminance picks the layer
  // b, as in lighterColour.
  composite(a, b, luminance(b) > luminance(a) ? a : b, true, r);
}
void lighterColour(const float* a, const float* b, float* r) {
  composite(a, b, luminance(a) > luminance(b) ? a : b, true, r);
}

// Hue, saturation and lightness each from the backdrop (false) or the layer
// (true), back to RGB as the blended colour.
template <bool kHueOfLayer, bool kSaturationOfLayer, bool kLightnessOfLayer>
void blendHsl(const float* a, const float* b, float* r) {
  float hslA[3], hslB[3], blended[3];
  rgbToHsl(a[0], a[1], a[2], hslA);
  rgbToHsl(b[0], b[1], b[2], hslB);
  hslToRgb(kHueOfLayer ? hslB[0] : hslA[0], kSaturationOfLayer ? hslB[1] : hslA[1],
           kLightnessOfLayer ? hslB[2] : hslA[2], blended);
  composite(a, b, blended, false, r);
}

// Truncates rather than rounds: 0.999 becomes 254. Both converters that use it clamp to [0, 1]
// first, so the result stays within 0 to 255.
inline uint8_t toByte(float v) { return static_cast<uint8_t>(static_cast<int>(v * 255.0f)); }

void grayToRgb(const uint8_t* const* c, uint8_t* rgb, const uint8_t*) { rgb[0] = rgb[1] = rgb[2] = *c[0]; }

void paletteToRgb(const uint8_t* const* c, uint8_t* rgb, const uint8_t* palette) {
  // The palette is planar: 256 reds, then 256 greens, then 256 blues, each indexed by the pixel's
  // one byte.
  rgb[0] = palette[*c[0]];
  rgb[1] = palette[256 + *c[0]];
  rgb[2] = palette[512 + *c[0]];
}

void indexedToRgb(const uint8_t* const* c, uint8_t* rgb, const uint8_t* palette) {
  // Indexed data means nothing without its palette; read as gray rather
  // than through a null pointer.
  assert(palette && "indexed pixels need the palette");
  if (palette)
    paletteToRgb(c, rgb, palette);
  else
    grayToRgb(c, rgb, palette);
}

void rgbToRgb(const uint8_t* const* c, uint8_t* rgb, const uint8_t*) {
  rgb[0] = *c[0];
  rgb[1] = *c[1];
  rgb[2] = *c[2];
}

void cmykPixelToRgb(const uint8_t* const* c, uint8_t* rgb, const uint8_t*) {
  float out[3];
  cmykToRgb(*c[0] / 255.0f, *c[1] / 255.0f, *c[2] / 255.0f, *c[3] / 255.0f, out);
  for (int k = 0; k < 3; ++k) rgb[k] = toByte(out[k]);
}

void duotoneToRgb(const uint8_t* const* c, uint8_t* rgb, const uint8_t* palette) {
  // Without a palette, duotone falls back to gray with no assertion, unlike indexedToRgb.
  if (palette)
    paletteToRgb(c, rgb, palette);
  else
    grayToRgb(c, rgb, palette);
}

void labPixelToRgb(const uint8_t* const* c, uint8_t* rgb, const uint8_t*) {
  float out[3];
  // L is scaled from 0-255 to 0-100, and a and b are centred on 128, so bytes 255, 128, 128 give L
  // 100, a 0, b 0.
  labToRgb(*c[0] * 100.0f / 255.0f, static_cast<float>(*c[1] - 128), static_cast<float>(*c[2] - 128), out);
  for (int k = 0; k < 3; ++k) rgb[k] = toByte(out[k]);
}

inline float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

float labInverse(float t) {
  const float t3 = t * t * t;
  return t3 > 0.008856f ? t3 : (t - 0.137931f) / 7.787f;
}

// The sRGB encoding curve: linear below 0.0031308, otherwise an offset power.
float srgbEncode(float v) { return v > 0.0031308f ? 1.055f * std::pow(v, 0.416667f) - 0.055f : 12.92f * v; }

float hueChannel(float t1, float t2, float x) {
  // Wraps x once into [0, 1]; for h in [0, 1], hslToRgb's shifts of a third need no more.
  if (x < 0.0f)
    x += 1.0f;
  else if (x > 1.0f)
    x -= 1.0f;
  if (x < 0.166667f) return t1 + (t2 - t1) * 6.0f * x;
  if (x < 0.5f) return t2;
  if (x < 0.666666f) return static_cast<float>(t1 + (double(t2) - t1) * (0.666666 - x) * 6.0);
  return t1;
}

}  // namespace

const PsdBlendMode psdBlendModeTable[kPsdBlendModeCount] = {
    {blendSeparable<normal>, {'n', 'o', 'r', 'm'}},
    {blendSeparable<darken>, {'d', 'a', 'r', 'k'}},
    {blendSeparable<multiply>, {'m', 'u', 'l', ' '}},
    {blendSeparable<colourBurn>, {'i', 'd', 'i', 'v'}},
    {blendSeparable<linearBurn>, {'l', 'b', 'r', 'n'}},
    {darkerColour, {'d', 'k', 'C', 'l'}},
    {blendSeparable<lighten>, {'l', 'i', 't', 'e'}},
    {blendSeparable<screen>, {'s', 'c', 'r', 'n'}},
    {blendSeparable<colourDodge>, {'d', 'i', 'v', ' '}},
    {blendSeparable<linearDodge>, {'l', 'd', 'd', 'g'}},
    {lighterColour, {'l', 'g', 'C', 'l'}},
    {blendSeparable<overlay>, {'o', 'v', 'e', 'r'}},
    {blendSeparable<softLight>, {'s', 'L', 'i', 't'}},
    {blendSeparable<hardLight>, {'h', 'L', 'i', 't'}},
    {blendSeparable<vividLight>, {'v', 'L', 'i', 't'}},
    {blendSeparable<linearLight>, {'l', 'L', 'i', 't'}},
    {blendSeparable<pinLight>, {'p', 'L', 'i', 't'}},
    {blendSeparable<hardMix>, {'h', 'M', 'i', 'x'}},
    {blendSeparable<difference>, {'d', 'i', 'f', 'f'}},
    {blendSeparable<exclusion>, {'s', 'm', 'u', 'd'}},
    {blendHsl<true, false, false>, {'h', 'u', 'e', ' '}},
    {blendHsl<false, true, false>, {'s', 'a', 't', ' '}},
    {blendHsl<true, true, false>, {'c', 'o', 'l', 'r'}},
    {blendHsl<false, false, true>, {'l', 'u', 'm', ' '}},
};

// Null entries have no converter, so an entry must be tested before it is called.
const PsdPixelConverter psdColorModeConverters[kPsdColorModeCount] = {
    nullptr, grayToRgb, indexedToRgb, rgbToRgb, cmykPixelToRgb, nullptr, nullptr, nullptr, duotoneToRgb, labPixelToRgb,
};

const int32_t psdColorModeChannels[kPsdColorModeCount] = {1, 1, 1, 3, 4, 0, 0, 4, 1, 3};

void cmykToRgb(float c, float m, float y, float k, float* rgb) {
  // Each channel is multiplied by k and clamped: with k 1 the three values pass unchanged, and any
  // 0 gives 0.
  rgb[0] = clamp01(c * k);
  rgb[1] = clamp01(m * k);
  rgb[2] = clamp01(y * k);
}

void labToRgb(float l, float a, float b, float* rgb) {
  // Lab to XYZ with white-point factors on X and Z, then linear RGB by the matrix, then encoding
  // and clamping. L 100, a 0, b 0 gives fx = fy = fz = 1, so about 1 in each channel: white.
  const float fy = (l + 16.0f) / 116.0f;
  const float fx = a / 500.0f + fy;
  const float fz = fy - b / 200.0f;
  const float x = labInverse(fx) * 0.95047f;
  const float yy = labInverse(fy);
  const float z = labInverse(fz) * 1.08883f;
  const float linear[3] = {3.24079f * x - 1.53715f * yy - 0.498535f * z,
                           -0.969256f * x + 1.875992f * yy + 0.041556f * z,
                           0.055648f * x - 0.204043f * yy + 1.057311f * z};
  for (int k = 0; k < 3; ++k) rgb[k] = clamp01(srgbEncode(linear[k]));
}

void rgbToHsl(float r, float g, float b, float* hsl) {
  const float mn = std::min(r, std::min(g, b)), mx = std::max(r, std::max(g, b));
  const float d = mx - mn;
  // Pure red (1, 0, 0) gives d 1, l 0.5 and s 1/(2 - 1) = 1; then dB - dG = 0, so hue 0. Pure
  // green gives hue 0.3333333.
  const float l = 0.5f * (mx + mn);
  float h = 0.0f, s = 0.0f;
  if (d != 0.0f) {
    s = l < 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    const float dR = ((mx - r) / 6.0f + d / 2.0f) / d;
    const float dG = ((mx - g) / 6.0f + d / 2.0f) / d;
    const float dB = ((mx - b) / 6.0f + d / 2.0f) / d;
    if (r == mx)
      h = dB - dG;
    else if (g == mx)
      h = 0.3333333f + dR - dB;
    else
      h = 0.666666f - dR + dG;
    if (h < 0.0f) h += 1.0f;
    if (h > 1.0f) h -= 1.0f;
  }
  hsl[0] = h;
  hsl[1] = s;
  hsl[2] = l;
}

void hslToRgb(float h, float s, float l, float* rgb) {
  if (s == 0.0f) {
    rgb[0] = rgb[1] = rgb[2] = l;
    return;
  }
  // Pure red back: h 0, s 1, l 0.5 give t2 1 and t1 0. Red reads x 0.333333 (t2 = 1) and green x 0
  // (t1 = 0). Blue's x of -0.333333 wraps to 0.666667, past 0.666666, so it takes t1 = 0.
  const float t2 = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float t1 = 2.0f * l - t2;
  rgb[0] = hueChannel(t1, t2, h + 0.333333f);
  rgb[1] = hueChannel(t1, t2, h);
  rgb[2] = hueChannel(t1, t2, h - 0.333333f);
}
