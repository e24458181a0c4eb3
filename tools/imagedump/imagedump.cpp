// imagedump FILE [--probe X,Y]...
//
// Loads an image file through the reader that the format table gives its
// extension and prints, as JSON: the format row, what the information
// function reports, the load's result (code, error text, the loader's copy
// of the image information) and, at each probe (x from the left, y from the
// top row as displayed), the value the bitmap received there: "argb" as
// eight hex digits for packed loads, "float_rgba" for float loads, null when
// the load wrote nothing there. A "digest" member gives the "SHA-1=" tag of
// formats that keep one.
//
// Exit status: 0 when the load succeeded, 1 when it failed or what was
// printed could not be written, 2 for a usage error or a file no reader
// takes. A row without a load function (PSD) is judged by its information
// function instead.

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error_chain.h"
#include "base/image_file_info.h"
#include "images/bitmap_receiver.h"
#include "images/image_format_table.h"
#include "text/shown_text.h"
#include "tools/common/file_size_limit.h"
#include "tools/common/help_option.h"
#include "tools/common/standard_descriptors.h"
#include "tools/common/standard_output.h"

namespace {

// Bitmaps above this many pixels are refused, as a bitmap of 16-byte float
// pixels in 4 GiB would be: a damaged header must not make the tool walk
// billions of pixels.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

struct Probe {
  int x, y;
  enum Kind { kNone, kPacked, kFloat } kind = kNone;
  uint32_t argb = 0;
  float rgba[4] = {0, 0, 0, 0};
};

// Keeps only the probed pixels.
class ProbeReceiver : public BitmapReceiver {
 public:
  explicit ProbeReceiver(std::vector<Probe>& probes) : probes_(probes) {}
  void setSize(int width, int height) override {
    width_ = width;
    height_ = height;
  }
  int allocate() override {
    return width_ >= 0 && height_ >= 0 && int64_t(width_) * int64_t(height_) <= kMaxPixels ? 1 : 0;
  }
  void release() override {
    for (Probe& p : probes_) p.kind = Probe::kNone;
  }
  void setPixel(int x, int y, uint32_t argb) override {
    for (Probe& p : probes_)
      if (p.x == x && p.y == y) {
        p.kind = Probe::kPacked;
        p.argb = argb;
      }
  }
  void setPixelFloat(int x, int y, const float* rgba) override {
    for (Probe& p : probes_)
      if (p.x == x && p.y == y) {
        p.kind = Probe::kFloat;
        std::memcpy(p.rgba, rgba, sizeof p.rgba);
      }
  }

 private:
  std::vector<Probe>& probes_;
  int width_ = 0, height_ = 0;
};

// A file name, and the readers' texts that name it, by the tree's rule:
// the JSON stays UTF-8 whatever bytes the name holds, and holds no
// character a terminal acts on.
std::string jsonString(const char* s) { return ztext::jsonString(s ? s : ""); }

std::string jsonFloat(float v) {
  if (std::isnan(v)) return "\"nan\"";
  if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

std::string jsonInfo(const ImageFileInfo& i) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "{\"width\": %u, \"height\": %u, \"bitsPerPixel\": %u, \"channels\": %u, \"bytesPerPixel\": %u, "
                "\"dataX\": %d, \"dataY\": %d, \"dataWidth\": %u, \"dataHeight\": %u, \"displayX\": %d, "
                "\"displayY\": %d, \"displayWidth\": %u, \"displayHeight\": %u}",
                i.width, i.height, i.bitsPerPixel, i.channels, i.bytesPerPixel, static_cast<int>(i.dataX),
                static_cast<int>(i.dataY), i.dataWidth, i.dataHeight, static_cast<int>(i.displayX),
                static_cast<int>(i.displayY), i.displayWidth, i.displayHeight);
  return buf;
}

std::string jsonResult(const ErrorChain& e) {
  const ErrorRecord* r = e.head();
  std::string out = "\"code\": " + std::to_string(e.getCode()) + ", \"error\": " + jsonString(r ? r->message : "");
  if (r && r->function) out += ", \"function\": " + jsonString(r->function);
  return out;
}

// "X,Y": two decimal integers in the int range; a number past it (read by
// %d, 4294967296 was taken as 0) or anything after Y is no probe.
bool parseCoordinate(const char* text, char stop, int* out, const char** end) {
  if (*text != '-' && (*text < '0' || *text > '9')) return false;
  errno = 0;
  char* after = nullptr;
  const long long v = std::strtoll(text, &after, 10);
  if (errno == ERANGE || after == text || *after != stop || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  *end = after;
  return true;
}

bool parseProbe(const char* text, Probe* p) {
  const char* at = text;
  return parseCoordinate(at, ',', &p->x, &at) && parseCoordinate(at + 1, '\0', &p->y, &at);
}

const char kUsage[] = "usage: imagedump FILE [--probe X,Y]...\n";

// What is wrong with the command line, then the usage.
int usage(const std::string& why) {
  std::fprintf(stderr, "imagedump: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// The reason a failed result gives, as a line of standard error: the
// readers name the file in most of their texts, not in all.
void sayFailure(const char* path, const ErrorChain& result) {
  const ErrorRecord* r = result.head();
  const std::string shownPath = ztext::shownText(path);
  const std::string why = ztext::shownText(r ? r->message : "");
  std::fprintf(stderr, "imagedump: %s%s\n", why.find(shownPath) == std::string::npos ? (shownPath + ": ").c_str() : "",
               why.empty() ? ("error " + std::to_string(result.getCode())).c_str() : why.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened.
  if (!ztools::takeClosedStandardDescriptors("imagedump")) return 1;
  ztools::failWritesPastTheFileSizeLimit();
  ztools::CheckedStandardOutput output;
  const char* path = nullptr;
  std::vector<Probe> probes;
  if (ztools::asksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return output.finish("imagedump");
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--probe") == 0) {
      Probe p;
      if (i + 1 >= argc) return usage("--probe needs X,Y");
      if (!parseProbe(argv[++i], &p))
        return usage("--probe needs X,Y: two decimal integers within the int range, not " + ztext::shownText(argv[i]));
      probes.push_back(p);
    } else if (argv[i][0] == '-') {
      const std::string option = ztext::shownText(argv[i]);
      return usage("unknown option " + option + ztools::namedLikeAnOption("file", option));
    } else if (path) {
      return usage("one file at a time, not " + ztext::shownText(path) + " and " + ztext::shownText(argv[i]));
    } else {
      path = argv[i];
    }
  }
  if (!path) return usage("no image file named");
  const ImageFormatRow* row = findImageFormatRow(path);
  if (!row || !row->info) {
    std::fprintf(stderr, "imagedump: no reader for \"%s\"\n", ztext::shownText(path).c_str());
    return 2;
  }

  ImageFileInfo info;
  const ErrorChain infoResult = row->info(path, &info);
  std::printf("{\n  \"file\": %s,\n  \"format\": %s,\n  \"formatId\": %d,\n", jsonString(path).c_str(),
              jsonString(row->extensions).c_str(), row->formatId);
  std::printf("  \"info\": {%s, \"image\": %s},\n", jsonResult(infoResult).c_str(), jsonInfo(info).c_str());
  if (row->digest) {
    char digest[64] = {};
    const int found = row->digest(path, digest, sizeof digest);
    std::printf("  \"digest\": %s,\n", found ? jsonString(digest).c_str() : "null");
  }

  int status;
  if (row->load) {
    ProbeReceiver receiver(probes);
    ImageFileInfo loadInfo;
    const ErrorChain loadResult = row->load(path, &receiver, &loadInfo);
    status = loadResult.getCode() ? 1 : 0;
    if (status != 0) sayFailure(path, loadResult);
    std::printf("  \"load\": {%s, \"image\": %s},\n", jsonResult(loadResult).c_str(), jsonInfo(loadInfo).c_str());
  } else {
    // The header check is all that such a row does: its failure is the
    // file's failure.
    status = infoResult.getCode() ? 1 : 0;
    if (status != 0) sayFailure(path, infoResult);
    std::printf("  \"load\": null,\n");
  }
  std::printf("  \"probes\": [");
  for (size_t i = 0; i < probes.size(); ++i) {
    const Probe& p = probes[i];
    std::printf("%s\n    {\"x\": %d, \"y\": %d, ", i ? "," : "", p.x, p.y);
    if (p.kind == Probe::kPacked) {
      std::printf("\"argb\": \"%08" PRIx32 "\"}", p.argb);
    } else if (p.kind == Probe::kFloat) {
      std::printf("\"float_rgba\": [%s, %s, %s, %s]}", jsonFloat(p.rgba[0]).c_str(), jsonFloat(p.rgba[1]).c_str(),
                  jsonFloat(p.rgba[2]).c_str(), jsonFloat(p.rgba[3]).c_str());
    } else {
      std::printf("\"value\": null}");
    }
  }
  std::printf("%s]\n}\n", probes.empty() ? "" : "\n  ");
  // A report cut short by a full disk is no report: say so and fail.
  const int written = output.finish("imagedump");
  return status != 0 ? status : written;
}
