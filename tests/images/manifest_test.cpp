// Every fixture of the shared manifest through the format table's reader: a
// good file loads with its probes, a damaged or unsupported one fails with
// its code and text (or, where the manifest says no_crash, returns), the
// information and digest functions agree with the manifest, and no call
// leaves a file descriptor open. PSD files, which have no loader, go through
// the information function alone.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "images/image_errors.h"
#include "images/image_format_table.h"
#include "images/jpeg_reader.h"
#include "tests/images/image_test_support.h"

namespace {

using ztest::Json;

const char* const kFormats[] = {"PNG", "JPEG", "TIFF", "EXR", "HDR", "SGI", "PIC", "BMP", "TGA", "DDS", "PSD"};

// What our readers return where they do not load: code and text of the load
// and of the information function. A text ending in '*' is a prefix (the
// open failure carries errno and the system's error); any other may be
// followed by ": " and the reason.
struct Outcome {
  int load;
  const char* loadText;
  int info;
  const char* infoText;
};

const std::map<std::string, Outcome>& expectedFailures() {
  static const std::map<std::string, Outcome> table = {
      {"png_graya8.png", {5, "format is not supported", 5, "format is not supported"}},
      {"png_bad_signature.png", {3, "error in file format", 3, "error in file format"}},
      {"png_truncated.png", {3, "error in file format", 0, ""}},
      {"png_huge_dimensions.png", {3, "error in file format", 3, "error in file format"}},
      {"png_zero_width.png", {3, "error in file format", 3, "error in file format"}},
      {"png_bad_ihdr_crc.png", {3, "error in file format", 3, "error in file format"}},
      {"png_pal4.png", {0, "", 5, "format is not supported"}},
      {"png_pal8.png", {0, "", 5, "format is not supported"}},
      {"png_pal_trns.png", {0, "", 5, "format is not supported"}},
      {"jpeg_bad_magic.jpg", {3, "JPEG file \"*", 3, "JPEG file \"*"}},
      {"jpeg_truncated_header.jpg", {3, "JPEG file \"*", 3, "JPEG file \"*"}},
      // The test's bitmap refuses 65500 x 65500 pixels, which the record names.
      {"jpeg_huge_sof.jpg", {4, "JPEG file \"*", 0, ""}},
      // The information function reads only the tags, which are sound.
      {"tiff_float16_rgb.tif", {5, "TIFF file \"*", 0, ""}},
      {"tiff_bad_magic.tif", {1, "Failed to open file: *", 1, "Failed to open file: *"}},
      {"tiff_truncated.tif", {2, "TIFF file \"*", 0, ""}},
      // TIFF files whose first directory libtiff refuses: damaged, with the
      // library's reason after the prefix.
      {"tiff_huge_dimensions.tif", {3, "TIFF file \"*", 3, "TIFF file \"*"}},
      {"tiff_missing_width.tif", {3, "TIFF file \"*", 3, "TIFF file \"*"}},
      {"exr_bad_magic.exr", {2, "error reading file", 2, "*"}},
      {"exr_truncated.exr", {2, "error reading file", 0, ""}},
      {"exr_huge_datawindow.exr", {2, "error reading file", 2, "*"}},
      {"hdr_no_blank_line.hdr", {3, "error in file format", 2, "error reading file"}},
      {"hdr_no_resolution.hdr", {3, "error in file format", 2, "error reading file"}},
      {"hdr_wrong_scanline_width.hdr", {2, "error reading file", 0, ""}},
      {"hdr_bad_run.hdr", {2, "error reading file", 0, ""}},
      {"hdr_truncated.hdr", {2, "error reading file", 0, ""}},
      // Decided for this reader: a width the row buffer cannot count is no
      // size at all, in the load and the information function alike.
      {"hdr_huge_dimensions.hdr", {3, "error in file format", 2, "error reading file"}},
      // A Radiance picture named .pic goes to the Softimage reader.
      {"hdr_radiance_named.pic", {3, "error in file format", 3, "error in file format"}},
      {"sgi_bad_magic.sgi", {3, "error in file format", 3, "error in file format"}},
      {"sgi_empty.sgi", {3, "error in file format", 3, "error in file format"}},
      {"pic_bad_magic.pic", {3, "error in file format", 3, "error in file format"}},
      {"pic_bad_id.pic", {3, "error in file format", 3, "error in file format"}},
      {"pic_16bit_packet.pic", {5, "format is not supported", 5, "format is not supported"}},
      {"pic_unknown_channel_bit.pic", {5, "format is not supported", 5, "format is not supported"}},
      {"pic_high_type_bits.pic", {5, "format is not supported", 5, "format is not supported"}},
      {"pic_unknown_type.pic", {5, "format is not supported", 0, ""}},
      {"pic_truncated.pic", {2, "error reading file", 0, ""}},
      {"pic_run_past_row.pic", {2, "error reading file", 0, ""}},
      {"pic_raw_past_row.pic", {2, "error reading file", 0, ""}},
      // The test's bitmap refuses 65535 x 65535 pixels.
      {"pic_huge_dimensions.pic", {4, "cannot allocate memory", 0, ""}},
      // The information function takes 24 and 32 bits only; the loader reads palettes too.
      {"bmp_pal8.bmp", {0, "", 5, "format is not supported"}},
      {"bmp_gray8.bmp", {0, "", 5, "format is not supported"}},
      {"bmp_pal4.bmp", {0, "", 5, "format is not supported"}},
      {"bmp_pal4_9x5.bmp", {0, "", 5, "format is not supported"}},
      {"bmp_1bit.bmp", {0, "", 5, "format is not supported"}},
      {"bmp_pal8_colorsused.bmp", {0, "", 5, "format is not supported"}},
      {"bmp_rle8.bmp", {5, "format is not supported", 5, "format is not supported"}},
      {"bmp_v5_bitfields32.bmp", {5, "format is not supported", 5, "format is not supported"}},
      {"bmp_bad_magic.bmp", {3, "error in file format", 3, "error in file format"}},
      {"bmp_truncated_header.bmp", {2, "error reading file", 2, "error reading file"}},
      {"bmp_truncated_rows.bmp", {2, "error reading file", 0, ""}},
      {"bmp_huge_dimensions.bmp", {4, "cannot allocate memory", 0, ""}},
      {"tga_type32.tga", {3, "error in file format", 0, ""}},
      {"tga_truncated_header.tga", {3, "error in file format", 3, "error in file format"}},
      {"tga_truncated_data.tga", {2, "error reading file", 0, ""}},
      {"tga_negative_size.tga", {4, "cannot allocate memory", 0, ""}},
      {"tga_huge_dimensions.tga", {4, "cannot allocate memory", 0, ""}},
      {"dds_ati2_bc5.dds", {5, "format is not supported", 0, ""}},
      {"dds_dx10_rgba8.dds", {5, "format is not supported", 0, ""}},
      {"dds_bad_magic.dds", {3, "error in file format", 3, "error in file format"}},
      {"dds_bad_header_size.dds", {3, "error in file format", 3, "error in file format"}},
      {"dds_bad_pixelformat_size.dds", {3, "error in file format", 3, "error in file format"}},
      {"dds_truncated.dds", {3, "error in file format", 0, ""}},
      {"dds_header_only_100_bytes.dds", {3, "error in file format", 3, "error in file format"}},
      // The bitmap's refusal reaches the caller as an internal error.
      {"dds_huge_dimensions.dds", {6, "internal error", 0, ""}},
      // PSD rows have no load: only the information function's code counts.
      {"psd_width30001.psd", {0, "", 3, "error in file format"}},
      {"psd_height30001.psd", {0, "", 3, "error in file format"}},
      {"psd_width0.psd", {0, "", 3, "error in file format"}},
      {"psd_huge_dimensions.psd", {0, "", 3, "error in file format"}},
      {"psd_channels57.psd", {0, "", 3, "error in file format"}},
      {"psd_channels0.psd", {0, "", 3, "error in file format"}},
      {"psd_mode5.psd", {0, "", 3, "error in file format"}},
      {"psd_mode6.psd", {0, "", 3, "error in file format"}},
      {"psd_depth24.psd", {0, "", 3, "error in file format"}},
      {"psd_bad_signature.psd", {0, "", 3, "error in file format"}},
      {"psd_version2_psb.psd", {0, "", 3, "error in file format"}},
      {"psd_truncated_header.psd", {0, "", 3, "error in file format"}},
  };
  return table;
}

bool isOurFormat(const Json& e) {
  for (const char* f : kFormats)
    if (e["format"].str() == f) return true;
  return false;
}

std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  const Json& m = imgtest::manifest();
  for (const Json& e : m["files"].items())
    if (isOurFormat(e)) names.push_back(e["file"].str());
  if (names.empty()) names.push_back("absent");
  return names;
}

const Json& entryOf(const std::string& name) {
  for (const Json& e : imgtest::manifest()["files"].items())
    if (e["file"].str() == name) return e;
  static const Json none;
  return none;
}

void expectText(const ErrorChain& result, const char* text, const char* what) {
  const ErrorRecord* r = result.head();
  if (!r) {
    EXPECT_STREQ(text, "") << what;
    return;
  }
  const size_t n = std::strlen(text);
  if (n && text[n - 1] == '*') {
    EXPECT_EQ(std::string(r->message).substr(0, n - 1), std::string(text, n - 1)) << what << ": " << r->message;
  } else if (n && std::strlen(r->message) > n) {
    // The code's text, then the reason.
    EXPECT_EQ(std::string(r->message).substr(0, n + 2), std::string(text) + ": ") << what << ": " << r->message;
  } else {
    EXPECT_STREQ(r->message, text) << what;
  }
}

// The largest integer of the probe scale ("0-255", "0-65535", "(0-15)"), or 0 for floats.
double probeScale(const Json& e) {
  const std::string pv = e["probe_values"].kind() == Json::kString ? e["probe_values"].str() : "";
  for (size_t at = pv.find("0-"); at != std::string::npos; at = pv.find("0-", at + 1)) {
    if ((at == 0 || !std::isdigit(static_cast<unsigned char>(pv[at - 1]))) && at + 2 < pv.size() &&
        std::isdigit(static_cast<unsigned char>(pv[at + 2])))
      return std::stod(pv.substr(at + 2));
  }
  if (e["format"].str() == "PNG" || e["format"].str() == "JPEG") return 255;
  return 0;
}

void expectNear(float got, double want, double relative, const std::string& where) {
  const double tolerance = relative * std::max(1.0, std::fabs(want));
  EXPECT_NEAR(got, want, tolerance) << where;
}

// The four values a probe expects, as floats (scaled) or 0-255 integers.
std::vector<double> expectedRgba(const Json& e, const Json& probe, double scale) {
  const std::string name = e["file"].str();
  std::vector<double> v(4);
  // Decided for this reader: slices are bound to the channel names the file
  // spells in lower case, so the stored values arrive.
  if (name == "exr_rgb_lowercase_half.exr") {
    const Json& c = probe["channels"];
    return {c["r"].num(), c["g"].num(), c["b"].num(), 1.0};
  }
  // LogL and LogLuv: the samples are the library's decoded XYZ floats; the
  // reader turns them into RGB with single-precision coefficients, in float.
  if (name.find("logl") != std::string::npos) {
    const Json& xyz = probe["samples"];
    const float x = static_cast<float>(xyz[0].num());
    const float y = xyz.items().size() == 3 ? static_cast<float>(xyz[1].num()) : x;
    const float z = xyz.items().size() == 3 ? static_cast<float>(xyz[2].num()) : x;
    return {2.56561947f * x - 1.16698909f * y - 0.398510873f * z,
            -1.02209473f * x + 1.97826064f * y + 0.0438209809f * z,
            0.0746979937f * x - 0.251850605f * y + 1.17679954f * z, 1.0};
  }
  if (probe.has("unsigned_pattern")) {
    const double g = probe["unsigned_pattern"].num() / 65535.0;
    return {g, g, g, 1.0};
  }
  const Json& rgba = probe["rgba"];
  for (int k = 0; k < 4; ++k) {
    if (rgba[k].isNull()) {
      v[k] = scale ? scale : 1.0;  // no alpha in the file
    } else {
      v[k] = rgba[k].num();
    }
    if (scale && e["format"].str() != "PNG" && e["format"].str() != "JPEG") v[k] /= scale;
  }
  if (e["format"].str() == "PNG" && e["bits_per_channel"].num() == 16)
    for (double& x : v) x /= 65535.0;
  return v;
}

// A probe number of the manifest: a number, or "inf", "-inf" or "nan".
double probeNumber(const Json& v) {
  if (v.kind() != Json::kString) return v.num();
  if (v.str() == "inf") return HUGE_VAL;
  if (v.str() == "-inf") return -HUGE_VAL;
  return std::nan("");
}

bool deliversPacked(const Json& e) {
  const std::string f = e["format"].str();
  if (f == "PNG") return e["bits_per_channel"].num() != 16;
  return f == "JPEG" || f == "TGA" || f == "BMP" || f == "SGI" || f == "PIC";
}

// The packed value our loader writes at a probe: the manifest's loader_argb
// where our reader departs from the picture, else the picture's RGBA.
uint32_t expectedPacked(const Json& e, const Json& probe, double scale) {
  if (probe.has("loader_argb")) return static_cast<uint32_t>(std::stoul(probe["loader_argb"].str(), nullptr, 16));
  uint32_t c[4];
  if (e["format"].str() == "SGI") {
    // Two channels make no pixel; two-byte samples keep their high byte.
    if (e["channels"].num() == 2) return 0;
    const int shift = e["bits_per_channel"].num() == 16 ? 8 : 0;
    for (int k = 0; k < 4; ++k) c[k] = static_cast<uint32_t>(probe["rgba"][k].num()) >> shift;
  } else {
    const std::vector<double> want = expectedRgba(e, probe, scale);
    for (int k = 0; k < 4; ++k) c[k] = static_cast<uint32_t>(want[k]);
  }
  return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

// The floats our loader writes at a probe.
std::vector<double> expectedFloats(const Json& e, const Json& probe, double scale) {
  if (e["format"].str() == "DDS") {
    const Json& v = probe.has("loader_float_rgba") ? probe["loader_float_rgba"] : probe["float_rgba"];
    return {probeNumber(v[0]), probeNumber(v[1]), probeNumber(v[2]), probeNumber(v[3])};
  }
  if (e["format"].str() == "HDR") {
    const Json& v = probe["rgba"];
    return {v[0].num(), v[1].num(), v[2].num(), v[3].num()};
  }
  return expectedRgba(e, probe, scale);
}

void checkProbes(const Json& e, const imgtest::RecordingReceiver& rec) {
  const std::string name = e["file"].str();
  const double scale = probeScale(e);
  const bool packed = deliversPacked(e);
  std::vector<const Json*> probes;
  bool stored = false;
  for (const Json& p : e["probes"].items()) probes.push_back(&p);
  if (probes.empty()) {
    // Stored-order probes: orientation 6 is mirrored like 2, not transposed.
    for (const Json& p : e["stored_probes"].items()) probes.push_back(&p);
    stored = true;
  }
  for (const Json* p : probes) {
    int x = static_cast<int>((*p)["x"].num());
    const int y = static_cast<int>((*p)["y"].num());
    if (stored) {
      ASSERT_NE(e["details"]["orientation"].kind(), Json::kNull) << name;
      ASSERT_EQ(e["details"]["orientation"].num(), 6) << name;
      x = rec.width - 1 - x;
    }
    const std::string where = name + " at " + std::to_string(x) + "," + std::to_string(y);
    ASSERT_TRUE(x >= 0 && y >= 0 && x < rec.width && y < rec.height) << where;
    ASSERT_TRUE(rec.written(x, y)) << where;
    if (packed) {
      ASSERT_TRUE(rec.isPacked(x, y)) << where;
      EXPECT_EQ(rec.argbAt(x, y), expectedPacked(e, *p, scale)) << where;
    } else {
      ASSERT_FALSE(rec.isPacked(x, y)) << where;
      const std::vector<double> want = expectedFloats(e, *p, scale);
      for (int k = 0; k < 4; ++k) {
        const std::string component = where + " component " + std::to_string(k);
        if (std::isinf(want[k]))
          EXPECT_EQ(rec.rgbaAt(x, y)[k], want[k]) << component;
        else
          expectNear(rec.rgbaAt(x, y)[k], want[k], 1e-6, component);
      }
    }
  }
}

// The size the information functions report: SGI and BMP keep the low 16
// bits of the stored numbers as signed (BMP's height with its sign, which
// says the row order); the others the picture's size.
std::pair<uint32_t, uint32_t> reportedSize(const Json& e) {
  const std::string f = e["format"].str();
  const int64_t w = static_cast<int64_t>(e["width"].num()), h = static_cast<int64_t>(e["height"].num());
  if (f == "SGI") return {uint32_t(int32_t(int16_t(w & 0xFFFF))), uint32_t(int32_t(int16_t(h & 0xFFFF)))};
  if (f == "BMP") {
    const int64_t stored =
        e["details"].has("height_field") ? static_cast<int64_t>(e["details"]["height_field"].num()) : h;
    return {uint32_t(int32_t(int16_t(w & 0xFFFF))), uint32_t(int32_t(int16_t(stored & 0xFFFF)))};
  }
  return {uint32_t(w), uint32_t(h)};
}

class ManifestFile : public testing::TestWithParam<std::string> {};

TEST_P(ManifestFile, ReadsAsTheManifestSays) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  const std::string name = GetParam();
  const Json& e = entryOf(name);
  ASSERT_EQ(e.kind(), Json::kObject) << name;
  const std::string path = imgtest::fixture(name);
  const ImageFormatRow* row = findImageFormatRow(path.c_str());
  ASSERT_NE(row, nullptr) << name;
  ASSERT_NE(row->info, nullptr) << name;
  ASSERT_EQ(row->load == nullptr, e["format"].str() == "PSD") << name;

  const std::string expect = e["expect"].str();
  const auto failure = expectedFailures().find(name);
  const bool listed = failure != expectedFailures().end();
  if (expect == "error") {
    ASSERT_TRUE(listed) << name << ": an error file needs its code in the table";
  }
  const Outcome outcome = listed ? failure->second : Outcome{0, "", 0, ""};

  // The load.
  if (row->load) {
    const int fds = imgtest::openDescriptorCount();
    imgtest::RecordingReceiver rec;
    ImageFileInfo loadInfo;
    const ErrorChain loaded = row->load(path.c_str(), &rec, &loadInfo);
    EXPECT_EQ(imgtest::openDescriptorCount(), fds) << name << ": the load left a descriptor open";
    EXPECT_EQ(rec.outOfBounds, 0) << name;
    EXPECT_EQ(rec.rewrites, 0) << name;
    EXPECT_FALSE(rec.callOrderBroken) << name;
    EXPECT_LE(rec.setSizeCalls, 1) << name;
    EXPECT_LE(rec.allocateCalls, 1) << name;
    if (expect == "ok") {
      ASSERT_EQ(loaded.getCode(), 0) << name << ": " << (loaded.head() ? loaded.head()->message : "");
      EXPECT_EQ(rec.width, static_cast<int>(e["width"].num())) << name;
      EXPECT_EQ(rec.height, static_cast<int>(e["height"].num())) << name;
      EXPECT_EQ(rec.writtenCount(), size_t(rec.width) * size_t(rec.height)) << name << ": pixels left unwritten";
      EXPECT_EQ(loadInfo.width, reportedSize(e).first) << name;
      EXPECT_EQ(loadInfo.height, reportedSize(e).second) << name;
      checkProbes(e, rec);
    } else if (expect == "error") {
      EXPECT_EQ(loaded.getCode(), outcome.load) << name;
      expectText(loaded, outcome.loadText, name.c_str());
    }
  }

  // The information function, with a record and without one.
  const int infoFds = imgtest::openDescriptorCount();
  ImageFileInfo info;
  const ErrorChain described = row->info(path.c_str(), &info);
  const ErrorChain validated = row->info(path.c_str(), nullptr);
  EXPECT_EQ(imgtest::openDescriptorCount(), infoFds) << name << ": the information function left a descriptor open";
  EXPECT_EQ(described.getCode(), validated.getCode()) << name;
  const std::string expectInfo = e.has("expect_info") ? e["expect_info"].str() : expect;
  if (listed || expectInfo == "error") {
    ASSERT_TRUE(listed) << name;
    EXPECT_EQ(described.getCode(), outcome.info) << name;
    expectText(described, outcome.infoText, name.c_str());
  } else if (expectInfo == "ok") {
    EXPECT_EQ(described.getCode(), 0) << name;
    if (e["width"].kind() == Json::kNumber) {
      EXPECT_EQ(info.width, reportedSize(e).first) << name;
      EXPECT_EQ(info.height, reportedSize(e).second) << name;
    }
  }

  // The digest tag, where the row has a digest function.
  const Json& tag = e["sha1_tag"];
  if (row->digest && tag.kind() == Json::kObject) {
    char digest[64];
    std::memset(digest, 'x', sizeof digest);
    const int found = row->digest(path.c_str(), digest, sizeof digest);
    EXPECT_EQ(found, static_cast<int>(tag["expected_result"].num())) << name;
    if (found && tag["expected_digest"].kind() == Json::kString) {
      EXPECT_STREQ(digest, tag["expected_digest"].str().c_str()) << name;
    }
  }
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
  std::string s = info.param;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ManifestFile, testing::ValuesIn(fixtureNames()), testName);

// The table above names only files the manifest has, and every file the
// manifest expects to fail is in it.
TEST(ManifestTable, MatchesTheManifest) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  for (const auto& f : expectedFailures()) EXPECT_EQ(entryOf(f.first).kind(), Json::kObject) << f.first;
  for (const Json& e : imgtest::manifest()["files"].items()) {
    if (!isOurFormat(e)) continue;
    const bool fails = e["expect"].str() == "error" || (e.has("expect_info") && e["expect_info"].str() == "error");
    if (fails) {
      EXPECT_EQ(expectedFailures().count(e["file"].str()), 1u) << e["file"].str();
    }
  }
}

// A bitmap that refuses its storage gets the JPEG's absurd size and a code 4
// that names the file and the size; a bitmap that took it would be asked for
// 4.3e9 pixels.
TEST(ManifestTable, HugeJpegIsRefusedByTheBitmap) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  imgtest::RecordingReceiver rec;
  const ErrorChain r = loadJPEG(imgtest::fixture("jpeg_huge_sof.jpg").c_str(), &rec, nullptr);
  EXPECT_EQ(r.getCode(), ZUtils::kImgNoMemory);
  ASSERT_NE(r.head(), nullptr);
  EXPECT_EQ(std::string(r.head()->message), "JPEG file \"" + imgtest::fixture("jpeg_huge_sof.jpg") +
                                                "\" of 65500 x 65500 pixels did not get a bitmap of that size");
  EXPECT_EQ(rec.width, 65500);
  EXPECT_EQ(rec.height, 65500);
  EXPECT_EQ(rec.pixelCalls, 0);
}

}  // namespace
