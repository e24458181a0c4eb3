#include "images/jpeg_reader.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "images/image_errors.h"
#include "images/open_with_retry.h"
#include "platform/file.h"

// libjpeg reports errors through the error manager's exit, which must not
// return. Ours destroys the decompressor and jumps back to the public
// function's return point. The work between that point and the library calls
// holds no C++ object, so a jump only unwinds C frames of the library.
// Warnings (a scan that ends early, for one) go through the standard manager
// and do not fail a load.

namespace {

// More scans than any writer makes of one image (libjpeg-turbo's own
// interface stops at the same number when asked to limit them): each scan
// passes over the whole coefficient buffer, so a file of a few hundred
// bytes a scan could otherwise hold a load for minutes.
constexpr int kMaxScans = 500;

// A file of several scans is read whole into a buffer of every block's
// coefficients (64 of 2 bytes a block, each component's blocks rounded up to
// whole MCUs) before its first row comes out. The buffer may take 2 GiB: a
// 16000 x 16000 colour image without subsampling needs 1.5 GiB of it, a
// 32768 x 32768 gray one all of it. A header declaring more is refused
// before the library allocates by it.
constexpr uint64_t kCoefficientBudget = uint64_t(2) << 30;

// Passes over the blocks of the coefficient buffer, which is what the
// library's time for a file of several scans follows beyond its pixels:
// the buffer is made and cleared (one pass), every scan decodes the blocks
// it visits into it, and the output reads each block once for its inverse
// transform. A visit is weighed by what the scan may do in a block
// (scanVisitEighths): a plain one, such as a DC refinement's one decision,
// counts as one pass. The budget, 9 x 2^26 passes (604 million), takes a
// 32768 x 32768 gray image, the largest the coefficient budget holds, in
// libjpeg's own progression arithmetic-coded (598 million), and every
// script cjpeg takes (at most 100 scans) Huffman-coded over a 16384 x 16384
// gray image (at most 512 million). What a file costs at the budget, and
// what its data cost beyond it, is measured in the README: the time beyond
// grows with the file's bytes, as it does for any file, where an
// arithmetic-coded value the data pay for (at about a bit) takes some 30
// decisions.
// Arithmetic-coded scans, whose data need not grow with the blocks they
// cover, are bounded by this and the coefficient budget alone unless the
// file is cut short (below).
constexpr uint64_t kBlockPassBudget = uint64_t(9) << 26;

// What a block visit may cost beyond a plain one, in eighths of a pass. A
// refinement of AC coefficients walks its whole band in every block, to
// find the last coefficient set before it and to read a correction for each
// one set: about a pass for 32 coefficients where the data pay for every
// correction, as Huffman-coded data must. Under arithmetic coding every
// coefficient of an AC band, in a first scan or a refinement, may take a
// decision of its own, and a first DC difference some 30 (zero, sign,
// magnitude and its bits): about an eighth of a pass each, however few
// bytes the scan holds, since decisions that have adapted to certainty cost
// next to nothing in the data. A sequential scan decodes both, a DC
// difference and the whole AC band. A refinement repeated over blocks whose
// last coefficient is set costs about eight passes a visit. A first AC scan
// may also decode a few values of a block for next to nothing, some 30
// decisions each (a sign's decision of fixed probability costs no data
// where the coder's interval allows it); they are left unweighed, since
// cjpeg's own scripts of one coefficient a band would not pass the budget
// if they were (the README says what such a file may cost).
constexpr uint64_t kEighthsPerPass = 8;
constexpr uint64_t kArithmeticDcDecisions = 32;

// Blocks whose coefficients the file's first DC scans do not hold (a
// Huffman-coded file cut short, or one whose header declares more than its
// scans carry; any arithmetic-coded file cut short, whose data say nothing
// of the blocks they hold) may take this much of the buffer: a truncated
// file of moderate sides still loads, with the library's warning, while a
// header of large sides over a few bytes does not buy the buffer.
constexpr uint64_t kUnheldCoefficientBytes = uint64_t(64) << 20;

// Block visits of the scans that their data cannot pay for (a scan cut
// short, or one that ends at once, which the library fills with zeros after
// a warning): about a tenth of a second of the library's time. Visits that a
// scan's data pays for, at the coding's densest packing, are not counted.
constexpr uint64_t kUnheldBlockVisits = uint64_t(1) << 24;

struct JpegErrorBlock {
  jpeg_error_mgr manager;  // first: the library hands us a pointer to it
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];  // the library's text of the error that ended the read
  int scanLimit;                  // scans the library may read (see stopAtScanLimit)
  bool pastScanLimit;
};

void jpegErrorExit(j_common_ptr cinfo) {
  JpegErrorBlock* block = reinterpret_cast<JpegErrorBlock*>(cinfo->err);
  if (!block->pastScanLimit) (*cinfo->err->format_message)(cinfo, block->message);
  jpeg_destroy_decompress(reinterpret_cast<j_decompress_ptr>(cinfo));
  longjmp(block->jump, 1);
}

// Bytes where a marker must stand (after the start of the image or a
// segment, outside a scan's entropy-coded data) that the library passes
// over, with a warning, to the next marker: no more than a segment can hold
// (64 KiB), as a writer that miscounted a segment's length may leave. Past
// them nothing continues the file as a JPEG file, and it is refused there
// rather than read to its end in search of a marker.
constexpr uint64_t kMostStrayBytes = uint64_t(64) << 10;

// One start-of-scan segment and the entropy-coded bytes after it.
struct ScanRecord {
  int components = 0;
  int ids[4] = {};
  int spectralStart = 0, spectralEnd = 0, successiveHigh = 0;
  uint64_t dataBytes = 0;
};

// The scans of a file as countScans found them.
struct ScanSurvey {
  bool walked = false;  // false: the file could not be walked, nothing is known
  bool ended = false;   // the end-of-image marker was met
  int scans = 0;        // counted up to the limit + 1
  // Where a marker must stand and none does in the stray bytes that may
  // stand before one; -1 where none is missing.
  int64_t noMarkerAt = -1;
  std::vector<ScanRecord> records;
};

// Reads a file a buffer at a time, keeping its position.
class ByteWalker {
 public:
  explicit ByteWalker(FILE* file) : file_(file) {}
  int next() {
    if (at_ == have_ && !refill()) return EOF;
    return buffer_[at_++];
  }
  uint64_t position() const { return base_ + at_; }
  // Past the next 0xFF before position `until`, a buffer at a time; false
  // at the end of the file, or at `until` (nothing read past it).
  bool pastNextFF(uint64_t until) {
    for (;;) {
      if (position() >= until) return false;
      const size_t end = until - base_ < have_ ? static_cast<size_t>(until - base_) : have_;
      if (const void* ff = at_ < end ? std::memchr(buffer_ + at_, 0xFF, end - at_) : nullptr) {
        at_ = static_cast<size_t>(static_cast<const unsigned char*>(ff) - buffer_) + 1;
        return true;
      }
      at_ = end;
      if (at_ == have_ && !refill()) return false;
    }
  }
  bool skip(uint64_t n) {
    if (n <= have_ - at_) {
      at_ += static_cast<size_t>(n);
      return true;
    }
    n -= have_ - at_;
    base_ += have_;
    at_ = have_ = 0;
    if (n > uint64_t(std::numeric_limits<long>::max()) || std::fseek(file_, static_cast<long>(n), SEEK_CUR) != 0)
      return false;
    base_ += n;
    return true;
  }

 private:
  bool refill() {
    base_ += have_;
    at_ = 0;
    have_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    return have_ != 0;
  }
  FILE* file_;
  unsigned char buffer_[16384];
  size_t have_ = 0, at_ = 0;
  uint64_t base_ = 0;
};

// The scans (start-of-scan markers) of the file from its current position,
// counted up to limit + 1, each with its components, spectral start and
// successive approximation and the bytes of its entropy-coded data; the
// markers walked as the library walks them: segments skipped by their
// length, entropy-coded data (where 0xFF is followed by 0, a restart marker
// or fill bytes) passed over up to the next marker, the end of the image or
// of the file, and stray bytes where a marker must stand up to the next
// marker, or no further than they may stand (the walk stops there). The
// file is left where it was (a file that cannot say where it is is not
// walked).
ScanSurvey surveyScans(FILE* file, int limit) {
  ScanSurvey survey;
  const long start = std::ftell(file);
  // A stream that cannot go back is left to the library's own count.
  if (start < 0) return survey;
  ByteWalker in(file);
  // A file that does not start as a JPEG file does is not walked: the
  // library refuses it at its first two bytes, and a walk would read all of
  // a large file before that.
  const int first = in.next(), second = in.next();
  if (first != 0xFF || second != 0xD8) {
    std::fseek(file, start, SEEK_SET);
    return survey;
  }
  survey.walked = true;
  bool inScan = false;
  uint64_t dataStart = 0;
  // Outside a scan's data: where the next marker must stand.
  uint64_t markerDueAt = in.position();
  for (;;) {
    const uint64_t until = inScan ? UINT64_MAX : markerDueAt + kMostStrayBytes;
    if (!in.pastNextFF(until)) {
      if (in.position() >= until) survey.noMarkerAt = static_cast<int64_t>(markerDueAt);
      break;
    }
    const uint64_t markerAt = in.position() - 1;
    // Fill bytes may stand before a marker, but count, outside a scan's
    // data, with the stray bytes.
    int c;
    do c = in.next();
    while (c == 0xFF && in.position() < until);
    if (c == 0xFF) {
      survey.noMarkerAt = static_cast<int64_t>(markerDueAt);
      break;
    }
    if (c == EOF) break;
    // Stuffed zero and restart markers belong to the entropy-coded data;
    // outside it a zero is one more stray byte, a restart marker one that
    // carries no length.
    if (c == 0x00) continue;
    if (c >= 0xD0 && c <= 0xD7) {
      if (!inScan) markerDueAt = in.position();
      continue;
    }
    if (inScan) {
      survey.records.back().dataBytes = markerAt - dataStart;
      inScan = false;
    }
    if (c == 0xD9) {  // end of image
      survey.ended = true;
      break;
    }
    if (c == 0x01 || c == 0xD8) {  // TEM and SOI carry no length
      markerDueAt = in.position();
      continue;
    }
    const int high = in.next(), low = in.next();
    if (low == EOF) break;
    const int length = high << 8 | low;
    if (length < 2) break;  // the library stops there too
    if (c != 0xDA) {
      if (!in.skip(uint64_t(length) - 2)) break;
      markerDueAt = in.position();
      continue;
    }
    if (++survey.scans > limit) break;
    unsigned char head[14] = {};
    const int headBytes = std::min(length - 2, int(sizeof head));
    for (int k = 0; k < headBytes; ++k) {
      const int b = in.next();
      if (b == EOF) break;
      head[k] = static_cast<unsigned char>(b);
    }
    if (!in.skip(uint64_t(length - 2 - headBytes))) break;
    ScanRecord scan;
    scan.components = std::min<int>(head[0], 4);
    for (int k = 0; k < scan.components; ++k) scan.ids[k] = head[1 + 2 * k];
    const int after = 1 + 2 * scan.components;
    scan.spectralStart = head[after];
    scan.spectralEnd = head[after + 1];
    scan.successiveHigh = head[after + 2] >> 4;
    survey.records.push_back(scan);
    inScan = true;
    dataStart = in.position();
  }
  if (inScan) survey.records.back().dataBytes = in.position() - dataStart;
  std::fseek(file, start, SEEK_SET);
  return survey;
}

// The library's progress hook, called before each piece of input it takes
// in: it stops a file whose scans pass the ones surveyed (and weighed), or
// the limit when the file could not be surveyed.
struct ScanLimitProgress {
  jpeg_progress_mgr manager;  // first: the library hands us a pointer to it
  JpegErrorBlock* errors;
};

void stopAtScanLimit(j_common_ptr common) {
  const ScanLimitProgress* progress = reinterpret_cast<const ScanLimitProgress*>(common->progress);
  if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > progress->errors->scanLimit) {
    progress->errors->pastScanLimit = true;
    (*common->err->error_exit)(common);
  }
}

// A component's blocks: those its scans code alone, and those of the
// buffer, rounded up to whole MCUs (as interleaved scans code them).
uint64_t codedBlocks(const jpeg_component_info& comp) { return uint64_t(comp.width_in_blocks) * comp.height_in_blocks; }
uint64_t bufferBlocks(const jpeg_component_info& comp) {
  const uint64_t h = comp.h_samp_factor > 0 ? comp.h_samp_factor : 1;
  const uint64_t v = comp.v_samp_factor > 0 ? comp.v_samp_factor : 1;
  return (comp.width_in_blocks + h - 1) / h * h * ((comp.height_in_blocks + v - 1) / v * v);
}

// The blocks one scan visits: its component's own, or every block of the
// MCUs of an interleaved scan (components it does not name add none: the
// library refuses them).
uint64_t scanBlocks(const jpeg_decompress_struct& cinfo, const ScanRecord& scan) {
  uint64_t blocks = 0;
  for (int k = 0; k < scan.components; ++k)
    for (int c = 0; c < cinfo.num_components; ++c)
      if (cinfo.comp_info[c].component_id == scan.ids[k])
        blocks += scan.components == 1 ? codedBlocks(cinfo.comp_info[c]) : bufferBlocks(cinfo.comp_info[c]);
  return blocks;
}

// What a scan decodes in every block it visits: the DC coefficient or not,
// how many AC coefficients, and whether for the first time or as a
// refinement. A sequential scan decodes every block whole (the DC value and
// all 63 AC coefficients), whatever its header says of a band or of
// successive approximation, as the library reads it; a progressive scan
// decodes what its header says (the library refuses a DC scan with AC
// coefficients when it comes to it).
struct DecodedBand {
  bool dc = false;
  uint64_t ac = 0;
  bool refinement = false;
};

DecodedBand decodedBand(const jpeg_decompress_struct& cinfo, const ScanRecord& scan) {
  DecodedBand band;
  if (!cinfo.progressive_mode) {
    band.dc = true;
    band.ac = 63;
    return band;
  }
  band.dc = scan.spectralStart == 0;
  if (!band.dc) band.ac = uint64_t(std::max(0, std::min(scan.spectralEnd, 63) - scan.spectralStart + 1));
  band.refinement = scan.successiveHigh != 0;
  return band;
}

// The most blocks one bit of a Huffman-coded scan's data can stand for: a
// scan that decodes DC coefficients (a sequential one, whole blocks) spends
// at least a bit on every block; an AC scan covers up to 32767 blocks with
// an end-of-band run of 15 bits. Arithmetic coding has no such bound: a
// decision whose probability has adapted to near certainty costs next to
// nothing, so a flat image of any size codes in a few bytes.
uint64_t blocksPerBit(const DecodedBand& band) { return band.dc ? 1 : (32767 + 14) / 15; }

// What one of the scan's block visits may cost, in eighths of a pass.
uint64_t scanVisitEighths(const jpeg_decompress_struct& cinfo, const ScanRecord& scan) {
  const DecodedBand band = decodedBand(cinfo, scan);
  uint64_t extra = 0;
  if (!cinfo.arith_code)
    extra = band.refinement ? band.ac / 4 : 0;
  else
    extra = band.ac + (band.dc && !band.refinement ? kArithmeticDcDecisions : 0);
  return kEighthsPerPass + extra;
}

// The blocks a scan's data can stand for, no more than it visits.
uint64_t heldBlocks(const jpeg_decompress_struct& cinfo, const ScanRecord& scan) {
  const uint64_t visits = scanBlocks(cinfo, scan);
  const uint64_t per = blocksPerBit(decodedBand(cinfo, scan));
  const uint64_t bits = scan.dataBytes > visits ? visits : scan.dataBytes * 8;
  return bits > visits / per ? visits : bits * per;
}

// What a file's data leave out of what its scans declare (coded blocks,
// visits): under Huffman coding the blocks the first DC scans do not hold
// and the visits their scans' data cannot pay for; under arithmetic coding
// (a file cut short) all of them. Beyond what a file cut short may leave
// out, an image error code with the reason in message; else 0.
int weighMissingData(const jpeg_decompress_struct& cinfo, const ScanSurvey& survey, uint64_t coded, uint64_t visits,
                     const char* path, char* message, size_t messageSize) {
  uint64_t heldByDc = 0, unheldVisits = visits;
  if (!cinfo.arith_code) {
    unheldVisits = 0;
    for (const ScanRecord& scan : survey.records) {
      const uint64_t held = heldBlocks(cinfo, scan);
      const DecodedBand band = decodedBand(cinfo, scan);
      if (band.dc && !band.refinement) heldByDc += held;
      unheldVisits += scanBlocks(cinfo, scan) - held;
    }
  }
  const uint64_t unheld = coded > heldByDc ? coded - heldByDc : 0;
  if (unheld * sizeof(JBLOCK) > kUnheldCoefficientBytes) {
    if (cinfo.arith_code)
      std::snprintf(message, messageSize,
                    "JPEG file \"%s\" declares %u x %u pixels (%llu blocks) in arithmetic-coded scans, but ends "
                    "without its end-of-image marker; a file cut short may leave out no more than %llu MiB of "
                    "coefficients",
                    path, cinfo.image_width, cinfo.image_height, static_cast<unsigned long long>(coded),
                    static_cast<unsigned long long>(mebibytesRoundedUp(kUnheldCoefficientBytes)));
    else
      std::snprintf(message, messageSize,
                    "JPEG file \"%s\" declares %u x %u pixels (%llu blocks) in several scans, but its first DC "
                    "scans hold data for only %llu of them; more than %llu MiB of coefficients missing from the file",
                    path, cinfo.image_width, cinfo.image_height, static_cast<unsigned long long>(coded),
                    static_cast<unsigned long long>(coded - unheld),
                    static_cast<unsigned long long>(mebibytesRoundedUp(kUnheldCoefficientBytes)));
    return ZUtils::kImgFormatError;
  }
  if (unheldVisits > kUnheldBlockVisits) {
    std::snprintf(message, messageSize,
                  cinfo.arith_code ? "JPEG file \"%s\" has %d arithmetic-coded scans that visit %llu blocks, but ends "
                                     "without its end-of-image marker; beyond the budget of %llu visits of blocks "
                                     "missing from the file"
                                   : "JPEG file \"%s\" has %d scans that visit %llu blocks their data cannot hold, "
                                     "beyond the budget of %llu visits of blocks missing from the file",
                  path, survey.scans, static_cast<unsigned long long>(unheldVisits),
                  static_cast<unsigned long long>(kUnheldBlockVisits));
    return ZUtils::kImgFormatError;
  }
  return 0;
}

// Whether the file's scans may be read: their coefficient buffer and the
// passes over its blocks within the budgets; under Huffman coding also its
// blocks held by the first DC scans' data (beyond what a file cut short may
// leave out), and the scans' visits of blocks paid for by their data
// (beyond what scans cut short may leave out); under arithmetic coding, a
// file without its end marker is held whole to what a file cut short may
// leave out. Else an image error code, with the reason in message.
int weighScans(const jpeg_decompress_struct& cinfo, const ScanSurvey& survey, const char* path, FILE* file,
               char* message, size_t messageSize) {
  uint64_t coded = 0, buffered = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    coded += codedBlocks(cinfo.comp_info[c]);
    buffered += bufferBlocks(cinfo.comp_info[c]);
  }
  const uint64_t bufferBytes = buffered * sizeof(JBLOCK);
  if (bufferBytes > kCoefficientBudget) {
    // Past the budget a file that could not hold its blocks at a bit a
    // block is damaged rather than too large.
    const int64_t fileBytes = zplat::descriptorFileSize(fileno(file));
    const bool tooShort = !cinfo.arith_code && fileBytes >= 0 && coded > uint64_t(fileBytes) * 8;
    std::snprintf(message, messageSize,
                  "JPEG file \"%s\" of %u x %u pixels in several scans needs %llu MiB for its coefficients, "
                  "beyond the budget of %llu MiB%s",
                  path, cinfo.image_width, cinfo.image_height,
                  static_cast<unsigned long long>(mebibytesRoundedUp(bufferBytes)),
                  static_cast<unsigned long long>(mebibytesRoundedUp(kCoefficientBudget)),
                  tooShort ? ", in a file too short to hold its blocks at a bit a block" : "");
    return tooShort ? ZUtils::kImgFormatError : ZUtils::kImgNoMemory;
  }
  if (!survey.walked) return 0;
  uint64_t visits = 0, visitEighths = 0;
  for (const ScanRecord& scan : survey.records) {
    const uint64_t blocks = scanBlocks(cinfo, scan);
    visits += blocks;
    visitEighths += blocks * scanVisitEighths(cinfo, scan);
  }
  const uint64_t passes = (visitEighths + kEighthsPerPass - 1) / kEighthsPerPass + 2 * buffered;
  if (passes > kBlockPassBudget) {
    std::snprintf(message, messageSize,
                  "JPEG file \"%s\" of %u x %u pixels has %d scans that visit %llu blocks, %llu passes over blocks "
                  "(each visit weighed by the coefficients it may decode) with the buffer's clearing and output, "
                  "beyond the budget of %llu block passes",
                  path, cinfo.image_width, cinfo.image_height, survey.scans, static_cast<unsigned long long>(visits),
                  static_cast<unsigned long long>(passes), static_cast<unsigned long long>(kBlockPassBudget));
    return ZUtils::kImgNoMemory;
  }
  // A valid arithmetic-coded file ends with its marker; one that does not
  // is cut short, and its data hold nothing that can be counted.
  if (cinfo.arith_code && survey.ended) return 0;
  return weighMissingData(cinfo, survey, coded, visits, path, message, messageSize);
}

// The read of one call, after the file is open. Returns an image error code
// with its reason in message (empty where there is none to give); the
// decompressor is destroyed on every path and the file left to the caller.
// A bitmap that refuses its storage is named with its size.
int readJpeg(FILE* file, const char* path, const ScanSurvey& survey, BitmapReceiver* receiver, ImageFileInfo* info,
             char* message, size_t messageSize) {
  // Cleared, so that an error inside the creation itself finds no memory
  // manager to free.
  jpeg_decompress_struct cinfo = {};
  JpegErrorBlock errors;
  errors.message[0] = 0;
  errors.scanLimit = survey.walked ? std::max(1, std::min(survey.scans, kMaxScans)) : kMaxScans;
  errors.pastScanLimit = false;
  // Before the library sees the file, which would read all of it in search
  // of a marker.
  if (survey.noMarkerAt >= 0) {
    std::snprintf(message, messageSize,
                  "JPEG file \"%s\" has no marker at byte %lld, where one must stand, nor in the %llu bytes after it: "
                  "nothing there continues a JPEG file",
                  path, static_cast<long long>(survey.noMarkerAt), static_cast<unsigned long long>(kMostStrayBytes));
    return ZUtils::kImgFormatError;
  }
  // Counted before the library sees the file: by the time it has read the
  // scans itself, it has spent their time and the coefficient buffer.
  if (receiver && survey.scans > kMaxScans) {
    std::snprintf(message, messageSize, "JPEG file \"%s\" has more than %d scans, more than any writer makes", path,
                  kMaxScans);
    return ZUtils::kImgFormatError;
  }
  ScanLimitProgress progress = {};
  progress.manager.progress_monitor = stopAtScanLimit;
  progress.errors = &errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegErrorExit;
  if (setjmp(errors.jump)) {
    if (errors.pastScanLimit)
      std::snprintf(message, messageSize, "JPEG file \"%s\" holds more scans than were counted in it (%d)", path,
                    errors.scanLimit);
    else
      std::snprintf(message, messageSize, "JPEG file \"%s\" cannot be decoded: %s", path, errors.message);
    return ZUtils::kImgFormatError;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  if (!receiver) {
    if (info) {
      info->width = cinfo.image_width;
      info->height = cinfo.image_height;
      info->channels = 4;
      info->bitsPerPixel = 128;
      info->bytesPerPixel = 16;
    }
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  if (jpeg_has_multiple_scans(&cinfo)) {
    const int code = weighScans(cinfo, survey, path, file, message, messageSize);
    if (code) {
      jpeg_destroy_decompress(&cinfo);
      return code;
    }
  }
  // The output's sides and components are known before any scan is read:
  // the bitmap is asked for here, since a file of several scans is decoded
  // whole into the coefficient buffer by jpeg_start_decompress.
  jpeg_calc_output_dimensions(&cinfo);
  const int components = cinfo.output_components;
  if (components != 1 && components != 3 && components != 4) {
    std::snprintf(message, messageSize, "JPEG file \"%s\" decodes to %d components, not 1, 3 or 4", path, components);
    jpeg_destroy_decompress(&cinfo);
    return ZUtils::kImgFormatError;
  }
  const JDIMENSION width = cinfo.output_width;
  receiver->setSize(static_cast<int>(width), static_cast<int>(cinfo.output_height));
  if (!receiver->allocate()) {
    std::snprintf(message, messageSize, "JPEG file \"%s\" of %u x %u pixels did not get a bitmap of that size", path,
                  static_cast<unsigned>(width), static_cast<unsigned>(cinfo.output_height));
    jpeg_destroy_decompress(&cinfo);
    return ZUtils::kImgNoMemory;
  }
  cinfo.progress = &progress.manager;
  jpeg_start_decompress(&cinfo);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              width * static_cast<JDIMENSION>(components), 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, row, 1);
    const int y = static_cast<int>(cinfo.output_scanline) - 1;
    const JSAMPLE* p = row[0];
    for (JDIMENSION x = 0; x < width; ++x, p += components) {
      uint32_t argb;
      if (components == 4) {
        argb = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      } else if (components == 3) {
        argb = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      } else {
        argb = 0xFF000000u | p[0] * 0x010101u;
      }
      receiver->setPixel(static_cast<int>(x), y, argb);
    }
  }
  jpeg_finish_decompress(&cinfo);
  if (info) {
    info->width = cinfo.image_width;
    info->height = cinfo.image_height;
    info->channels = static_cast<uint32_t>(components);
    info->bitsPerPixel = 8u * components;
    info->bytesPerPixel = 4u * components;
  }
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

ErrorChain runJpeg(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  FILE* file = openFileWithRetry(path, "rb");
  if (!file) return makeOpenError(path);
  // The information needs the markers up to the first scan only.
  const ScanSurvey survey = surveyScans(file, receiver ? kMaxScans : 0);
  char message[ErrorRecord::kMessageSize] = {};
  const int code = readJpeg(file, path, survey, receiver, info, message, sizeof message);
  std::fclose(file);
  if (!code) return ErrorChain();
  if (!message[0]) {
    ErrorChain result;
    result.prependCode(code);
    return result;
  }
  return makeImgErrorFormat(nullptr, code, "%s", message);
}

}  // namespace

ErrorChain getJPEGInfo(const char* path, ImageFileInfo* info) { return runJpeg(path, nullptr, info); }

ErrorChain loadJPEG(const char* path, BitmapReceiver* receiver, ImageFileInfo* info) {
  return runJpeg(path, receiver, info);
}
