// Every PNG, JPEG, TIFF and OpenEXR fixture of the shared manifest through
// the format table's reader: a good file loads with its probes, a damaged or
// unsupported one fails with its code and text (or, where the manifest says
// no_crash, returns), the information and digest functions agree with the
// manifest, and no call leaves a file descriptor open.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "images/image_errors.h"
#include "images/image_format_table.h"
#include "images/jpeg_reader.h"
#include "tests/images/image_test_support.h"

namespace {

using imgtest::Json;

const char* const kFormats[] = {"PNG", "JPEG", "TIFF", "EXR"};

// What our readers return where they do not load: code and text of the load
// and of the information function. A text ending in '*' is a prefix (the
// open failure carries errno and the system's error).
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
      {"jpeg_bad_magic.jpg", {3, "error in file format", 3, "error in file format"}},
      {"jpeg_truncated_header.jpg", {3, "error in file format", 3, "error in file format"}},
      // The test's bitmap refuses 65500 x 65500 pixels; the early end has no text.
      {"jpeg_huge_sof.jpg", {4, "", 0, ""}},
      // The information function reads only the tags, which are sound.
      {"tiff_float16_rgb.tif", {5, "format is not supported", 0, ""}},
      {"tiff_bad_magic.tif", {1, "Failed to open file: *", 1, "Failed to open file: *"}},
      {"tiff_truncated.tif", {2, "error reading file", 0, ""}},
      {"tiff_huge_dimensions.tif", {1, "Failed to open file: *", 1, "Failed to open file: *"}},
      {"tiff_missing_width.tif", {1, "Failed to open file: *", 1, "Failed to open file: *"}},
      {"exr_bad_magic.exr", {2, "error reading file", 2, ""}},
      {"exr_truncated.exr", {2, "error reading file", 0, ""}},
      {"exr_huge_datawindow.exr", {2, "error reading file", 2, ""}},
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
  for (const Json& e : m["files"].items)
    if (isOurFormat(e)) names.push_back(e["file"].str());
  if (names.empty()) names.push_back("absent");
  return names;
}

const Json& entryOf(const std::string& name) {
  for (const Json& e : imgtest::manifest()["files"].items)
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
  } else {
    EXPECT_STREQ(r->message, text) << what;
  }
}

// The largest integer of the probe scale ("0-255", "0-65535", "(0-15)"), or 0 for floats.
double probeScale(const Json& e) {
  const std::string pv = e["probe_values"].kind == Json::kString ? e["probe_values"].str() : "";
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
    const float y = xyz.items.size() == 3 ? static_cast<float>(xyz[1].num()) : x;
    const float z = xyz.items.size() == 3 ? static_cast<float>(xyz[2].num()) : x;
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

void checkProbes(const Json& e, const imgtest::RecordingReceiver& rec) {
  const std::string name = e["file"].str();
  const double scale = probeScale(e);
  const bool packed = e["format"].str() == "JPEG" || (e["format"].str() == "PNG" && e["bits_per_channel"].num() != 16);
  std::vector<const Json*> probes;
  bool stored = false;
  for (const Json& p : e["probes"].items) probes.push_back(&p);
  if (probes.empty()) {
    // Stored-order probes: orientation 6 is mirrored like 2, not transposed.
    for (const Json& p : e["stored_probes"].items) probes.push_back(&p);
    stored = true;
  }
  for (const Json* p : probes) {
    int x = static_cast<int>((*p)["x"].num());
    const int y = static_cast<int>((*p)["y"].num());
    if (stored) {
      ASSERT_NE(e["details"]["orientation"].kind, Json::kNull) << name;
      ASSERT_EQ(e["details"]["orientation"].num(), 6) << name;
      x = rec.width - 1 - x;
    }
    const std::string where = name + " at " + std::to_string(x) + "," + std::to_string(y);
    ASSERT_TRUE(x >= 0 && y >= 0 && x < rec.width && y < rec.height) << where;
    ASSERT_TRUE(rec.written(x, y)) << where;
    const std::vector<double> want = expectedRgba(e, *p, scale);
    if (packed) {
      ASSERT_TRUE(rec.isPacked(x, y)) << where;
      const uint32_t argb =
          uint32_t(want[3]) << 24 | uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | uint32_t(want[2]);
      EXPECT_EQ(rec.argbAt(x, y), argb) << where;
    } else {
      ASSERT_FALSE(rec.isPacked(x, y)) << where;
      for (int k = 0; k < 4; ++k)
        expectNear(rec.rgbaAt(x, y)[k], want[k], 1e-6, where + " component " + std::to_string(k));
    }
  }
}

class ManifestFile : public testing::TestWithParam<std::string> {};

TEST_P(ManifestFile, ReadsAsTheManifestSays) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  const std::string name = GetParam();
  const Json& e = entryOf(name);
  ASSERT_EQ(e.kind, Json::kObject) << name;
  const std::string path = imgtest::fixture(name);
  const ImageFormatRow* row = findImageFormatRow(path.c_str());
  ASSERT_NE(row, nullptr) << name;
  ASSERT_NE(row->load, nullptr) << name;

  const std::string expect = e["expect"].str();
  const auto failure = expectedFailures().find(name);
  const bool listed = failure != expectedFailures().end();
  if (expect == "error") {
    ASSERT_TRUE(listed) << name << ": an error file needs its code in the table";
  }
  const Outcome outcome = listed ? failure->second : Outcome{0, "", 0, ""};

  // The load.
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
    EXPECT_EQ(loadInfo.width, static_cast<uint32_t>(rec.width)) << name;
    EXPECT_EQ(loadInfo.height, static_cast<uint32_t>(rec.height)) << name;
    checkProbes(e, rec);
  } else if (expect == "error") {
    EXPECT_EQ(loaded.getCode(), outcome.load) << name;
    expectText(loaded, outcome.loadText, name.c_str());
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
    if (e["width"].kind == Json::kNumber) {
      EXPECT_EQ(info.width, static_cast<uint32_t>(e["width"].num())) << name;
      EXPECT_EQ(info.height, static_cast<uint32_t>(e["height"].num())) << name;
    }
  }

  // The digest tag, where the row has a digest function.
  const Json& tag = e["sha1_tag"];
  if (row->digest && tag.kind == Json::kObject) {
    char digest[64];
    std::memset(digest, 'x', sizeof digest);
    const int found = row->digest(path.c_str(), digest, sizeof digest);
    EXPECT_EQ(found, static_cast<int>(tag["expected_result"].num())) << name;
    if (found && tag["expected_digest"].kind == Json::kString) {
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
  for (const auto& f : expectedFailures()) EXPECT_EQ(entryOf(f.first).kind, Json::kObject) << f.first;
  for (const Json& e : imgtest::manifest()["files"].items) {
    if (!isOurFormat(e)) continue;
    const bool fails = e["expect"].str() == "error" || (e.has("expect_info") && e["expect_info"].str() == "error");
    if (fails) {
      EXPECT_EQ(expectedFailures().count(e["file"].str()), 1u) << e["file"].str();
    }
  }
}

// A bitmap that refuses its storage gets the JPEG's absurd size and a code 4
// with no text; a bitmap that took it would be asked for 4.3e9 pixels.
TEST(ManifestTable, HugeJpegIsRefusedByTheBitmap) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  imgtest::RecordingReceiver rec;
  const ErrorChain r = loadJPEG(imgtest::fixture("jpeg_huge_sof.jpg").c_str(), &rec, nullptr);
  EXPECT_EQ(r.getCode(), ZUtils::kImgNoMemory);
  EXPECT_EQ(rec.width, 65500);
  EXPECT_EQ(rec.height, 65500);
  EXPECT_EQ(rec.pixelCalls, 0);
}

}  // namespace
