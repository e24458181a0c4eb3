// The PSD header reader, the blend-mode table and the pixel converters.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "images/image_errors.h"
#include "images/psd_compositing.h"
#include "images/psd_header.h"
#include "tests/images/byte_builder.h"
#include "tests/images/image_test_support.h"

namespace {

// Tests the PSD header reader, the blend-mode table and the colour-mode converters. header() lays
// out a 26-byte header and readHeader() runs readPSDHeader on it through a temporary file, so each
// header case is one row of a parameterised table. Each row expects status 0 or 4, and both sizes
// must come back either way. Blend cases find their table entry by four-byte key through mode().
// Converter checks go through rgbOf(), which gives one byte per channel to the converter of a
// colour mode.
struct PsdHeader {
  const char* signature;
  unsigned version, channels;
  uint32_t height, width;
  unsigned depth, mode;
};

// Big-endian fields in order: signature, version, six filler bytes, channels, then height before
// width, depth and mode, so height sits at offsets 14 to 17 and width at 18 to 21.
std::string header(const PsdHeader& h) {
  imgtest::Bytes b;
  b.text(h.signature).be16(h.version).fill(6).be16(h.channels).be32(h.height).be32(h.width);
  return b.be16(h.depth).be16(h.mode).str();
}

// Returns -1 only when the temporary file cannot be opened; otherwise the file is closed before
// the reader's status is returned.
int readHeader(const std::string& bytes, uint32_t* width, uint32_t* height) {
  imgtest::TempFile f("h.psd", bytes);
  FILE* file = std::fopen(f.path(), "rb");
  EXPECT_NE(file, nullptr);
  if (!file) return -1;
  const int status = readPSDHeader(file, width, height);
  std::fclose(file);
  return status;
}

struct HeaderCase {
  PsdHeader header;
  int status;
};

class PsdHeaderTable : public testing::TestWithParam<HeaderCase> {};

// The limits of every field; the size comes back whether the header passes or not.
TEST_P(PsdHeaderTable, AcceptsOrRejects) {
  const HeaderCase& c = GetParam();
  // Both sizes start at 1, so a reader that left them untouched would fail every case except the 1
  // x 1 one.
  uint32_t width = 1, height = 1;
  EXPECT_EQ(readHeader(header(c.header), &width, &height), c.status);
  EXPECT_EQ(width, c.header.width);
  EXPECT_EQ(height, c.header.height);
}

// Accepted rows cover sizes up to 30000, 1 to 56 channels, depths 1, 8, 16 and 32, and modes 0, 3,
// 7 and 9; each rejected row steps one field just outside those, or changes the version or
// signature.
INSTANTIATE_TEST_SUITE_P(
    Fields, PsdHeaderTable,
    testing::Values(HeaderCase{{"8BPS", 1, 3, 30000, 30000, 8, 3}, 0}, HeaderCase{{"8BPS", 1, 1, 1, 1, 1, 0}, 0},
                    HeaderCase{{"8BPS", 1, 56, 2, 2, 32, 9}, 0}, HeaderCase{{"8BPS", 1, 3, 2, 2, 16, 7}, 0},
                    HeaderCase{{"8BPS", 1, 3, 30001, 2, 8, 3}, 4}, HeaderCase{{"8BPS", 1, 3, 2, 30001, 8, 3}, 4},
                    HeaderCase{{"8BPS", 1, 57, 2, 2, 8, 3}, 4}, HeaderCase{{"8BPS", 1, 0, 2, 2, 8, 3}, 4},
                    HeaderCase{{"8BPS", 1, 3, 2, 2, 8, 5}, 4}, HeaderCase{{"8BPS", 1, 3, 2, 2, 8, 6}, 4},
                    HeaderCase{{"8BPS", 1, 3, 2, 2, 8, 10}, 4}, HeaderCase{{"8BPS", 1, 3, 2, 2, 24, 3}, 4},
                    HeaderCase{{"8BPS", 2, 3, 2, 2, 8, 3}, 4}, HeaderCase{{"8BPX", 1, 3, 2, 2, 8, 3}, 4},
                    HeaderCase{{"8BPS", 1, 3, 0, 2, 8, 3}, 4}));

// A file shorter than the header reports zeros for what it does not hold.
TEST(PsdHeaderReader, ShortFileGivesZeros) {
  // Sentinels show that the sizes are overwritten even when the file ends before them.
  uint32_t width = 0xDEADBEEF, height = 0xDEADBEEF;
  EXPECT_EQ(readHeader(std::string("8BPS\x00\x01", 6), &width, &height), 4);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(height, 0u);
  // 20 bytes hold all of height and only the first two bytes of width, so width reads 05 06 and
  // then two zero bytes: 0x05060000.
  const std::string partial = header({"8BPS", 1, 3, 0x01020304, 0x05060708, 8, 3}).substr(0, 20);
  EXPECT_EQ(readHeader(partial, &width, &height), 4);
  EXPECT_EQ(height, 0x01020304u);
  EXPECT_EQ(width, 0x05060000u);
}

TEST(PsdHeaderReader, InformationFunction) {
  imgtest::TempFile good("g.psd", header({"8BPS", 1, 4, 17, 33, 8, 4}));
  ImageFileInfo info;
  // A field that getPSDInfo must leave alone.
  info.dataX = 5;
  ASSERT_EQ(getPSDInfo(good.path(), &info).getCode(), 0);
  EXPECT_EQ(info.width, 33u);
  EXPECT_EQ(info.height, 17u);
  // 4 channels of 8 bits give 32 bits and 4 bytes a pixel.
  EXPECT_EQ(info.bitsPerPixel, 32u);
  EXPECT_EQ(info.channels, 4u);
  EXPECT_EQ(info.bytesPerPixel, 4u);
  EXPECT_EQ(info.dataX, 5u);
  EXPECT_EQ(getPSDInfo(good.path(), nullptr).getCode(), 0);
  imgtest::TempFile bad("b.psd", header({"8BPS", 1, 4, 17, 33, 24, 4}));
  const ErrorChain r = getPSDInfo(bad.path(), &info);
  EXPECT_EQ(r.getCode(), ZUtils::kImgFormatError);
  EXPECT_EQ(std::string(r.head()->message),
            imgtest::namedText(bad.path(), "error in file format: a depth of 24 bits is none of 1, 8, 16 and 32"));
}

// Compares four bytes, so keys are written space-padded as in the table ("mul "); an unknown key
// records a failure and returns the first entry, so the caller still gets a usable reference.
const PsdBlendMode& mode(const char* key) {
  for (const PsdBlendMode& m : psdBlendModeTable)
    if (std::memcmp(m.key, key, 4) == 0) return m;
  ADD_FAILURE() << "no blend mode " << key;
  return psdBlendModeTable[0];
}

TEST(PsdBlendModes, TableOrder) {
  const char* keys[] = {"norm", "dark", "mul ", "idiv", "lbrn", "dkCl", "lite", "scrn", "div ", "lddg", "lgCl", "over",
                        "sLit", "hLit", "vLit", "lLit", "pLit", "hMix", "diff", "smud", "hue ", "sat ", "colr", "lum "};
  // Entry i must carry the i-th key in this order and have a blend function.
  for (int i = 0; i < kPsdBlendModeCount; ++i) {
    EXPECT_EQ(std::string(psdBlendModeTable[i].key, 4), keys[i]) << i;
    EXPECT_NE(psdBlendModeTable[i].blend, nullptr) << i;
  }
}

// The blended colour of opaque layers over opaque backdrops, channel by channel.
struct BlendCase {
  const char* key;
  float backdrop[3], layer[3], want[3];
};

class PsdOpaqueBlend : public testing::TestWithParam<BlendCase> {};

TEST_P(PsdOpaqueBlend, Channels) {
  const BlendCase& c = GetParam();
  // Both alphas are 1, so the result alpha must be exactly 1 and only the colour formula is
  // tested.
  const float a[4] = {c.backdrop[0], c.backdrop[1], c.backdrop[2], 1.0f};
  const float b[4] = {c.layer[0], c.layer[1], c.layer[2], 1.0f};
  float r[4];
  mode(c.key).blend(a, b, r);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], c.want[k], 1e-6) << c.key << " channel " << k;
  EXPECT_EQ(r[3], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PsdOpaqueBlend,
    testing::Values(BlendCase{"norm", {0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.0f}, {0.9f, 0.1f, 0.0f}},
                    // colour burn of b = 0: 1 only where a = 1
                    BlendCase{"idiv", {1.0f, 0.99f, 0.5f}, {0.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.0f}},
                    // vivid light of b = 0 is 0 even where a = 1
                    BlendCase{"vLit", {1.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
                    BlendCase{"smud", {1.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 1.0f}},
                    // equal luminances: the layer colour
                    BlendCase{"dkCl", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
                    BlendCase{"dkCl", {0.1f, 0.1f, 0.1f}, {0.9f, 0.0f, 0.0f}, {0.1f, 0.1f, 0.1f}},
                    BlendCase{"lgCl", {0.1f, 0.1f, 0.1f}, {0.9f, 0.0f, 0.0f}, {0.9f, 0.0f, 0.0f}},
                    BlendCase{"div ", {0.0f, 0.5f, 0.25f}, {0.5f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.5f}},
                    BlendCase{"hMix", {0.25f, 0.75f, 0.0f}, {0.9f, 0.1f, 1.0f}, {1.0f, 0.0f, 0.0f}},
                    BlendCase{"lum ", {1.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}},
                    BlendCase{"hue ", {0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}}));

TEST(PsdBlendModes, Coverage) {
  // Nonzero colour at zero alpha on both sides must still give exact zeros in all four channels,
  // for every mode.
  const float clear[4] = {0.3f, 0.6f, 0.9f, 0.0f};
  float r[4];
  for (const PsdBlendMode& m : psdBlendModeTable) {
    m.blend(clear, clear, r);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r[k], 0.0f) << std::string(m.key, 4) << " " << k;
  }
  // An opaque layer in normal mode covers anything.
  const float backdrop[4] = {0.1f, 0.2f, 0.3f, 0.4f}, layer[4] = {0.7f, 0.8f, 0.9f, 1.0f};
  mode("norm").blend(backdrop, layer, r);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r[k], layer[k]) << k;
  // Half a layer over nothing keeps its colour at its alpha.
  const float half[4] = {0.7f, 0.8f, 0.9f, 0.5f};
  // Over a fully clear backdrop the result colour is the layer's own, not scaled by its 0.5 alpha.
  mode("mul ").blend(clear, half, r);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(r[k], half[k]) << k;
  EXPECT_FLOAT_EQ(r[3], 0.5f);
}

// rgb is pre-filled, so a component that the converter leaves unwritten shows as 1, 2 or 3.
uint8_t rgbOf(int mode, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3, const uint8_t* palette, int k) {
  const uint8_t values[4] = {c0, c1, c2, c3};
  const uint8_t* channels[4] = {&values[0], &values[1], &values[2], &values[3]};
  uint8_t rgb[3] = {1, 2, 3};
  psdColorModeConverters[mode](channels, rgb, palette);
  return rgb[k];
}

TEST(PsdConverters, ByColourMode) {
  // Modes 5 and 6 also count 0 channels in the table below; modes 0 and 7 count channels but have
  // no converter.
  for (int m : {0, 5, 6, 7}) EXPECT_EQ(psdColorModeConverters[m], nullptr) << m;
  const int32_t channels[] = {1, 1, 1, 3, 4, 0, 0, 4, 1, 3};
  for (int m = 0; m < kPsdColorModeCount; ++m) EXPECT_EQ(psdColorModeChannels[m], channels[m]) << m;
  // Lab: black, and white but for green's truncation below 1.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(rgbOf(9, 0, 128, 128, 0, nullptr, k), 0) << k;
  // L at 255 with a and b at 128 gives 255 for red and blue but 254 for green.
  EXPECT_EQ(rgbOf(9, 255, 128, 128, 0, nullptr, 0), 255);
  EXPECT_EQ(rgbOf(9, 255, 128, 128, 0, nullptr, 1), 254);
  EXPECT_EQ(rgbOf(9, 255, 128, 128, 0, nullptr, 2), 255);
  // Mode 4 with every channel at 255 yields white.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(rgbOf(4, 255, 255, 255, 255, nullptr, k), 255) << k;
  EXPECT_EQ(rgbOf(3, 10, 20, 30, 0, nullptr, 1), 20);
  uint8_t palette[768];
  // palette[i] = i / 3 puts different values in the three 256-byte planes, so for index 7 they
  // read 2, 87 and 173.
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i / 3);
  // Red comes from the first plane and blue from offset 512, so the palette is read as planes, not
  // as interleaved triples.
  EXPECT_EQ(rgbOf(2, 7, 0, 0, 0, palette, 0), palette[7]);
  EXPECT_EQ(rgbOf(2, 7, 0, 0, 0, palette, 2), palette[512 + 7]);
  EXPECT_EQ(rgbOf(8, 7, 0, 0, 0, nullptr, 1), 7);
}

// Indexed pixels without their palette read as gray (and stop a debug build).
TEST(PsdConverters, IndexedWithoutPaletteIsGray) {
  // A debug build must die with a message containing "palette"; other builds run the check, where
  // red equals the index 9.
  EXPECT_DEBUG_DEATH(EXPECT_EQ(rgbOf(2, 9, 0, 0, 0, nullptr, 0), 9), "palette");
}

TEST(PsdConverters, HslRoundTrip) {
  float hsl[3], rgb[3];
  // Pure red gives hue 0, saturation 1 and lightness 0.5 exactly.
  rgbToHsl(1.0f, 0.0f, 0.0f, hsl);
  EXPECT_EQ(hsl[0], 0.0f);
  EXPECT_EQ(hsl[1], 1.0f);
  EXPECT_EQ(hsl[2], 0.5f);
  hslToRgb(hsl[0], hsl[1], hsl[2], rgb);
  EXPECT_FLOAT_EQ(rgb[0], 1.0f);
  EXPECT_FLOAT_EQ(rgb[1], 0.0f);
  EXPECT_FLOAT_EQ(rgb[2], 0.0f);
  // With zero saturation the hue is ignored and every component equals the lightness 0.3.
  hslToRgb(0.25f, 0.0f, 0.3f, rgb);
  for (float v : rgb) EXPECT_EQ(v, 0.3f);
}

}  // namespace
